#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "data/embedded.h"
#include "render3d/depth_sort.h"
#include "render3d/fixed_point.h"
#include "render3d/matrices.h"
#include "render3d/objects.h"
#include "render3d/rasterizer.h"
#include "render3d/scene.h"
#include "render3d/render_fixture.h"
#include "render3d/transform.h"
#include "support/golden.h"

namespace {

using namespace render_test;

constexpr uint8_t goldenBackdrop = 128;

class SceneTest : public SceneFixture {
protected:
    static golden::Image lowerHalf() {
        golden::Image image{320, 100, {}};
        image.pixels.assign(screen() + 32000, screen() + 64000);
        return image;
    }
};

TEST_F(SceneTest, TextureIsInTheBankCornerOnly) {
    const uint8_t* bank = pc::seg(textureBank);
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) {
            const uint8_t t = bank[r * 256 + c];
            if (r >= 128 || c >= 128)
                ASSERT_EQ(t, 0) << r << ", " << c;
            else
                ASSERT_EQ(t, textureImage[4 + r * 128 + c]) << r << ", " << c;
        }
}

TEST_F(SceneTest, WholeTurnStaysInTheSceneBounds) {
    // 3 is prime to 1,024, so clocks 0..1023 give every spin once.
    int kept = 0, faces = 0;
    for (uint16_t clock = 0; clock < 1024; ++clock) {
        composeFrameMatrices(clock);
        clearSortTable();
        for (const ObjectDescriptor& d : objectDescriptors) {
            transformObject(modelMatrix, normalMatrix, d.vertices, d.projected, d.vertexCount);
            for (uint16_t i = 0; i < d.vertexCount; ++i) {
                const ProjectedVertex p = readRecord<ProjectedVertex>(projectedTable, uint16_t(d.projected + 8 * i));
                ASSERT_TRUE(p.depth >= -1377 && p.depth <= -625) << clock << ": depth " << p.depth;
                ASSERT_TRUE(p.x >= 11 && p.x <= 310) << clock << ": x " << p.x;
                ASSERT_TRUE(p.y >= 107 && p.y <= 240) << clock << ": y " << p.y;
                ASSERT_TRUE(p.row <= 127 && p.column <= 127) << clock;
            }
            cullAndInsertFaces(d.faces, d.faceCount);
            faces += d.faceCount;
        }
        auto walk = [&](auto&& self, uint16_t node, int bucket) -> void {
            if (node == 0) return;
            const SortNode n = readRecord<SortNode>(sortTable, node);
            EXPECT_TRUE(n.key >= -4108 && n.key <= -1901) << clock << ": key " << n.key;
            EXPECT_TRUE(bucket >= 0xEF && bucket <= 0xF8) << clock << ": bucket " << bucket;
            ++kept;
            self(self, n.left, bucket);
            self(self, n.right, bucket);
        };
        for (int b = 0; b < 256; ++b) walk(walk, readRecord<uint16_t>(sortTable, uint16_t(2 * b)), b);
        // Only the lower half is ever drawn.
        std::memset(screen(), 0x80, 64000);
        drawSortedFaces();
        ASSERT_TRUE(std::all_of(screen(), screen() + 32000, [](uint8_t b) { return b == 0x80; })) << clock;
    }
    // About four faces in ten are turned away.
    EXPECT_NEAR(double(kept) / faces, 0.6, 0.1);
}

// A frame owes nothing to what the screen held or to the frame before:
// over two backdrops every pixel is either each backdrop or the same in
// both, and after another clock's frame it is the frame drawn alone.
TEST_F(SceneTest, FrameOwesNothingToTheScreenOrThePreviousFrame) {
    auto frame = [&](uint16_t clock, uint8_t backdrop) {
        std::memset(screen(), backdrop, 64000);
        composeFrameMatrices(clock);
        drawScene();
        return std::vector<uint8_t>(screen(), screen() + 64000);
    };
    for (uint16_t clock : {0, 77, 300}) {
        const std::vector<uint8_t> onWhite = frame(clock, goldenBackdrop), onOther = frame(clock, 129);
        int covered = 0;
        for (int i = 0; i < 64000; ++i) {
            if (onWhite[size_t(i)] == goldenBackdrop && onOther[size_t(i)] == 129) continue;
            ASSERT_EQ(onWhite[size_t(i)], onOther[size_t(i)]) << "clock " << clock << ", pixel " << i;
            ASSERT_GE(i, 32000) << "clock " << clock << ": the upper half belongs to the pages";
            ++covered;
        }
        EXPECT_GT(covered, 1000) << "clock " << clock;
    }
    const std::vector<uint8_t> alone = frame(77, goldenBackdrop);
    // After the frames of clocks whose faces turn other ways, and twice over itself.
    frame(300, goldenBackdrop);
    frame(171, goldenBackdrop);
    EXPECT_EQ(frame(77, goldenBackdrop), alone);
    composeFrameMatrices(77);
    drawScene();
    EXPECT_EQ(std::vector<uint8_t>(screen(), screen() + 64000), alone);
}

TEST_F(SceneTest, GoldenLowerHalf) {
    // Over a fixed backdrop of index 128 (white, and never a texel), so that
    // drawn texels of 0 show; the reference spans must give the same picture.
    for (uint16_t clock : {0, 1, 57, 171, 300}) {
        for (bool reference : {false, true}) {
            std::memset(screen(), goldenBackdrop, 64000);
            useReferenceSpans = reference;
            composeFrameMatrices(clock);
            drawScene();
            EXPECT_TRUE(golden::matches("render3d_clock_" + std::to_string(clock), lowerHalf(), basePalette))
                << "clock " << clock << (reference ? ", reference spans" : "");
        }
    }
}

} // namespace
