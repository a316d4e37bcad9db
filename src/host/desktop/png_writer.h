// PNG files of screens: 8-bit indices with a 6-bit palette (as the DAC
// holds it), 8-bit greyscale, or 24-bit RGB rows.
#pragma once
#include <cstdint>
#include <string>

namespace host {

enum class PngPixels : uint8_t { indexed, grey, rgb };

struct PngImage {
    int width = 0, height = 0;
    PngPixels kind = PngPixels::indexed;
    const uint8_t* pixels = nullptr;   // rows of width bytes, or width * 3 for rgb
    const uint8_t* palette = nullptr;  // indexed: 256 x (r, g, b), 6-bit levels
};

// Writes the image; false when the file cannot be made or libpng fails,
// and then no half-written file is left.
bool writePng(const std::string& path, const PngImage& image);

// A 320 x 200 mode 13h screen through a 6-bit palette.
bool writeScreenPng(const std::string& path, const uint8_t* pixels, const uint8_t* palette, int width = 320,
                    int height = 200);

// Screenshots are "invite001.png" to "invite999.png".
inline constexpr int firstScreenshot = 1, lastScreenshot = 999;
std::string screenshotName(int number);

struct ScreenshotResult {
    bool saved = false;
    std::string name;     // the file saved, or the one that could not be
    std::string message;  // one line for standard error, without its newline
};
// Saves the image in the folder under the first of those names that is not
// taken, made new (never over a file, a link or a folder of that name).
// The message names the file with the folder as given.
ScreenshotResult saveScreenshot(const PngImage& image, const std::string& folder = ".");
// The same, saying on standard error which file was saved or why none was.
void takeScreenshot(const PngImage& image, const std::string& folder);

} // namespace host
