// The golden images' PNGs without libpng, for builds that have none (the
// tests compiled to WebAssembly): 8-bit greyscale or palette images only,
// which is all the goldens are. Reading takes any compression and filter;
// writing stores the rows uncompressed, which every PNG reader takes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pnglite {

// The zlib stream's bytes unpacked; false with a reason on a damaged stream.
bool inflateZlib(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error);

// The image's indices (or grey levels), row by row; false with a reason
// for a damaged file or one of another kind.
bool decode(const std::vector<uint8_t>& file, int& width, int& height, std::vector<uint8_t>& pixels,
            std::string& error);

// An 8-bit image: palette (256 x RGB, 8-bit levels) or, without one, greyscale.
std::vector<uint8_t> encode(int width, int height, const uint8_t* pixels, const uint8_t* palette8 = nullptr);

} // namespace pnglite
