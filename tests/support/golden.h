// Golden images: a byte image compared with tests/golden/<name>.png.
//   On a mismatch: the first differing pixel, the count of differing pixels,
//   and the actual image written to <build>/golden_actual/<name>.png.
//   UPDATE_GOLDEN=1 in the environment rewrites the stored image instead.
// Pixels are stored as 8-bit indices: a palette PNG when a palette is given
// (256 x RGB, 6-bit levels as the DAC takes them), else greyscale.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace golden {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // row by row, one byte each
};

// Writes an 8-bit PNG; returns false with a message on failure.
bool writePng(const std::string& path, const Image& image, const uint8_t* palette6 = nullptr,
              std::string* error = nullptr);
// Reads an 8-bit greyscale or palette PNG as its raw bytes.
bool readPng(const std::string& path, Image& image, std::string* error = nullptr);

// Use as EXPECT_TRUE(golden::matches("name", image)).
::testing::AssertionResult matches(const std::string& name, const Image& actual, const uint8_t* palette6 = nullptr);

} // namespace golden
