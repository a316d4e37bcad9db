// Sharp scaling: whole multiples repeat pixels exactly, the linear step
// blends only where two source pixels meet, and the palette is widened as
// the DAC widens it.
#include <gtest/gtest.h>
#include <cstdint>
#include <random>
#include <vector>
#include "host/common/sharp_scale.h"

namespace {

std::vector<uint8_t> randomImage(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (uint8_t& v : rgb) v = uint8_t(random());
    return rgb;
}

std::vector<uint8_t> scaled(const std::vector<uint8_t>& rgb, int width, int height, int outWidth, int outHeight) {
    std::vector<uint8_t> out(size_t(outWidth) * size_t(outHeight) * 3);
    host::sharpScale(rgb.data(), width, height, out.data(), outWidth, outHeight);
    return out;
}

TEST(SharpScale, WholeMultiplesRepeatEachPixel) {
    struct Case {
        int width, height, outWidth, outHeight;
    } cases[] = {{320, 200, 320, 200}, {320, 200, 960, 600}, {320, 200, 640, 1000}, {7, 5, 21, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " to " << c.outWidth << "x" << c.outHeight);
        std::vector<uint8_t> source = randomImage(c.width, c.height, 1);
        std::vector<uint8_t> out = scaled(source, c.width, c.height, c.outWidth, c.outHeight);
        const int fx = c.outWidth / c.width, fy = c.outHeight / c.height;
        int wrong = 0;
        for (int y = 0; y < c.outHeight; ++y)
            for (int x = 0; x < c.outWidth; ++x)
                for (int k = 0; k < 3; ++k)
                    wrong += out[(size_t(y) * c.outWidth + x) * 3 + k] !=
                             source[(size_t(y / fy) * c.width + x / fx) * 3 + k];
        EXPECT_EQ(wrong, 0);
    }
}

// 320 x 200 to 960 x 720: columns repeat three times exactly; rows three
// times and then stretched by 6/5, so only the one output row where two
// source rows meet is a blend, between the rows it joins; every fifth edge
// falls between two output rows and blends none.
TEST(SharpScale, TheLinearStepBlendsOnlyAtPixelEdges) {
    std::vector<uint8_t> source = randomImage(320, 200, 2);
    std::vector<uint8_t> out = scaled(source, 320, 200, 960, 720);
    int blendedRows = 0;
    for (int y = 0; y < 720; ++y) {
        const uint8_t* row = &out[size_t(y) * 960 * 3];
        // Which source row it copies, if it copies one.
        int copies = -1;
        for (int sy = std::max(0, y * 200 / 720 - 1); sy <= std::min(199, y * 200 / 720 + 1) && copies < 0; ++sy) {
            bool same = true;
            for (int x = 0; x < 960 && same; ++x)
                for (int k = 0; k < 3; ++k) same = same && row[x * 3 + k] == source[(size_t(sy) * 320 + x / 3) * 3 + k];
            if (same) copies = sy;
        }
        if (copies >= 0) continue;
        ++blendedRows;
        int sy = y * 200 / 720;
        int lo = std::max(0, sy - 1), hi = std::min(199, sy + 1);
        for (int x = 0; x < 960; ++x)
            for (int k = 0; k < 3; ++k) {
                int v = row[x * 3 + k], least = 255, most = 0;
                for (int r = lo; r <= hi; ++r) {
                    int s = source[(size_t(r) * 320 + x / 3) * 3 + k];
                    least = std::min(least, s);
                    most = std::max(most, s);
                }
                ASSERT_GE(v, least) << "row " << y << " column " << x;
                ASSERT_LE(v, most) << "row " << y << " column " << x;
            }
    }
    EXPECT_EQ(blendedRows, 199 - 199 / 5);
}

TEST(SharpScale, FlatPicturesStayFlatAtAnySize) {
    struct Case {
        int width, height, outWidth, outHeight;
    } cases[] = {{720, 400, 960, 720}, {720, 400, 320, 240}, {320, 200, 1441, 1079}, {1, 1, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " to " << c.outWidth << "x" << c.outHeight);
        std::vector<uint8_t> source(size_t(c.width) * c.height * 3);
        for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i % 3 == 0 ? 200 : i % 3 == 1 ? 17 : 255);
        std::vector<uint8_t> out = scaled(source, c.width, c.height, c.outWidth, c.outHeight);
        int wrong = 0;
        for (size_t i = 0; i < out.size(); ++i) wrong += out[i] != source[i % 3];
        EXPECT_EQ(wrong, 0);
    }
}

TEST(SharpScale, ThePaletteIsWidenedAsTheDacWidensIt) {
    uint8_t palette[768] = {};
    palette[3] = 63, palette[4] = 32, palette[5] = 1;
    palette[255 * 3] = 0xFF;  // only six bits reach the DAC
    const uint8_t pixels[] = {0, 1, 255};
    uint8_t rgb[9];
    host::paletteToRgb(pixels, 3, palette, rgb);
    const uint8_t expected[9] = {0, 0, 0, 255, 130, 4, 255, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rgb[i], expected[i]) << "byte " << i;
}

} // namespace
