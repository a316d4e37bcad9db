/*
 * Owns the buffer segments and camera values, and draws a frame by passing both objects through
 * one sort table, so their faces are ordered together. The frame's matrices must be composed
 * first.
 */
#include "render3d/scene.h"

#include <cstring>
#include "render3d/depth_sort.h"
#include "render3d/matrices.h"
#include "render3d/objects.h"
#include "render3d/render_state.h"
#include "render3d/transform.h"

uint16_t workBuffer;
uint16_t textureBank;
int16_t cameraPosition[3];
uint16_t cameraAngles[3];

void resetRendererState() {
    workBuffer = textureBank = 0;
    std::memset(cameraPosition, 0, sizeof cameraPosition);
    std::memset(cameraAngles, 0, sizeof cameraAngles);
    resetObjectTables();
}

void drawScene() {
    clearSortTable();
    for (const ObjectDescriptor& d : objectDescriptors) {
        // Faces refer to projected vertices, so these are written first.
        transformObject(modelMatrix, normalMatrix, d.vertices, d.projected, d.vertexCount);
        cullFaces(d.faces, d.faceCount);
    }
    linkSortTable();
    drawSortedFaces();
}
