// Back-face culling and the depth order: 256 buckets by the key's high byte,
// a binary tree per bucket, drawn farthest (smallest key) first.
//   sortTable: 0..511 bucket heads (uint16 node offsets, 0 = empty),
//              512..18047 the pool of 8-byte SortNodes, first at 520.
#pragma once
#include <cstdint>

struct SortNode {
    int16_t key = 0;     // sum of the three corner depths
    uint16_t face = 0;   // offset in faceTable
    uint16_t left = 0;   // subtree of smaller keys
    uint16_t right = 0;  // subtree of equal or greater keys
};
static_assert(sizeof(SortNode) == 8);

inline constexpr uint16_t sortTableSize = 18048;
extern uint16_t sortTable;  // segment

void allocSortTable();
// Empties every bucket; the pool starts again at 512.
void clearSortTable();
// faces: offset of the object's first ObjectFace in faceTable.
void cullAndInsertFaces(uint16_t faces, uint16_t count);
// The same in two steps, for a frame of several objects: cullFaces adds
// the kept faces' nodes (on the reference path linked at once, otherwise
// left unlinked), and linkSortTable makes every tree and the draw order
// from all of them. Nothing may read the table or insert in between.
void cullFaces(uint16_t faces, uint16_t count);
void linkSortTable();
void insertFace(int16_t key, uint16_t face);
void drawSortedFaces();
// The nodes in the order drawSortedFaces draws them when not on the
// reference path (tests hold it against the trees); at most capacity.
uint16_t threadedNodes(uint16_t* out, uint16_t capacity);
void drawFaceNode(uint16_t node);
