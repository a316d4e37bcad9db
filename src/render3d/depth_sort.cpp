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

// Where a new node hangs, found without walking the tree. Give every node
// the order (key, insertion); the tree is a search tree in it, as equal
// keys go right. A new node's in-order neighbours are its predecessor P
// (the last node inserted with the greatest key at or below its own) and
// its successor S (the first inserted with the least key above it). Of two
// neighbours one is the other's descendant, and the new node hangs below
// that one: right of P or left of S. A descendant is always inserted after
// its ancestor, so it is the later of the two, the one at the higher
// offset. Per bucket, by the key's low byte: which keys are present, and
// the first and last node with each. Started afresh with the bucket's root.
struct KeyIndex {
    uint64_t present[256][4] = {};
    uint16_t first[256][256] = {};
    uint16_t last[256][256] = {};
};
KeyIndex keyIndex;

// The greatest present key at or below low and the least above it, as
// positions 0..255 in the bucket's bitmap; -1 and 256 when there is none.
// With selects: the neighbours' places are as good as random.
struct NeighbourKeys {
    int below = -1, above = 256;
};
NeighbourKeys neighbourKeys(const uint64_t (&present)[4], unsigned low) {
    const int w = int(low >> 6);
    const uint64_t atOrBelow = ~uint64_t(0) >> (63 - (low & 63));  // bits 0..low of low's own word
    const unsigned occupied = unsigned(present[0] != 0) | unsigned(present[1] != 0) << 1 |
                              unsigned(present[2] != 0) << 2 | unsigned(present[3] != 0) << 3;
    NeighbourKeys k;
    // In low's own word, else in the nearest word below (above) with a key;
    // countl_zero and countr_zero of 0 make "none" come out as -1 (32).
    const uint64_t here = present[w] & atOrBelow;
    const int wordBelow = here != 0 ? w : 31 - std::countl_zero(occupied & ((1u << w) - 1));
    const uint64_t bitsBelow = here != 0 ? here : present[wordBelow & 3];
    k.below = wordBelow >= 0 ? 64 * wordBelow + 63 - std::countl_zero(bitsBelow) : -1;
    const uint64_t there = present[w] & ~atOrBelow;
    const int wordAbove = there != 0 ? w : std::countr_zero(occupied & ~((2u << w) - 1));
    const uint64_t bitsAbove = there != 0 ? there : present[wordAbove & 3];
    k.above = wordAbove < 4 ? 64 * wordAbove + std::countr_zero(bitsAbove) : 256;
    return k;
}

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

struct FaceCorners {
    TriangleVertex corner[3];
};
FaceCorners cornersOf(uint16_t node) {
    const SortNode n = readRecord<SortNode>(sortTable, node);
    const ObjectFace face = readRecord<ObjectFace>(faceTable, n.face);
    return {{cornerOf(face.corner[0]), cornerOf(face.corner[1]), cornerOf(face.corner[2])}};
}

void drawNodeFace(uint16_t node) { drawTexturedTriangle(cornersOf(node).corner); }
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

    const uint8_t bucket = uint8_t(uint16_t(key) >> 8), low = uint8_t(key);
    uint64_t(&present)[4] = keyIndex.present[bucket];
    uint16_t slot = uint16_t(2 * bucket);  // offset of the cell to write
    uint16_t before;                       // the thread entry the new node follows
    if (load16(table + slot) == 0) {       // the bucket's root
        before = sentinel(bucket);
        thread.next[before] = thread.prev[before] = before;
        present[0] = present[1] = present[2] = present[3] = 0;
    } else if (useReferenceSpans) {
        // The plain walk down from the root. Smaller keys left, equal or
        // greater right: equal keys stay in insertion order.
        uint16_t parent = 0;
        bool left = false;
        for (uint16_t r = load16(table + slot); r != 0; r = load16(table + slot)) {
            const SortNode n = readRecord<SortNode>(sortTable, r);
            left = n.key > key;
            parent = r;
            slot = uint16_t(r + (left ? offsetof(SortNode, left) : offsetof(SortNode, right)));
        }
        before = left ? thread.prev[nodeNumber(parent)] : nodeNumber(parent);
    } else {
        const NeighbourKeys k = neighbourKeys(present, low);
        const uint16_t p = k.below >= 0 ? keyIndex.last[bucket][k.below] : 0;
        const uint16_t q = k.above < 256 ? keyIndex.first[bucket][k.above] : 0;
        // Right of the predecessor or left of the successor, the later one.
        slot = p > q ? uint16_t(p + offsetof(SortNode, right)) : uint16_t(q + offsetof(SortNode, left));
        before = p != 0 ? nodeNumber(p) : sentinel(bucket);
    }
    std::memcpy(table + slot, &node, 2);

    // In the thread just after its predecessor.
    const uint16_t n = nodeNumber(node), after = thread.next[before];
    thread.next[n] = after;
    thread.prev[n] = before;
    thread.prev[after] = n;
    thread.next[before] = n;
    // In the key index: the first with its key if none was, the last anyway.
    const uint64_t bit = uint64_t(1) << (low & 63);
    if ((present[low >> 6] & bit) == 0) keyIndex.first[bucket][low] = node;
    present[low >> 6] |= bit;
    keyIndex.last[bucket][low] = node;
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
        // The next face's corners are read before this face is drawn: they
        // lie four loads down a chain (thread, node, face, corners) that
        // would otherwise start only after the triangle's last branch. A
        // bucket with a root has at least one node in its ring.
        const uint16_t end = sentinel(uint8_t(bucket));
        uint16_t n = thread.next[end];
        FaceCorners corners = cornersOf(uint16_t(firstNode + n * sizeof(SortNode)));
        for (;;) {
            const uint16_t next = thread.next[n];
            const FaceCorners drawn = corners;
            if (next != end) corners = cornersOf(uint16_t(firstNode + next * sizeof(SortNode)));
            drawTexturedTriangle(drawn.corner);
            if (next == end) break;
            n = next;
        }
    }
}

uint16_t threadedNodes(uint16_t* out, uint16_t capacity) {
    uint16_t count = 0;
    for (int bucket = 0; bucket < 256; ++bucket) {
        if (readHead(uint8_t(bucket)) == 0) continue;
        const uint16_t end = sentinel(uint8_t(bucket));
        for (uint16_t n = thread.next[end]; n != end && count < capacity; n = thread.next[n])
            out[count++] = uint16_t(firstNode + n * sizeof(SortNode));
    }
    return count;
}

void drawFaceNode(uint16_t node) {
    const SortNode n = readRecord<SortNode>(sortTable, node);
    if (n.left != 0) drawFaceNode(n.left);
    drawNodeFace(node);
    if (n.right != 0) drawFaceNode(n.right);
}
