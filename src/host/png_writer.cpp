#include "host/png_writer.h"
#include <png.h>
#include <sys/stat.h>
#include <cstdio>
#include <vector>
#include "platform/devices.h"

namespace host {

bool writeScreenPng(const std::string& path, const uint8_t* pixels, const uint8_t* palette, int width, int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::remove(path.c_str());
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) row[size_t(x) * 3 + k] = pc::dacLevelTo8(palette[pixels[y * width + x] * 3 + k] & 63);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

std::string nextScreenshotName() {
    for (int n = 1; n < 1000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "invite%03d.png", n);
        struct stat info {};
        if (stat(name, &info) != 0) return name;
    }
    return "invite999.png";
}

} // namespace host
