#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "data/embedded.h"
#include "render3d/depth_sort.h"
#include "render3d/matrices.h"
#include "render3d/objects.h"
#include "render3d/rasterizer.h"
#include "render3d/render_fixture.h"
#include "render3d/scene.h"
#include "render3d/transform.h"

namespace {

using namespace render_test;

// The camera never moves and the spin repeats every 1,024 clocks, so these
// frames are every picture the program's renderer can make.
constexpr int spins = 1024;

class FrameSpeedReferenceTest : public SceneFixture {
protected:
    // Over index 128, never a texel, so that drawn texels of 0 show.
    static std::vector<uint8_t> frame(uint16_t clock, bool reference) {
        useReferenceSpans = reference;
        std::memset(screen(), 128, 64000);
        composeFrameMatrices(clock);
        drawScene();
        return std::vector<uint8_t>(screen(), screen() + 64000);
    }
    // FNV-1a over the whole screen.
    static uint64_t fnv1a(const std::vector<uint8_t>& bytes, uint64_t h) {
        for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3u;
        return h;
    }
};

TEST_F(FrameSpeedReferenceTest, EveryClockDrawsTheSameThroughBothPaths) {
    for (int clock = 0; clock < spins; ++clock) {
        const std::vector<uint8_t> fast = frame(uint16_t(clock), false), plain = frame(uint16_t(clock), true);
        for (size_t i = 0; i < fast.size(); ++i)
            ASSERT_EQ(fast[i], plain[i]) << "clock " << clock << ", row " << i / 320 << ", column " << i % 320;
    }
}

TEST_F(FrameSpeedReferenceTest, EveryClockDrawsAsBeforeTheSpeedWork) {
    // Taken from the plain renderer before any of its fast paths were
    // written: a change to any pixel of any frame changes it.
    uint64_t h = 0xCBF29CE484222325u;
    for (int clock = 0; clock < spins; ++clock) h = fnv1a(frame(uint16_t(clock), false), h);
    EXPECT_EQ(h, 0xF5F927B5C2A716CBu);
}

// The trees' nodes in order: buckets up, each tree in order.
std::vector<uint16_t> treeOrder() {
    std::vector<uint16_t> nodes;
    auto walk = [&](auto&& self, uint16_t node) -> void {
        if (node == 0) return;
        const SortNode n = readRecord<SortNode>(sortTable, node);
        self(self, n.left);
        nodes.push_back(node);
        self(self, n.right);
    };
    for (int b = 0; b < 256; ++b) walk(walk, readRecord<uint16_t>(sortTable, uint16_t(2 * b)));
    return nodes;
}

// The depth trees built by the fast insertions and by the plain walk, byte
// for byte, and the draw order the fast drawing follows against the trees'.
class DepthTreeSpeedReferenceTest : public RenderTest {
protected:
    static std::vector<int16_t> sorted(std::vector<int16_t> keys, bool descending) {
        std::sort(keys.begin(), keys.end());
        if (descending) std::reverse(keys.begin(), keys.end());
        return keys;
    }
    static std::vector<uint8_t> tree(const std::vector<int16_t>& keys, bool reference) {
        useReferenceSpans = reference;
        clearSortTable();
        for (size_t i = 0; i < keys.size(); ++i) insertFace(keys[i], uint16_t(7 * i));
        return std::vector<uint8_t>(pc::seg(sortTable), pc::seg(sortTable) + sortTableSize);
    }
};

TEST_F(DepthTreeSpeedReferenceTest, OneByOneBuildsTheWalksTreeAndItsOrder) {
    std::mt19937 rng(99);
    struct Case {
        const char* what;
        int from, to, count;
    };
    const Case cases[] = {
        {"the scene's range", -4108, -1901, 400},
        {"few keys, many ties", -2000, -1995, 300},
        {"one bucket's ends", -256, -1, 300},
        {"every bucket", -32768, 32767, 1000},
        {"past the pool", -3000, -2000, 2500},
    };
    for (const Case& c : cases) {
        std::uniform_int_distribution<int> key(c.from, c.to);
        std::vector<int16_t> keys;
        for (int i = 0; i < c.count; ++i) keys.push_back(int16_t(key(rng)));
        for (const std::vector<int16_t>& order : {keys, sorted(keys, false), sorted(keys, true)}) {
            const std::vector<uint8_t> plain = tree(order, true), fast = tree(order, false);
            ASSERT_EQ(fast, plain) << c.what;
            std::vector<uint16_t> threaded(sortTableSize / sizeof(SortNode));
            threaded.resize(threadedNodes(threaded.data(), uint16_t(threaded.size())));
            EXPECT_EQ(threaded, treeOrder()) << c.what;
        }
    }
}

// A frame's faces added as a whole and linked once: the same trees as
// inserting them one by one down the plain walk, for every spin, and with
// ties and a full pool from faces added again and again.
class DepthTreeBatchReferenceTest : public SceneFixture {
protected:
    static std::vector<uint8_t> frameTree(uint16_t clock, int rounds, bool reference) {
        useReferenceSpans = reference;
        composeFrameMatrices(clock);
        clearSortTable();
        for (int r = 0; r < rounds; ++r)
            for (const ObjectDescriptor& d : objectDescriptors) {
                transformObject(modelMatrix, normalMatrix, d.vertices, d.projected, d.vertexCount);
                cullFaces(d.faces, d.faceCount);
            }
        linkSortTable();
        return std::vector<uint8_t>(pc::seg(sortTable), pc::seg(sortTable) + sortTableSize);
    }
};

TEST_F(DepthTreeBatchReferenceTest, EveryClockLinksTheWalksTrees) {
    for (int rounds : {1, 25}) {  // 25 rounds hold more faces than the pool
        for (int clock = 0; clock < spins; clock += rounds) {
            const std::vector<uint8_t> plain = frameTree(uint16_t(clock), rounds, true);
            const std::vector<uint8_t> fast = frameTree(uint16_t(clock), rounds, false);
            ASSERT_EQ(fast, plain) << "clock " << clock << ", " << rounds << " rounds";
            std::vector<uint16_t> threaded(sortTableSize / sizeof(SortNode));
            threaded.resize(threadedNodes(threaded.data(), uint16_t(threaded.size())));
            ASSERT_EQ(threaded, treeOrder()) << "clock " << clock;
        }
    }
}

} // namespace
