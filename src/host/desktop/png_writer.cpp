/*
 * Encodes screens as PNG files through libpng. writePng() replaces whatever file is at its path,
 * while saveScreenshot() looks for the first free number and creates that file exclusively. Both
 * check the image before touching the disk, widen an indexed palette to 8 bits, hand an open file
 * to encode() and delete the file when encoding or closing fails.
 */
#include "host/desktop/png_writer.h"
#include <png.h>
#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
// Binary, and not inherited: what close-on-exec is for elsewhere.
#define O_CLOEXEC (O_BINARY | O_NOINHERIT)
#endif
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include "platform/devices.h"

namespace host {

namespace {
// Everything libpng may jump out of stands here, with no C++ object in the
// frame: a longjmp skips destructors.
bool encode(std::FILE* file, const PngImage& image, const png_color* colours) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A libpng error jumps back to this setjmp, which then returns nonzero. Both pointers are set
    // before it and not changed until the cleanup, so they still hold their values after the jump.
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
    // The palette has to be set before png_write_info(), which writes it out ahead of the rows.
    if (image.kind == PngPixels::indexed) png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    // Rows are packed with no padding: 320 pixels take 320 bytes as indices or grey, 960 as RGB.
    size_t stride = size_t(image.width) * (image.kind == PngPixels::rgb ? 3 : 1);
    for (int y = 0; y < image.height; ++y) png_write_row(png, image.pixels + size_t(y) * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A 6-bit palette as the DAC shows it.
std::array<png_color, 256> widened(const uint8_t* palette) {
    std::array<png_color, 256> colours{};
    // The mask keeps each level within 0 to 63; a stray 64 would count as 0.
    for (size_t i = 0; i < 256; ++i)
        colours[i] = {pc::dacLevelTo8(palette[i * 3] & 63), pc::dacLevelTo8(palette[i * 3 + 1] & 63),
                      pc::dacLevelTo8(palette[i * 3 + 2] & 63)};
    return colours;
}
} // namespace

bool writePng(const std::string& path, const PngImage& image) {
    // Refused before the fopen below, which would already have emptied an existing file.
    if (image.width <= 0 || image.height <= 0 || !image.pixels || (image.kind == PngPixels::indexed && !image.palette))
        return false;
    std::array<png_color, 256> colours{};
    if (image.kind == PngPixels::indexed) colours = widened(image.palette);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = encode(file, image, colours.data());
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
    if (std::fclose(file) != 0) written = false;
    if (!written) std::remove(path.c_str());
    return written;
}

bool writeScreenPng(const std::string& path, const uint8_t* pixels, const uint8_t* palette, int width, int height) {
    return writePng(path, {width, height, PngPixels::indexed, pixels, palette});
}

std::string screenshotName(int number) {
    char name[32];
    // Padded to three digits, so 7 gives "invite007.png".
    std::snprintf(name, sizeof name, "invite%03d.png", number);
    return name;
}

ScreenshotResult saveScreenshot(const PngImage& image, const std::string& folder) {
    if (image.width <= 0 || image.height <= 0 || !image.pixels || (image.kind == PngPixels::indexed && !image.palette))
        return {false, "", "invite: no screenshot saved: nothing is shown yet"};
    for (int n = firstScreenshot; n <= lastScreenshot; ++n) {
        std::string name = screenshotName(n), path = folder + "/" + name;
        // Named whole: a start from a menu runs in a folder nobody chose.
        const std::string shown = (std::filesystem::path(folder) / name).lexically_normal().string();
        // Made here or not at all: whatever stands at the name already is passed over.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name moves on to the next number: with 001 and 002 there, 003 is made. Any
        // other error, such as a missing folder, ends the search at once.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return {false, name, "invite: could not save " + shown + ": " + std::strerror(errno)};
        // From here the stream owns the descriptor, and fclose() closes both; only when fdopen()
        // fails is it closed by hand.
        std::FILE* file = ::fdopen(fd, "wb");
        if (!file) {
            // Kept now, because close() and unlink() may change errno before the message is built.
            int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            return {false, name, "invite: could not save " + shown + ": " + std::strerror(error)};
        }
        std::array<png_color, 256> colours{};
        if (image.kind == PngPixels::indexed) colours = widened(image.palette);
        // Cleared so that a libpng failure without a system error is not reported with an older,
        // unrelated reason.
        errno = 0;
        bool written = encode(file, image, colours.data());
        int error = errno;
        if (std::fclose(file) != 0) {
            written = false;
            // The encoder's error came first and is kept; the close gives the reason only when
            // there was none.
            if (error == 0) error = errno;
        }
        if (!written) {
            ::unlink(path.c_str());
            std::string why = error ? std::strerror(error) : "the PNG could not be made";
            return {false, name, "invite: could not save " + shown + ": " + why};
        }
        return {true, name, "invite: saved " + shown};
    }
    // Reached only when each number in the range was already taken.
    std::string range = screenshotName(firstScreenshot) + " to " + screenshotName(lastScreenshot);
    return {false, "", "invite: no screenshot saved: " + range + " are all taken"};
}

void takeScreenshot(const PngImage& image, const std::string& folder) {
    // The message is printed for success and failure alike; the saved flag is not passed on.
    std::fprintf(stderr, "%s\n", saveScreenshot(image, folder).message.c_str());
}

} // namespace host
