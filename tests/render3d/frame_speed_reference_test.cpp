#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/embedded.h"
#include "render3d/matrices.h"
#include "render3d/objects.h"
#include "render3d/rasterizer.h"
#include "render3d/render_fixture.h"
#include "render3d/scene.h"

namespace {

using namespace render_test;

// The camera never moves and the spin repeats every 1,024 clocks, so these
// frames are every picture the program's renderer can make.
constexpr int spins = 1024;

class FrameSpeedReferenceTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(loadObject(0, objectFile0()));
        ASSERT_TRUE(loadObject(1, objectFile1()));
        loadTexture();
        cameraPosition[0] = cameraPosition[1] = 0;
        cameraPosition[2] = 1000;
        cameraAngles[0] = cameraAngles[1] = cameraAngles[2] = 0;
    }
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

} // namespace
