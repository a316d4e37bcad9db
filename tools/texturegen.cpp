// texturegen: draws the highlight texture of the 3D objects.
//
//   texturegen TEXTURE.bin
//
// A 128 x 128 disc around (64, 64) in palette entries 192 (rim) to 255
// (centre), 0 outside. The falloff (1 - t^2)^3 keeps the bright spot small
// and gives the rim a broad dark band, so the highlight reads as a gloss
// rather than a flat shade when it glides over the faces.

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tool_common.h"

namespace {

constexpr int kSize = 128;
constexpr int kCentre = 64;
// Fills the grid: just over 63.5 keeps the rim round on the texels and
// leaves 3,723 of them outside the disc.
constexpr double kRadius = 63.51;
constexpr int kRimIndex = 192;
constexpr int kCentreIndex = 255;
constexpr int kFalloffPower = 3;

}  // namespace

int main(int argc, char** argv) {
    tool::start(argc, 1, "texturegen TEXTURE.bin");

    std::vector<unsigned char> bytes = {kSize & 0xFF, kSize >> 8, kSize & 0xFF, kSize >> 8};
    std::array<bool, 256> used{};
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double distance = std::hypot(x - kCentre, y - kCentre);
            int index = 0;
            if (distance < kRadius) {
                const double t = distance / kRadius;
                const double brightness = std::pow(1.0 - t * t, kFalloffPower);
                index = kRimIndex + static_cast<int>(std::lround(brightness * (kCentreIndex - kRimIndex)));
                used[static_cast<std::size_t>(index)] = true;
            }
            bytes.push_back(static_cast<unsigned char>(index));
        }
    }

    // A falloff too steep for the grid would skip shades of the ramp.
    for (int index = kRimIndex; index <= kCentreIndex; ++index) {
        if (!used[static_cast<std::size_t>(index)]) {
            tool::fail("the falloff never reaches entry " + std::to_string(index));
        }
    }

    tool::writeFile(argv[1], bytes);
    return 0;
}
