// The built texture is a round highlight: 0 outside a disc of radius about
// 64, and inside it the ramp from 192 at the rim to 255 at the centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "data/embedded.h"

namespace {

constexpr int kSize = 128;

// The same layout as the picture: a 4-byte header, then rows of one byte per texel, with no range
// check.
int texel(int x, int y) { return textureImage[4 + y * kSize + x]; }
// Kept squared so that comparisons stay in whole numbers. The centre is texel (64, 64), so column
// 0 is 64 away but column 127 only 63, and the largest value is 8192, at (0, 0).
int distanceSquared(int x, int y) { return (x - 64) * (x - 64) + (y - 64) * (y - 64); }

TEST(TextureData, HeaderGivesTheSize) {
    ASSERT_EQ(textureImage_size, 16388u);
    EXPECT_EQ(textureImage[0] | textureImage[1] << 8, kSize);
    EXPECT_EQ(textureImage[2] | textureImage[3] << 8, kSize);
}

TEST(TextureData, ZeroExactlyOutsideADiscOfRadiusAboutSixtyFour) {
    ASSERT_EQ(textureImage_size, 16388u);
    int zeros = 0;
    int farthestInside = -1;
    // Far above the largest possible 8192, so the first zero texel replaces it.
    int nearestOutside = 1 << 30;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int t = texel(x, y);
            ASSERT_TRUE(t == 0 || t >= 192) << "texel " << t << " at (" << x << ", " << y << ")";
            if (t == 0) {
                ++zeros;
                nearestOutside = std::min(nearestOutside, distanceSquared(x, y));
            } else {
                farthestInside = std::max(farthestInside, distanceSquared(x, y));
            }
        }
    // If every lit texel is nearer than every zero one, a single radius separates them. A texture
    // of zeros alone would pass this with -1, and fails on the next check.
    EXPECT_LT(farthestInside, nearestOutside) << "the zeros do not form the outside of a disc";
    EXPECT_GE(farthestInside, 62 * 62);
    EXPECT_LT(farthestInside, 64 * 64);
    // Of 16384 texels this leaves about 12661 lit, the area of a disc of radius 63.5.
    EXPECT_NEAR(zeros, 3723, 40);
}

TEST(TextureData, BrightensFromRimToCentreThroughEveryShade) {
    ASSERT_EQ(textureImage_size, 16388u);
    // Darkest and brightest texel seen at each squared distance from the centre.
    std::array<int, 2 * 64 * 64 + 1> darkest{};
    std::array<int, 2 * 64 * 64 + 1> brightest{};
    // 256 and -1 lie outside the range of a byte, so the first texel replaces both. A brightest
    // value still at -1 later marks a distance at which no lit texel was found.
    darkest.fill(256);
    brightest.fill(-1);
    std::array<bool, 256> seen{};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int t = texel(x, y);
            if (t == 0) continue;
            const auto d = static_cast<std::size_t>(distanceSquared(x, y));
            darkest[d] = std::min(darkest[d], t);
            brightest[d] = std::max(brightest[d], t);
            seen[static_cast<std::size_t>(t)] = true;
        }
    EXPECT_EQ(texel(64, 64), 255);
    int dimmestSoFar = 256;
    int lastDistance = 0;
    for (std::size_t d = 0; d < darkest.size(); ++d) {
        if (brightest[d] < 0) continue;
        // Compares with the darkest texel anywhere nearer the centre, not just the previous ring.
        // After a ring holding 250 and 251, the next may reach 250 but not 251. Equal shades pass.
        EXPECT_LE(brightest[d], dimmestSoFar) << "brighter at squared distance " << d << " than nearer the centre";
        dimmestSoFar = std::min(dimmestSoFar, darkest[d]);
        lastDistance = static_cast<int>(d);
    }
    // Distances were visited in rising order, so the last one kept is the outermost lit ring.
    EXPECT_EQ(darkest[static_cast<std::size_t>(lastDistance)], 192) << "the rim is not the darkest shade";
    for (int shade = 192; shade <= 255; ++shade) EXPECT_TRUE(seen[static_cast<std::size_t>(shade)]) << shade;
}

}  // namespace
