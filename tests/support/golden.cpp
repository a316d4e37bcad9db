/*
 * Compares rendered byte images with stored PNG files, and reads and writes those files. matches()
 * either rewrites the stored image or loads it with readPng() and compares size, then pixels; a
 * comparison that fails also saves the actual image for inspection. Two builds of writePng() and
 * readPng() share one contract: the WebAssembly one goes through pnglite, the other through libpng
 * and the host's writer. Both give back raw palette indices or grey levels, so matches() needs no
 * knowledge of which one is in use.
 */
#include "support/golden.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

// The WebAssembly build has no libpng (nor the desktop host's writer):
// there the goldens go through our own small PNG code.
#if defined(__EMSCRIPTEN__)
#include <fstream>
#include <iterator>

#include "platform/devices.h"
#include "support/png_lite.h"
#else
#include <png.h>

#include "host/desktop/png_writer.h"
#endif

namespace golden {

namespace {

// Closes the stream on whichever return readPng() takes, including the one after a libpng error. A
// failed open leaves f null and there is nothing to close.
struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};

// Stored images live in the source tree and actual ones in the build tree, so a failing run leaves
// the stored image as it was.
std::string goldenPath(const std::string& name) { return std::string(INVITE_SOURCE_DIR) + "/tests/golden/" + name + ".png"; }
std::string actualPath(const std::string& name) { return std::string(INVITE_BINARY_DIR) + "/golden_actual/" + name + ".png"; }

} // namespace

#if defined(__EMSCRIPTEN__)

bool writePng(const std::string& path, const Image& image, const uint8_t* palette6, std::string* error) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Filled only when a palette is given; without one the encoder gets a null pointer and writes
    // greyscale. The mask keeps each level within 0 to 63 before it is widened to 8 bits.
    uint8_t palette8[768];
    if (palette6)
        for (int i = 0; i < 768; ++i) palette8[i] = pc::dacLevelTo8(palette6[i] & 63);
    const std::vector<uint8_t> bytes =
        pnglite::encode(image.width, image.height, image.pixels.data(), palette6 ? palette8 : nullptr);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The flush is part of the test because the stream buffers: an error that shows only when the
    // last bytes go out must also count as a failure.
    if (out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())) && out.flush())
        return true;
    if (error) *error = "cannot write " + path;
    return false;
}

bool readPng(const std::string& path, Image& image, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string why;
    // The decoder fills the image's fields directly, and its reason for refusing is given the path
    // as a prefix.
    if (pnglite::decode(bytes, image.width, image.height, image.pixels, why)) return true;
    if (error) *error = path + ": " + why;
    return false;
}

#else

bool writePng(const std::string& path, const Image& image, const uint8_t* palette6, std::string* error) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The palette goes on in its 6-bit form here, whereas the WebAssembly version widens it first.
    host::PngImage png{image.width, image.height, palette6 ? host::PngPixels::indexed : host::PngPixels::grey,
                       image.pixels.data(), palette6};
    if (host::writePng(path, png)) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

bool readPng(const std::string& path, Image& image, std::string* error) {
    File in{std::fopen(path.c_str(), "rb")};
    if (!in.f) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    // With no error handlers given, libpng reports a failure by jumping back to the setjmp below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The order matters: info is null when png is, so the jump buffer is reached only through a
    // valid struct. Any libpng error in the calls below lands in this branch, which frees both
    // structs.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = "libpng failed reading " + path;
        return false;
    }
    png_init_io(png, in.f);
    png_read_info(png, info);
    const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
    // These two types at depth 8 take exactly one byte per pixel, which is what lets a row be read
    // straight into width bytes below. Palette entries are not expanded, so the pixels stay
    // indices.
    if (depth != 8 || (type != PNG_COLOR_TYPE_GRAY && type != PNG_COLOR_TYPE_PALETTE)) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = path + " is not an 8-bit greyscale or palette image";
        return false;
    }
    image.width = int(png_get_image_width(png, info));
    image.height = int(png_get_image_height(png, info));
    image.pixels.assign(size_t(image.width) * size_t(image.height), 0);
    for (int y = 0; y < image.height; ++y) png_read_row(png, image.pixels.data() + size_t(y) * size_t(image.width), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

#endif

::testing::AssertionResult matches(const std::string& name, const Image& actual, const uint8_t* palette6) {
    std::string error;
    const char* update = std::getenv("UPDATE_GOLDEN");
    // Only the exact value 1 selects rewriting; with any other value the comparison runs as usual.
    if (update && std::string(update) == "1") {
        if (!writePng(goldenPath(name), actual, palette6, &error)) return ::testing::AssertionFailure() << error;
        return ::testing::AssertionSuccess() << "rewrote " << goldenPath(name);
    }
    Image expected;
    if (!readPng(goldenPath(name), expected, &error)) {
        // The result is ignored: the test fails anyway, and the message worth showing is why the
        // stored image could not be read.
        writePng(actualPath(name), actual, palette6);
        return ::testing::AssertionFailure() << error << " (run with UPDATE_GOLDEN=1 to create it; actual image in "
                                             << actualPath(name) << ")";
    }
    // Sizes must agree before the pixel loop, which uses one index for both images and turns it
    // into a row and column by the shared width.
    if (expected.width != actual.width || expected.height != actual.height) {
        writePng(actualPath(name), actual, palette6);
        return ::testing::AssertionFailure() << name << ": size " << actual.width << " x " << actual.height
                                             << " instead of " << expected.width << " x " << expected.height;
    }
    size_t differing = 0, first = 0;
    // The count goes up only when the pixels differ, and its old value is 0 just once, so first
    // keeps the earliest difference.
    for (size_t i = 0; i < actual.pixels.size(); ++i)
        if (actual.pixels[i] != expected.pixels[i] && differing++ == 0) first = i;
    if (differing == 0) return ::testing::AssertionSuccess();
    writePng(actualPath(name), actual, palette6);
    // Turns the flat index back into a position: at width 320, index 650 is row 2, column 10.
    const size_t w = size_t(actual.width);
    return ::testing::AssertionFailure() << name << " differs at row " << first / w << ", column " << first % w << ": "
                                         << int(actual.pixels[first]) << " instead of " << int(expected.pixels[first])
                                         << "; " << differing << " pixel" << (differing == 1 ? "" : "s")
                                         << " differ; actual image in " << actualPath(name);
}

} // namespace golden
