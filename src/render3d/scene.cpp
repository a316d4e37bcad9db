#include "render3d/render3d.h"

#include "render3d/depth_sort.h"
#include "render3d/matrices.h"
#include "render3d/objects.h"
#include "render3d/transform.h"

void drawScene() {
    clearSortTable();
    for (const ObjectDescriptor& d : objectDescriptors) {
        transformObject(modelMatrix, normalMatrix, d.vertices, d.projected, d.vertexCount);
        cullAndInsertFaces(d.faces, d.faceCount);
    }
    drawSortedFaces();
}
