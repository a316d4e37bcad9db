/*
 * Writes projected corners and faces into the render tables and checks which faces the back-face
 * test keeps and in what order the sort trees give them back. Cases fill the trees through
 * cullAndInsertFaces or insertFace, then read them with drawOrder or paint them with
 * drawSortedFaces. The tables are shared, so a loop that fills them more than once has to call
 * clearSortTable on each pass, or faces of the previous pass would stay in the trees.
 */
#include <gtest/gtest.h>

#include "render3d/render_fixture.h"

namespace {

using namespace render_test;

class DepthSortTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        clearSortTable();
    }
    // Places projected vertex i at the given screen point and depth.
    static void putCorner(uint16_t i, int16_t x, int16_t y, int16_t depth, uint8_t column = 0) {
        ProjectedVertex p;
        p.depth = depth;
        p.x = x;
        p.y = y;
        p.column = column;
        writeRecord(projectedTable, uint16_t(8 * i), p);
    }
    static void putFace(uint16_t i, uint16_t a, uint16_t b, uint16_t c) {
        ObjectFace f;
        // Corners are stored as byte offsets into projectedTable, 8 per vertex, so vertex 2
        // becomes 16.
        f.corner[0] = uint16_t(8 * a);
        f.corner[1] = uint16_t(8 * b);
        f.corner[2] = uint16_t(8 * c);
        // Face records lie 7 bytes apart: face 3 starts at byte 21, and that offset is what
        // cullAndInsertFaces takes.
        writeRecord(faceTable, uint16_t(7 * i), f);
    }
    // Faces in the order drawSortedFaces takes them: buckets up, trees in order.
    static std::vector<uint16_t> drawOrder() {
        std::vector<uint16_t> faces;
        auto walk = [&](auto&& self, uint16_t node) -> void {
            // Links are byte offsets into sortTable. Offset 0 is a bucket head and can't be a
            // node, so it marks an empty link.
            if (node == 0) return;
            const SortNode n = readRecord<SortNode>(sortTable, node);
            self(self, n.left);
            faces.push_back(n.face);
            self(self, n.right);
        };
        // A bucket is the key's high byte taken as unsigned, which puts keys from 0 up before the
        // negative ones, and those run from -32768 to -1.
        for (int b = 0; b < 256; ++b) walk(walk, readRecord<uint16_t>(sortTable, uint16_t(2 * b)));
        return faces;
    }
};

TEST_F(DepthSortTest, BackFaceTest) {
    struct Case {
        const char* what;
        int16_t ax, ay, bx, by, cx, cy;
        bool kept;
    };
    const Case cases[] = {
        {"clockwise on screen", 0, 0, 10, 0, 0, 10, true},
        {"counter-clockwise", 0, 0, 0, 10, 10, 0, false},
        {"on one line", 0, 0, 5, 5, 10, 10, true},
        {"clockwise, products of 10,000", 0, 0, 100, 0, 0, 100, true},
        // p = 200 x 200 is taken as -25,536: a clockwise face is dropped, as it was.
        {"product beyond 16 bits", 0, 0, 200, 0, 0, 200, false},
    };
    for (const Case& c : cases) {
        clearSortTable();
        // Equal depths leave the winding as the only thing that differs between cases.
        putCorner(0, c.ax, c.ay, -1000);
        putCorner(1, c.bx, c.by, -1000);
        putCorner(2, c.cx, c.cy, -1000);
        putFace(0, 0, 1, 2);
        cullAndInsertFaces(0, 1);
        EXPECT_EQ(drawOrder().size(), c.kept ? 1u : 0u) << c.what;
    }
}

TEST_F(DepthSortTest, KeysKeptAsTheSumOfTheDepths) {
    putCorner(0, 0, 0, -1000);
    putCorner(1, 10, 0, -1001);
    putCorner(2, 0, 10, -1002);
    putFace(3, 0, 1, 2);
    cullAndInsertFaces(21, 1);
    // The 256 two-byte heads fill the first 512 bytes, below this node.
    const SortNode n = readRecord<SortNode>(sortTable, 520);  // the first node of a frame
    EXPECT_EQ(n.key, -3003);
    EXPECT_EQ(n.face, 21);
    EXPECT_EQ(readRecord<uint16_t>(sortTable, 2 * 0xF4), 520);  // -3,003 is F445h
}

TEST_F(DepthSortTest, BucketOrder) {
    struct Case {
        const char* what;
        std::vector<int16_t> keys;          // inserted in this order, face i gets reference 7 i
        std::vector<uint16_t> drawn;        // face numbers in drawing order
    };
    // Keys -2990 and -3000 are F452h and F448h, so they share bucket F4h and only the tree
    // separates them. Keys 0 and -1 fall in buckets 00h and FFh, so there the bucket order
    // decides.
    const Case cases[] = {
        {"one bucket, smaller key first", {-2990, -3000}, {1, 0}},
        {"key 0 before key -1", {-1, 0}, {1, 0}},
        {"equal keys in insertion order", {-2000, -2000, -2000}, {0, 1, 2}},
        {"the scene's range: farthest first", {-1901, -4108, -2500, -2600, -1901, -4108}, {1, 5, 3, 2, 0, 4}},
        {"empty frame", {}, {}},
    };
    for (const Case& c : cases) {
        clearSortTable();
        for (size_t i = 0; i < c.keys.size(); ++i) insertFace(c.keys[i], uint16_t(7 * i));
        std::vector<uint16_t> expected;
        for (uint16_t f : c.drawn) expected.push_back(uint16_t(7 * f));
        EXPECT_EQ(drawOrder(), expected) << c.what;
    }
}

TEST_F(DepthSortTest, NearerFaceIsPaintedLast) {
    // Two faces over the same pixels, texture columns 10 and 20; the nearer
    // (less negative) one must win whatever the insertion order.
    for (int i = 0; i < 65536; ++i) pc::seg(textureBank)[i] = uint8_t(i);
    for (bool nearFirst : {true, false}) {
        std::memset(screen(), 0, 64000);
        putCorner(0, 100, 120, nearFirst ? -700 : -900, 10);
        putCorner(1, 140, 120, nearFirst ? -700 : -900, 10);
        putCorner(2, 100, 160, nearFirst ? -700 : -900, 10);
        putCorner(3, 100, 120, nearFirst ? -900 : -700, 20);
        putCorner(4, 140, 120, nearFirst ? -900 : -700, 20);
        putCorner(5, 100, 160, nearFirst ? -900 : -700, 20);
        putFace(0, 0, 1, 2);
        putFace(1, 3, 4, 5);
        clearSortTable();
        // The depth sums are -2100 (F7CCh) and -2700 (F574h): the farther face sits in the lower
        // bucket and is drawn first.
        cullAndInsertFaces(0, 2);
        drawSortedFaces();
        EXPECT_EQ(pixel(110, 130), nearFirst ? 10 : 20) << nearFirst;
    }
}

TEST_F(DepthSortTest, PoolNeverGrowsPastItsBlock) {
    for (int i = 0; i < 3000; ++i) insertFace(int16_t(-2000 - i), 0);
    // All 3,000 keys differ, so ties play no part; insertions after the 2,191st leave no node.
    EXPECT_EQ(drawOrder().size(), 2191u);
    for (int i = sortTableSize; i < sortTableSize + 64; ++i) ASSERT_EQ(pc::seg(sortTable)[i], 0) << i;
}

} // namespace
