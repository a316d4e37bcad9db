#include "render3d/depth_sort.h"

#include <cstddef>
#include <cstring>

#include "machine/memory_services.h"
#include "render3d/objects.h"
#include "render3d/rasterizer.h"

uint16_t sortTable;

namespace {
// As after clearSortTable: a node offset below 520 would land in the bucket
// heads (and outside the draw order below).
uint16_t fillPosition = 512;

constexpr uint16_t firstNode = 520;
// Node offsets run from 520 up to the last one that still leaves a node's
// room below the end of the block.
constexpr uint16_t poolNodes = (sortTableSize - 2 * sizeof(SortNode) - 512) / sizeof(SortNode) + 1;

// Beside the trees, every node of the frame in the order they are drawn:
// by key as unsigned (so bucket by bucket, each bucket's keys ascending)
// and equal keys in order of arrival, which is the trees' in-order, since
// smaller keys go left and equal or greater ones right. An entry holds the
// key as unsigned in its high half and the node's number ((offset - 520) / 8,
// also its place in the arrival order) in its low half, so that entries
// compare as the order does. Only the first `linked` are in the trees.
struct DrawOrder {
    uint32_t entry[poolNodes] = {};
    uint16_t count = 0;
    uint16_t linked = 0;
};
DrawOrder drawOrder;

uint8_t bucketOf(uint32_t entry) { return uint8_t(entry >> 24); }
uint16_t numberOf(uint32_t entry) { return uint16_t(entry); }
uint16_t nodeNumber(uint16_t node) { return uint16_t((node - firstNode) / sizeof(SortNode)); }
uint16_t nodeOffset(uint16_t number) { return uint16_t(firstNode + number * sizeof(SortNode)); }

uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

uint16_t readHead(uint8_t bucket) { return load16(pc::seg(sortTable) + 2 * bucket); }

// The pool's next node, holding key and face and no children; 0 when the
// pool is full: a caller that inserts beyond it loses the face rather than
// the next heap block.
uint16_t appendNode(int16_t key, uint16_t face) {
    if (fillPosition > sortTableSize - 2 * sizeof(SortNode)) return 0;
    fillPosition = uint16_t(fillPosition + sizeof(SortNode));
    const SortNode fresh{key, face, 0, 0};
    std::memcpy(pc::seg(sortTable) + fillPosition, &fresh, sizeof fresh);
    return fillPosition;
}

// The entries in arrival order, stably sorted by key: least significant
// digit first, six bits a digit of the key less the least key, so that the
// frame's keys (a span of about 2,300) take two passes over 64 counters
// each, whose increments seldom wait on one another.
void sortEntries(uint32_t* entries, uint16_t count) {
    if (count < 2) return;
    unsigned least = 0xFFFF, most = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const unsigned k = entries[i] >> 16;
        least = k < least ? k : least;
        most = k > most ? k : most;
    }
    uint32_t spare[poolNodes];
    uint32_t *from = entries, *to = spare;
    for (unsigned shift = 0; (most - least) >> shift != 0; shift += 6) {
        uint16_t first[64] = {};
        auto digit = [&](uint32_t e) { return ((e >> 16) - least) >> shift & 63; };
        for (uint16_t i = 0; i < count; ++i) ++first[digit(from[i])];
        for (unsigned d = 0, sum = 0; d < 64; ++d) {  // counts into first places
            const unsigned c = first[d];
            first[d] = uint16_t(sum);
            sum += c;
        }
        for (uint16_t i = 0; i < count; ++i) to[first[digit(from[i])]++] = from[i];
        uint32_t* const t = from;
        from = to;
        to = t;
    }
    if (from != entries) std::memcpy(entries, from, count * sizeof(uint32_t));
}

// Every node's links and every bucket's head, afresh from the draw order.
// Inserting in order of arrival makes each bucket's tree the one whose
// in-order is the draw order and in which every node arrived after its
// ancestors; only one tree is both, and a stack builds it in one pass: a
// node takes as its left subtree the later nodes it pops, and hangs right
// of the earlier node left on top.
void relinkFromDrawOrder() {
    uint8_t* const table = pc::seg(sortTable);
    auto link = [table](uint16_t number, size_t field, uint16_t to) {
        store16(table + nodeOffset(number) + field, to);
    };
    uint16_t stack[poolNodes];
    int depth = 0;
    for (uint16_t i = 0; i < drawOrder.count; ++i) {
        const uint32_t e = drawOrder.entry[i];
        const uint16_t n = numberOf(e);
        if (i > 0 && bucketOf(e) != bucketOf(drawOrder.entry[i - 1])) depth = 0;  // the next bucket's tree
        uint16_t left = 0;
        while (depth > 0 && stack[depth - 1] > n) left = nodeOffset(stack[--depth]);
        link(n, offsetof(SortNode, left), left);
        link(n, offsetof(SortNode, right), 0);
        if (depth > 0)
            link(stack[depth - 1], offsetof(SortNode, right), nodeOffset(n));
        else
            store16(table + 2 * bucketOf(e), nodeOffset(n));  // the earliest arrival so far: the root
        stack[depth++] = n;
    }
    drawOrder.linked = drawOrder.count;
}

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
    drawOrder.count = drawOrder.linked = 0;
}

void cullFaces(uint16_t faces, uint16_t count) {
    const uint8_t* const faceBytes = pc::seg(faceTable);
    const uint8_t* const projectedBytes = pc::seg(projectedTable);
    auto corner = [projectedBytes](uint16_t at) {
        ProjectedVertex p;
        std::memcpy(&p, projectedBytes + at, sizeof p);
        return p;
    };
    // About four faces in ten are turned away, in no order a branch could
    // learn: the kept ones are gathered without a branch on the test, a
    // batch at a time, then added in the same order.
    struct Kept {
        int16_t key = 0;
        uint16_t face = 0;
    };
    constexpr uint16_t batch = 256;
    Kept kept[batch];
    const bool reference = useReferenceSpans;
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
        if (reference) {
            for (int k = 0; k < n; ++k) insertFace(kept[k].key, kept[k].face);
        } else {
            // One insertion at a time would wait on the one before; the
            // nodes go in as they come, and linkSortTable makes the trees.
            for (int k = 0; k < n; ++k) {
                const uint16_t node = appendNode(kept[k].key, kept[k].face);
                if (node == 0) break;
                drawOrder.entry[drawOrder.count++] = uint32_t(uint16_t(kept[k].key)) << 16 | nodeNumber(node);
            }
        }
        done = uint16_t(done + size);
    }
}

void linkSortTable() {
    if (drawOrder.linked == drawOrder.count) return;  // inserted one by one, linked as they came
    sortEntries(drawOrder.entry, drawOrder.count);
    relinkFromDrawOrder();
}

void cullAndInsertFaces(uint16_t faces, uint16_t count) {
    cullFaces(faces, count);
    linkSortTable();
}

void insertFace(int16_t key, uint16_t face) {
    const uint16_t node = appendNode(key, face);
    if (node == 0) return;
    uint8_t* const table = pc::seg(sortTable);
    // Its place in the draw order: after every entry below its own, which
    // holds every node with a key at or below its key.
    const uint32_t fresh = uint32_t(uint16_t(key)) << 16 | nodeNumber(node);
    uint16_t place = 0;
    for (uint16_t span = drawOrder.count; span > 0;) {
        const uint16_t half = uint16_t(span / 2);
        if (drawOrder.entry[place + half] < fresh) {
            place = uint16_t(place + half + 1);
            span = uint16_t(span - half - 1);
        } else {
            span = half;
        }
    }
    const uint8_t bucket = bucketOf(fresh);
    uint16_t slot = uint16_t(2 * bucket);  // offset of the cell to write
    if (load16(table + slot) == 0) {
        // The bucket's root.
    } else if (useReferenceSpans) {
        // The plain walk down from the root. Smaller keys left, equal or
        // greater right: equal keys stay in insertion order.
        for (uint16_t r = load16(table + slot); r != 0; r = load16(table + slot)) {
            const SortNode n = readRecord<SortNode>(sortTable, r);
            slot = uint16_t(r + (n.key > key ? offsetof(SortNode, left) : offsetof(SortNode, right)));
        }
    } else {
        // Of its two neighbours in the bucket's in-order, one descends from
        // the other, and it hangs below that one, the later to arrive: right
        // of its predecessor or left of its successor.
        auto inBucket = [&](uint16_t i) { return bucketOf(drawOrder.entry[i]) == bucket; };
        const int p = place > 0 && inBucket(uint16_t(place - 1)) ? numberOf(drawOrder.entry[place - 1]) : -1;
        const int q = place < drawOrder.count && inBucket(place) ? numberOf(drawOrder.entry[place]) : -1;
        slot = p > q ? uint16_t(nodeOffset(uint16_t(p)) + offsetof(SortNode, right))
                     : uint16_t(nodeOffset(uint16_t(q)) + offsetof(SortNode, left));
    }
    store16(table + slot, node);
    std::memmove(drawOrder.entry + place + 1, drawOrder.entry + place, (drawOrder.count - place) * sizeof(uint32_t));
    drawOrder.entry[place] = fresh;
    drawOrder.linked = ++drawOrder.count;
}

void drawSortedFaces() {
    if (useReferenceSpans) {
        for (int bucket = 0; bucket < 256; ++bucket)
            if (const uint16_t head = readHead(uint8_t(bucket)); head != 0) drawFaceNode(head);
        return;
    }
    if (drawOrder.count == 0) return;
    // The next face's corners are read before this face is drawn: they lie
    // three loads down a chain (node, face, corners) that would otherwise
    // start only after the triangle's last branch.
    FaceCorners corners = cornersOf(nodeOffset(numberOf(drawOrder.entry[0])));
    for (uint16_t i = 1; i <= drawOrder.count; ++i) {
        const FaceCorners drawn = corners;
        if (i < drawOrder.count) corners = cornersOf(nodeOffset(numberOf(drawOrder.entry[i])));
        drawTexturedTriangle(drawn.corner);
    }
}

uint16_t threadedNodes(uint16_t* out, uint16_t capacity) {
    uint16_t count = 0;
    for (; count < drawOrder.count && count < capacity; ++count) out[count] = nodeOffset(numberOf(drawOrder.entry[count]));
    return count;
}

void drawFaceNode(uint16_t node) {
    const SortNode n = readRecord<SortNode>(sortTable, node);
    if (n.left != 0) drawFaceNode(n.left);
    drawNodeFace(node);
    if (n.right != 0) drawFaceNode(n.right);
}
