// Scaling a screen to another size with sharp pixels, as the window shows
// it: each pixel repeated to the largest whole multiple that fits each axis,
// then one linear step to the exact size, so that only the pixels' edges
// are blended. Pure functions on RGB buffers, for captures and screenshots.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// Indexed pixels through a palette of 6-bit DAC levels (r, g, b per entry)
// into RGB, 3 bytes a pixel, each level widened to 8 bits as the DAC does.
void paletteToRgb(const uint8_t* pixels, size_t count, const uint8_t* palette6, uint8_t* rgb);

// `rgb` (width x height, 3 bytes a pixel) into `out` (outWidth x outHeight).
// Sizes at least 1; a size below the source's is reached by the linear step alone.
void sharpScale(const uint8_t* rgb, int width, int height, uint8_t* out, int outWidth, int outHeight);

// The same, keeping the tables and the row buffer from call to call, for a
// stream of frames of one size.
class SharpScaler {
public:
    SharpScaler(int width, int height, int outWidth, int outHeight);
    void scale(const uint8_t* rgb, uint8_t* out);

private:
    // One output column or row: the two source pixels it lies between and
    // the second one's weight in 1/256.
    struct Tap {
        int first = 0, second = 0;
        uint32_t weight = 0;
    };
    static std::vector<Tap> taps(int size, int outSize);
    int width_ = 0, height_ = 0, outWidth_ = 0, outHeight_ = 0;
    std::vector<Tap> columns_, rows_;
    std::vector<uint8_t> widened_;  // every source row at the output width
};

} // namespace host
