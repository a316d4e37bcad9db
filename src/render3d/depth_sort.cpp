#include "render3d/depth_sort.h"

#include <cstddef>
#include <cstring>

#include "machine/memory_services.h"
#include "render3d/objects.h"
#include "render3d/rasterizer.h"

uint16_t sortTable;

namespace {
uint16_t fillPosition;

uint16_t readHead(uint8_t bucket) {
    uint16_t r;
    std::memcpy(&r, pc::seg(sortTable) + 2 * bucket, 2);
    return r;
}

TriangleVertex cornerOf(uint16_t projected) {
    const ProjectedVertex p = readRecord<ProjectedVertex>(projectedTable, projected);
    return {p.x, p.y, 0, p.column, p.row};
}
} // namespace

void allocSortTable() { sortTable = allocSegment(sortTableSize).segment; }

void clearSortTable() {
    std::memset(pc::seg(sortTable), 0, 512);
    fillPosition = 512;
}

void cullAndInsertFaces(uint16_t faces, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t at = uint16_t(faces + i * sizeof(ObjectFace));
        const ObjectFace face = readRecord<ObjectFace>(faceTable, at);
        const ProjectedVertex a = readRecord<ProjectedVertex>(projectedTable, face.corner[0]);
        const ProjectedVertex b = readRecord<ProjectedVertex>(projectedTable, face.corner[1]);
        const ProjectedVertex c = readRecord<ProjectedVertex>(projectedTable, face.corner[2]);
        // 16-bit differences and products, only the low half kept, as the
        // original's 16-bit multiplies did; multiplied as uint32_t, since two
        // uint16_t would be promoted to int and overflow it.
        const int16_t p = int16_t(uint16_t(uint32_t(uint16_t(a.x - b.x)) * uint16_t(a.y - c.y)));
        const int16_t q = int16_t(uint16_t(uint32_t(uint16_t(a.y - b.y)) * uint16_t(a.x - c.x)));
        if (q > p) continue;  // counter-clockwise on screen: turned away
        insertFace(int16_t(uint16_t(a.depth + b.depth + c.depth)), at);
    }
}

void insertFace(int16_t key, uint16_t face) {
    // The pool holds more nodes than faceTable has faces; a caller that
    // inserts beyond it loses the face rather than the next heap block.
    if (fillPosition > sortTableSize - 2 * sizeof(SortNode)) return;
    fillPosition = uint16_t(fillPosition + sizeof(SortNode));
    const uint16_t node = fillPosition;
    writeRecord(sortTable, node, SortNode{key, face, 0, 0});

    uint16_t slot = uint16_t(2 * (uint16_t(key) >> 8));  // offset of the cell to write
    for (uint16_t r = readHead(uint8_t(slot / 2)); r != 0;) {
        const SortNode n = readRecord<SortNode>(sortTable, r);
        slot = uint16_t(r + (n.key > key ? offsetof(SortNode, left) : offsetof(SortNode, right)));
        std::memcpy(&r, pc::seg(sortTable) + slot, 2);
    }
    std::memcpy(pc::seg(sortTable) + slot, &node, 2);
}

void drawSortedFaces() {
    for (int bucket = 0; bucket < 256; ++bucket)
        if (const uint16_t head = readHead(uint8_t(bucket))) drawFaceNode(head);
}

void drawFaceNode(uint16_t node) {
    const SortNode n = readRecord<SortNode>(sortTable, node);
    if (n.left != 0) drawFaceNode(n.left);
    const ObjectFace face = readRecord<ObjectFace>(faceTable, n.face);
    drawTexturedTriangle(cornerOf(face.corner[0]), cornerOf(face.corner[1]), cornerOf(face.corner[2]));
    if (n.right != 0) drawFaceNode(n.right);
}
