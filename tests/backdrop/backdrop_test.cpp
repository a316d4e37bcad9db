// The random generator, the walk, the palette and the composition rule.
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <vector>
#include "backdrop/backdrop.h"
#include "data/embedded.h"
#include "platform/devices.h"
#include "backdrop/backdrop.h"
#include "pager/pager.h"
#include "render3d/render_state.h"
#include "shell/shell_state.h"
#include "support/vpc_fixture.h"

namespace {

TEST(RandomGenerator, SequenceFromSeedZero) {
    randomSeed = 0;
    for (uint32_t expected : {1u, 134775814u, 3698175007u, 870078620u, 1172187917u}) {
        randomBelow(1);
        EXPECT_EQ(randomSeed, expected);
    }
    randomSeed = 0;
    EXPECT_EQ((std::array{randomBelow(8), randomBelow(8), randomBelow(8)}), (std::array<uint16_t, 3>{0, 0, 6}));
    randomSeed = 0;
    EXPECT_EQ((std::array{randomBelow(2), randomBelow(2), randomBelow(2)}), (std::array<uint16_t, 3>{0, 0, 1}));
}

TEST_F(VpcTest, SeedPacksTheTimeOfDay) {
    host.time = {13, 45, 7, 99};
    seedFromClock();
    EXPECT_EQ(randomSeed, (7u * 256 + 99) << 16 | (13u * 256 + 45));
}

TEST(BackdropWalk, WrapsAtBothEndsOfTheBand) {
    EXPECT_EQ(walkStep(2, -4), 15998);
    EXPECT_EQ(walkStep(15990, 320), 310);
    EXPECT_EQ(walkStep(100, 3), 103);
}

TEST(BackdropWalk, LandingsCountUpToThreeThenAlternate) {
    std::vector<uint8_t> pixels(64000, 0);
    const uint8_t after[] = {1, 2, 3, 2, 3, 2, 3};
    for (uint8_t expected : after) {
        landOn(pixels.data(), 5);
        for (int band = 0; band < 4; ++band) EXPECT_EQ(pixels[5 + band * 16000], expected);
    }
}

TEST_F(VpcTest, PatternHasFourIdenticalBandsInColoursZeroToThree) {
    host.time = {20, 15, 30, 50};
    pc::FarPtr first = buildBackdropPattern();
    const uint8_t* p = pc::at(first);
    std::array<int, 4> counts{};
    for (int i = 0; i < 64000; ++i) {
        ASSERT_LE(p[i], 3) << i;
        ++counts[p[i]];
    }
    for (int band = 1; band < 4; ++band) EXPECT_EQ(std::memcmp(p, p + band * 16000, 16000), 0) << band;
    // Roughly half untouched, a third once, fewer twice and three times.
    EXPECT_GT(counts[0], counts[1]);
    EXPECT_GT(counts[1], counts[2]);
    EXPECT_GT(counts[2], counts[3]);
    EXPECT_GT(counts[3], 0);
    // The same seed gives the same pattern.
    pc::FarPtr second = buildBackdropPattern();
    EXPECT_EQ(std::memcmp(p, pc::at(second), 64000), 0);
}

// Components times the scale, over 64, cut down: worked by hand for a
// palette whose entry 0 is (63, 33, 1), entry 1 (62, 0, 40) and entry 2
// (20, 21, 22). Every other DAC entry stays as the reset left it, at 0.
TEST_F(VpcTest, SetPaletteScaledCases) {
    uint8_t palette[768] = {63, 33, 1, 62, 0, 40, 20, 21, 22};
    struct Entry {
        int index;
        uint8_t r, g, b;
    };
    struct Case {
        uint16_t first, last;
        int16_t base;
        uint16_t scale;
        std::vector<Entry> expected;
    } cases[] = {
        {0, 2, 0, 64, {{0, 63, 33, 1}, {1, 62, 0, 40}, {2, 20, 21, 22}}},
        {0, 2, 0, 32, {{0, 31, 16, 0}, {1, 31, 0, 20}, {2, 10, 10, 11}}},  // 63 halves to 31
        {0, 2, 0, 48, {{0, 47, 24, 0}, {1, 46, 0, 30}, {2, 15, 15, 16}}},
        {0, 2, 0, 1, {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}}},
        {0, 2, 0, 0, {}},
        {1, 1, 0, 64, {{1, 62, 0, 40}}},                                    // only the range given
        {0, 1, 16, 64, {{16, 63, 33, 1}, {17, 62, 0, 40}}},                 // placed from the base on
        {1, 2, -1, 64, {{0, 62, 0, 40}, {1, 20, 21, 22}}},                  // a base below zero moves them down
        {5, 4, 0, 64, {}},                                                  // first above last: nothing
    };
    for (const Case& c : cases) {
        pc::dacReset();
        setPaletteScaled(palette, c.first, c.last, c.base, c.scale);
        std::vector<uint8_t> want(768, 0);
        for (const Entry& e : c.expected) {
            want[size_t(e.index * 3)] = e.r;
            want[size_t(e.index * 3 + 1)] = e.g;
            want[size_t(e.index * 3 + 2)] = e.b;
        }
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(pc::dacPalette()[i], want[size_t(i)])
                << "entry " << i / 3 << " of " << c.first << ".." << c.last << " base " << c.base << " scale " << c.scale;
    }
}

TEST_F(VpcTest, PictureOverlaysOnlyItsNonZeroPixels) {
    workBuffer = 0x3000;
    composeStaticScreen(workBuffer);
    const uint8_t* backdrop = pc::seg(backdropBuffer);
    const uint8_t* picture = backgroundPicture + 4;
    for (int i = 0; i < 64000; ++i) {
        if (picture[i] != 0) ASSERT_EQ(backdrop[i], picture[i]) << i;
        else ASSERT_LE(backdrop[i], 3) << i;  // the pattern shows through
    }
    EXPECT_EQ(std::memcmp(pc::seg(workBuffer), backdrop, 64000), 0);
    EXPECT_EQ(std::memcmp(pc::seg(pc::graphicsSegment) + 32000, backdrop + 32000, 32000), 0);
    // The palette was programmed unscaled.
    EXPECT_EQ(std::memcmp(pc::dacPalette(), basePalette, 768), 0);
}

} // namespace
