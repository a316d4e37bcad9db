/*
 * Writes pixel buffers as 8-bit PNG files and picks free names for screenshots. The image
 * description is checked and its 6-bit palette widened before the file is opened; then the encoder
 * runs on the open file, and a file that could not be completed is removed. The encoder is kept
 * apart because libpng reports errors by longjmp, and the caller holds the file and the cleanup.
 */
#include "host/png_writer.h"
#include <png.h>
#include <sys/stat.h>
#include <csetjmp>
#include <cstdio>
#include "platform/devices.h"

namespace host {

namespace {
// Everything libpng may jump out of stands here, with no C++ object in the
// frame: a longjmp skips destructors.
bool encode(std::FILE* file, const PngImage& image, const png_color* colours) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // An error in any libpng call below comes back here as a nonzero setjmp, and the structures
    // are freed. If png is null, info is null too, so the test stops before png_jmpbuf. Neither
    // pointer is changed after setjmp, so both are still valid after a jump.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    int type = image.kind == PngPixels::rgb ? PNG_COLOR_TYPE_RGB
               : image.kind == PngPixels::grey ? PNG_COLOR_TYPE_GRAY
                                                 : PNG_COLOR_TYPE_PALETTE;
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.kind == PngPixels::indexed) png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    // Rows are packed without padding: 320 pixels take 960 bytes as RGB and 320 as grey or
    // indexed.
    size_t stride = size_t(image.width) * (image.kind == PngPixels::rgb ? 3 : 1);
    for (int y = 0; y < image.height; ++y) png_write_row(png, image.pixels + size_t(y) * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
} // namespace

bool writePng(const std::string& path, const PngImage& image) {
    // Refused before fopen, so a bad description leaves an existing file of that name alone.
    if (image.width <= 0 || image.height <= 0 || !image.pixels || (image.kind == PngPixels::indexed && !image.palette))
        return false;
    png_color colours[256] = {};
    if (image.kind == PngPixels::indexed)
        for (int i = 0; i < 256; ++i)
            colours[i] = {pc::dacLevelTo8(image.palette[i * 3] & 63), pc::dacLevelTo8(image.palette[i * 3 + 1] & 63),
                          pc::dacLevelTo8(image.palette[i * 3 + 2] & 63)};
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = encode(file, image, colours);
    // Buffered data may reach the disk only at fclose, so a full disk can first show here.
    if (std::fclose(file) != 0) written = false;
    if (!written) std::remove(path.c_str());
    return written;
}

bool writeScreenPng(const std::string& path, const uint8_t* pixels, const uint8_t* palette, int width, int height) {
    return writePng(path, {width, height, PngPixels::indexed, pixels, palette});
}

std::string nextScreenshotName() {
    // Tries invite001.png, invite002.png and so on; a stat that fails is taken to mean that the
    // name is free. With all 999 taken, the last name is given out again.
    for (int n = 1; n < 1000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "invite%03d.png", n);
        struct stat info {};
        if (stat(name, &info) != 0) return name;
    }
    return "invite999.png";
}

} // namespace host
