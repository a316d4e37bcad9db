#include "render3d/depth_sort.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "machine/memory_services.h"
#include "render3d/objects.h"
#include "render3d/rasterizer.h"

uint16_t sortTable;

namespace {
// As after clearSortTable: a node offset below 520 would land in the bucket
// heads (and outside the thread below).
uint16_t fillPosition = 512;

constexpr uint16_t firstNode = 520;
// Node offsets run from 520 up to the last one that still leaves a node's
// room below the end of the block.
constexpr uint16_t poolNodes = (sortTableSize - 2 * sizeof(SortNode) - 512) / sizeof(SortNode) + 1;

// The thread: beside the tree, every bucket's nodes in the tree's own
// in-order, so that drawing walks a list instead of recursing through the
// tree. A leaf hung left of P is P's in-order predecessor and one hung
// right its successor, so each insertion is one list insertion next to P.
// Entries are node numbers ((offset - 520) / 8); each bucket's list is a
// ring through a sentinel entry of its own, so no link is ever null.
// A bucket's ring is started afresh when its tree gets its root, and only
// buckets with a root are walked: a cleared table needs no clearing here.
struct Thread {
    uint16_t next[poolNodes + 256] = {};
    uint16_t prev[poolNodes + 256] = {};
};
Thread thread;

uint16_t nodeNumber(uint16_t node) { return uint16_t((node - firstNode) / sizeof(SortNode)); }
uint16_t sentinel(uint8_t bucket) { return uint16_t(poolNodes + bucket); }

uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint16_t readHead(uint8_t bucket) { return load16(pc::seg(sortTable) + 2 * bucket); }

TriangleVertex cornerOf(uint16_t projected) {
    const ProjectedVertex p = readRecord<ProjectedVertex>(projectedTable, projected);
    return {p.x, p.y, 0, p.column, p.row};
}

void drawNodeFace(uint16_t node) {
    const SortNode n = readRecord<SortNode>(sortTable, node);
    const ObjectFace face = readRecord<ObjectFace>(faceTable, n.face);
    const TriangleVertex corners[3] = {cornerOf(face.corner[0]), cornerOf(face.corner[1]), cornerOf(face.corner[2])};
    drawTexturedTriangle(corners);
}
} // namespace

void allocSortTable() { sortTable = allocSegment(sortTableSize).segment; }

void clearSortTable() {
    std::memset(pc::seg(sortTable), 0, 512);
    fillPosition = 512;
}

void cullAndInsertFaces(uint16_t faces, uint16_t count) {
    const uint8_t* const faceBytes = pc::seg(faceTable);
    const uint8_t* const projectedBytes = pc::seg(projectedTable);
    auto corner = [projectedBytes](uint16_t at) {
        ProjectedVertex p;
        std::memcpy(&p, projectedBytes + at, sizeof p);
        return p;
    };
    // About four faces in ten are turned away, in no order a branch could
    // learn: the kept ones are gathered without a branch on the test, a
    // batch at a time, then inserted in the same order.
    struct Kept {
        int16_t key = 0;
        uint16_t face = 0;
    };
    constexpr uint16_t batch = 256;
    Kept kept[batch];
    for (uint16_t done = 0; done < count;) {
        const uint16_t size = uint16_t(count - done < batch ? count - done : batch);
        int n = 0;
        for (uint16_t i = done; i < done + size; ++i) {
            const uint16_t at = uint16_t(faces + i * sizeof(ObjectFace));
            ObjectFace face;
            std::memcpy(&face, faceBytes + at, sizeof face);
            const ProjectedVertex a = corner(face.corner[0]), b = corner(face.corner[1]), c = corner(face.corner[2]);
            // 16-bit differences and products, only the low half kept, as the
            // original's 16-bit multiplies did; multiplied as uint32_t, since two
            // uint16_t would be promoted to int and overflow it.
            const int16_t p = int16_t(uint16_t(uint32_t(uint16_t(a.x - b.x)) * uint16_t(a.y - c.y)));
            const int16_t q = int16_t(uint16_t(uint32_t(uint16_t(a.y - b.y)) * uint16_t(a.x - c.x)));
            kept[n] = {int16_t(uint16_t(a.depth + b.depth + c.depth)), at};
            n += q <= p;  // counter-clockwise on screen (q > p): turned away
        }
        for (int k = 0; k < n; ++k) insertFace(kept[k].key, kept[k].face);
        done = uint16_t(done + size);
    }
}

void insertFace(int16_t key, uint16_t face) {
    // The pool holds more nodes than faceTable has faces; a caller that
    // inserts beyond it loses the face rather than the next heap block.
    if (fillPosition > sortTableSize - 2 * sizeof(SortNode)) return;
    fillPosition = uint16_t(fillPosition + sizeof(SortNode));
    const uint16_t node = fillPosition;
    uint8_t* const table = pc::seg(sortTable);
    const SortNode fresh{key, face, 0, 0};
    std::memcpy(table + node, &fresh, sizeof fresh);

    const uint8_t bucket = uint8_t(uint16_t(key) >> 8);
    uint16_t slot = uint16_t(2 * bucket);  // offset of the cell to write
    uint16_t parent = 0;
    bool left = false;
    for (uint16_t r = load16(table + slot); r != 0;) {
        // The whole node in one load: key in bits 0..15, left 32..47, right 48..63.
        uint64_t n;
        std::memcpy(&n, table + r, sizeof n);
        static_assert(offsetof(SortNode, left) == 4 && offsetof(SortNode, right) == 6);
        static_assert(std::endian::native == std::endian::little, "fields read out of the node as one word");
        // Smaller keys left, equal or greater right: equal keys stay in
        // insertion order. Reckoned, not branched on: the walk's turns
        // are as good as random.
        left = int16_t(uint16_t(n)) > key;
        const unsigned turn = left ? 0u : 1u;
        parent = r;
        slot = uint16_t(r + 4 + 2 * turn);
        r = uint16_t(n >> (32 + 16 * turn));
    }
    std::memcpy(table + slot, &node, 2);

    uint16_t before;  // the thread entry the new node follows
    if (parent == 0) {
        before = sentinel(bucket);
        thread.next[before] = thread.prev[before] = before;
    } else {
        // Before the parent when hung left, after it when hung right;
        // picked by index, for the same reason as the turns above.
        const uint16_t p = nodeNumber(parent);
        const uint16_t neighbours[2] = {p, thread.prev[p]};
        before = neighbours[left];
    }
    const uint16_t n = nodeNumber(node), after = thread.next[before];
    thread.next[n] = after;
    thread.prev[n] = before;
    thread.prev[after] = n;
    thread.next[before] = n;
}

void drawSortedFaces() {
    const bool reference = useReferenceSpans;
    for (int bucket = 0; bucket < 256; ++bucket) {
        const uint16_t head = readHead(uint8_t(bucket));
        if (head == 0) continue;
        if (reference) {
            drawFaceNode(head);
            continue;
        }
        const uint16_t end = sentinel(uint8_t(bucket));
        for (uint16_t n = thread.next[end]; n != end; n = thread.next[n])
            drawNodeFace(uint16_t(firstNode + n * sizeof(SortNode)));
    }
}

void drawFaceNode(uint16_t node) {
    const SortNode n = readRecord<SortNode>(sortTable, node);
    if (n.left != 0) drawFaceNode(n.left);
    drawNodeFace(node);
    if (n.right != 0) drawFaceNode(n.right);
}
