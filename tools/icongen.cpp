// icongen: the desktop icon from the logo, as the program's own picture
// and palette hold it.
//
//   icongen PICTURE.bin PALETTE.bin SIZE ICON.png
//
// PICTURE.bin is the 320 x 200 picture (a 4-byte size header, then one
// palette index a pixel, 0 transparent), PALETTE.bin 256 entries of 6-bit
// red, green and blue. The logo is the tall strip of opaque pixels at the
// left, its letters stacked and parted by empty rows. The square icon shows
// it large by setting those parts two to a row in reading order (L E, then
// T O, then the year centred under them), so it still reads as the word;
// where the year would be too small to read, it is left out.
// Each icon pixel is the average of the picture pixels under it,
// transparent ones counting as transparent. Nothing is written unless the
// inputs are valid.
#include <png.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int width = 320, height = 200;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "icongen: %s\n", message.c_str());
    std::exit(1);
}

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Box {
    int x0 = width, y0 = height, x1 = 0, y1 = 0;  // half-open
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

bool writeRgba(const char* path, const std::vector<uint8_t>& rgba, int size) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::remove(path);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, rgba.data() + size_t(y) * size * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) == 0) return true;
    std::remove(path);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) die("usage: icongen PICTURE.bin PALETTE.bin SIZE ICON.png");
    std::vector<uint8_t> picture = readFile(argv[1]), palette = readFile(argv[2]);
    int size = std::atoi(argv[3]);
    if (picture.size() != 4 + size_t(width) * height) die("the picture is not 4 + 64000 bytes");
    if (palette.size() != 768) die("the palette is not 768 bytes");
    if (size < 16 || size > 1024) die("the size is not 16 to 1024");
    const uint8_t* pixels = picture.data() + 4;

    // The logo: the opaque pixels of the strip at the left edge.
    Box logo;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 64; ++x)
            if (pixels[y * width + x]) {
                logo.x0 = std::min(logo.x0, x), logo.x1 = std::max(logo.x1, x + 1);
                logo.y0 = std::min(logo.y0, y), logo.y1 = std::max(logo.y1, y + 1);
            }
    if (logo.empty()) die("the picture has no logo at its left edge");
    auto blankRow = [&](int y) {
        for (int x = logo.x0; x < logo.x1; ++x)
            if (pixels[y * width + x]) return false;
        return true;
    };
    // The parts: runs of rows with something in them, each the logo's full width.
    std::vector<Box> parts;
    for (int y = logo.y0; y < logo.y1; ++y) {
        if (blankRow(y)) continue;
        if (parts.empty() || parts.back().y1 < y) parts.push_back({logo.x0, y, logo.x1, y + 1});
        else parts.back().y1 = y + 1;
    }

    // Two parts to a row, a lone last one centred; a quarter of the logo's
    // width between the columns, half that between the rows.
    const int partW = logo.x1 - logo.x0, gap = partW / 4, rowGap = std::max(1, gap / 2);
    const int sheetW = 2 * partW + gap;
    std::vector<int> rowTop, rowHeight;
    auto layOut = [&] {
        rowTop.clear(), rowHeight.clear();
        for (size_t i = 0; i < parts.size(); i += 2) {
            int h = parts[i].y1 - parts[i].y0;
            if (i + 1 < parts.size()) h = std::max(h, parts[i + 1].y1 - parts[i + 1].y0);
            rowTop.push_back(rowTop.empty() ? 0 : rowTop.back() + rowHeight.back() + rowGap);
            rowHeight.push_back(h);
        }
    };
    // Fitted to the icon with a margin of 1/16 around, keeping its shape.
    const int room = size - size / 8;
    auto scaleOf = [&] {
        const int sheetH = rowTop.back() + rowHeight.back();
        return std::min(double(room) / sheetW, double(room) / sheetH);
    };
    layOut();
    // A lone last part (the year) too small to read is left out, and the
    // word drawn larger instead.
    constexpr int legibleRows = 5;
    if (parts.size() > 2 && parts.size() % 2 == 1 &&
        (parts.back().y1 - parts.back().y0) * scaleOf() < legibleRows) {
        parts.pop_back();
        layOut();
    }
    const double scale = scaleOf();
    const int sheetH = rowTop.back() + rowHeight.back();
    std::vector<int> sheet(size_t(sheetW) * sheetH, 0);
    for (size_t i = 0; i < parts.size(); ++i) {
        const size_t row = i / 2;
        const bool alone = i % 2 == 0 && i + 1 == parts.size();
        const int left = alone ? (sheetW - partW) / 2 : int(i % 2) * (partW + gap);
        const Box& part = parts[i];
        // Each part sits on its row's baseline, as letters do.
        const int top = rowTop[row] + rowHeight[row] - (part.y1 - part.y0);
        for (int y = part.y0; y < part.y1; ++y)
            for (int x = part.x0; x < part.x1; ++x)
                sheet[size_t(top + y - part.y0) * sheetW + size_t(left + x - part.x0)] = pixels[y * width + x];
    }

    int outW = std::max(1, int(sheetW * scale)), outH = std::max(1, int(sheetH * scale));
    int left = (size - outW) / 2, top = (size - outH) / 2;
    std::vector<uint8_t> rgba(size_t(size) * size * 4, 0);
    for (int oy = 0; oy < outH; ++oy)
        for (int ox = 0; ox < outW; ++ox) {
            int sx0 = ox * sheetW / outW, sx1 = std::max(sx0 + 1, (ox + 1) * sheetW / outW);
            int sy0 = oy * sheetH / outH, sy1 = std::max(sy0 + 1, (oy + 1) * sheetH / outH);
            unsigned r = 0, g = 0, b = 0, opaque = 0, all = 0;
            for (int y = sy0; y < sy1; ++y)
                for (int x = sx0; x < sx1; ++x) {
                    ++all;
                    int p = sheet[size_t(y) * sheetW + size_t(x)];
                    if (!p) continue;
                    ++opaque;
                    // 6-bit levels widened as the DAC does.
                    r += unsigned(palette[size_t(p) * 3] & 63) * 255 / 63;
                    g += unsigned(palette[size_t(p) * 3 + 1] & 63) * 255 / 63;
                    b += unsigned(palette[size_t(p) * 3 + 2] & 63) * 255 / 63;
                }
            if (!opaque) continue;
            uint8_t* out = rgba.data() + (size_t(top + oy) * size + size_t(left + ox)) * 4;
            out[0] = uint8_t(r / opaque), out[1] = uint8_t(g / opaque), out[2] = uint8_t(b / opaque);
            out[3] = uint8_t(opaque * 255 / all);
        }
    if (!writeRgba(argv[4], rgba, size)) die(std::string("cannot write ") + argv[4]);
    return 0;
}
