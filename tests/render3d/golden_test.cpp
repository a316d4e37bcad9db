/*
 * Checks that golden::matches accepts an unchanged picture and, once two pixels are altered, names
 * the first, counts both and leaves a file in golden_actual. The test skips itself when
 * UPDATE_GOLDEN is 1.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "data/embedded.h"
#include "support/golden.h"

namespace {

TEST(Golden, MismatchIsReportedReadably) {
    if (const char* u = std::getenv("UPDATE_GOLDEN"); u && std::string(u) == "1") GTEST_SKIP() << "would rewrite a golden";
    golden::Image image;
    std::string error;
    ASSERT_TRUE(golden::readPng(std::string(INVITE_SOURCE_DIR) + "/tests/golden/render3d_clock_0.png", image, &error))
        << error;
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 100);
    // The untouched picture has to match first, so that the later failure can only come from the
    // altered pixels.
    EXPECT_TRUE(golden::matches("render3d_clock_0", image, basePalette));

    const uint8_t was = image.pixels[37 * 320 + 112];
    // Adding 2 in 8 bits changes any value, 255 becoming 1. Row 37 precedes row 90, so this pixel
    // is the one reported.
    image.pixels[37 * 320 + 112] = uint8_t(was + 2);
    image.pixels[90 * 320 + 5] ^= 1;
    const ::testing::AssertionResult r = golden::matches("render3d_clock_0", image, basePalette);
    EXPECT_FALSE(r);
    const std::string message = r.message();
    EXPECT_NE(message.find("differs at row 37, column 112: " + std::to_string(uint8_t(was + 2)) + " instead of " +
                           std::to_string(was)),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("2 pixels differ"), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::exists(std::string(INVITE_BINARY_DIR) + "/golden_actual/render3d_clock_0.png"));

    EXPECT_FALSE(golden::matches("no_such_golden", image)) << "a missing golden fails";
}

} // namespace
