#include "host/common/sharp_scale.h"
#include <algorithm>
#include <cstring>
#include "platform/devices.h"

namespace host {

void paletteToRgb(const uint8_t* pixels, size_t count, const uint8_t* palette6, uint8_t* rgb) {
    uint8_t wide[768];
    for (int i = 0; i < 768; ++i) wide[i] = pc::dacLevelTo8(palette6[i] & 63);
    for (size_t i = 0; i < count; ++i) std::memcpy(rgb + i * 3, wide + pixels[i] * 3, 3);
}

// The repeated picture is `size * factor` pixels long. Growing, output pixel
// o covers [o, o + 1) * repeated / outSize of it, less than one repeated
// pixel, and takes the share of each of the two it covers: so each edge
// between two source pixels blends exactly one output pixel. Shrinking,
// it samples at its centre, (o + 1/2) * repeated / outSize - 1/2. In 1/256
// steps; both neighbours are mapped back to the source pixel they repeat,
// so the blend only happens where two source pixels meet.
std::vector<SharpScaler::Tap> SharpScaler::taps(int size, int outSize) {
    const int64_t factor = std::max(1, outSize / size);
    const int64_t repeated = size * factor;
    std::vector<Tap> result(static_cast<size_t>(outSize));
    for (int64_t o = 0; o < outSize; ++o) {
        int64_t first = 0;
        uint32_t weight = 0;
        if (outSize >= repeated) {
            int64_t lo = o * repeated * 256 / outSize, hi = (o + 1) * repeated * 256 / outSize;
            first = lo >> 8;
            int64_t edge = (first + 1) * 256;
            if (hi > edge) weight = uint32_t((hi - edge) * 256 / (hi - lo));
        } else {
            int64_t at = std::max<int64_t>((2 * o + 1) * repeated * 256 / (2 * int64_t(outSize)) - 128, 0);
            first = at >> 8;
            weight = uint32_t(at & 255);
        }
        int64_t second = std::min(first + 1, repeated - 1);
        Tap& t = result[size_t(o)];
        t.first = int(first / factor);
        t.second = int(second / factor);
        t.weight = t.first == t.second ? 0 : weight;
    }
    return result;
}

SharpScaler::SharpScaler(int width, int height, int outWidth, int outHeight)
    : width_(width), height_(height), outWidth_(outWidth), outHeight_(outHeight), columns_(taps(width, outWidth)),
      rows_(taps(height, outHeight)), widened_(size_t(height) * size_t(outWidth) * 3) {}

namespace {
inline uint8_t blend(uint32_t a, uint32_t b, uint32_t weight) {
    return uint8_t((a * (256 - weight) + b * weight + 128) >> 8);
}

// The same for a whole row, in 16-bit lanes (255 * 256 + 128 still fits) and
// blocks of a fixed length, which the compiler turns into vector code.
void blendRow(const uint8_t* __restrict a, const uint8_t* __restrict b, uint16_t weight, uint8_t* __restrict to,
              size_t bytes) {
    constexpr size_t block = 32;
    const uint16_t keep = uint16_t(256 - weight);
    size_t i = 0;
    for (; i + block <= bytes; i += block)
        for (size_t k = 0; k < block; ++k)
            to[i + k] = uint8_t(uint16_t(a[i + k] * keep + b[i + k] * weight + 128) >> 8);
    for (; i < bytes; ++i) to[i] = blend(a[i], b[i], weight);
}
} // namespace

void SharpScaler::scale(const uint8_t* rgb, uint8_t* out) {
    const size_t outRowBytes = size_t(outWidth_) * 3;
    // Across first, once per source row: every output row is made of these.
    for (int y = 0; y < height_; ++y) {
        const uint8_t* from = rgb + size_t(y) * size_t(width_) * 3;
        uint8_t* to = widened_.data() + size_t(y) * outRowBytes;
        for (const Tap& t : columns_) {
            const uint8_t* a = from + size_t(t.first) * 3;
            const uint8_t* b = from + size_t(t.second) * 3;
            if (t.weight == 0) std::memcpy(to, a, 3);
            else
                for (int k = 0; k < 3; ++k) to[k] = blend(a[k], b[k], t.weight);
            to += 3;
        }
    }
    for (int y = 0; y < outHeight_; ++y) {
        const Tap& t = rows_[size_t(y)];
        const uint8_t* a = widened_.data() + size_t(t.first) * outRowBytes;
        const uint8_t* b = widened_.data() + size_t(t.second) * outRowBytes;
        uint8_t* to = out + size_t(y) * outRowBytes;
        if (t.weight == 0) std::memcpy(to, a, outRowBytes);
        else blendRow(a, b, uint16_t(t.weight), to, outRowBytes);
    }
}

void sharpScale(const uint8_t* rgb, int width, int height, uint8_t* out, int outWidth, int outHeight) {
    SharpScaler(width, height, outWidth, outHeight).scale(rgb, out);
}

} // namespace host
