// VGA DAC.
//   3C8h  write index     3C7h  read index
//   3C9h  data: red, then green, then blue, 6 bits each; the index
//         advances after blue
#include <array>
#include "platform/devices.h"
#include "platform/ports.h"

namespace pc {

namespace {
std::array<uint8_t, 768> palette{};
uint8_t writeIndex = 0, writeComponent = 0;
uint8_t readIndex = 0, readComponent = 0;

void setWriteIndex(uint16_t, uint8_t v) {
    writeIndex = v;
    writeComponent = 0;
}
void setReadIndex(uint16_t, uint8_t v) {
    readIndex = v;
    readComponent = 0;
}
void writeData(uint16_t, uint8_t v) {
    palette[writeIndex * 3u + writeComponent] = v & 63;
    if (++writeComponent == 3) {
        writeComponent = 0;
        ++writeIndex;
    }
}
uint8_t readData(uint16_t) {
    uint8_t v = palette[readIndex * 3u + readComponent];
    if (++readComponent == 3) {
        readComponent = 0;
        ++readIndex;
    }
    return v;
}
uint8_t readWriteIndex(uint16_t) { return writeIndex; }
} // namespace

void dacReset() {
    palette.fill(0);
    writeIndex = writeComponent = readIndex = readComponent = 0;
    registerPort(0x3C8, readWriteIndex, setWriteIndex);
    registerPort(0x3C7, nullptr, setReadIndex);
    registerPort(0x3C9, readData, writeData);
}

const uint8_t* dacPalette() { return palette.data(); }

// The VGA BIOS's default 256 colours: the 16 text colours, 16 greys, a
// ring of 24 hues at three saturations and three intensities, 8 blacks.
void dacLoadDefault() {
    static constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    int i = 0;
    for (auto& c : textColours) {
        for (int k = 0; k < 3; ++k) palette[i * 3 + k] = c[k];
        ++i;
    }
    for (uint8_t g : greys) {
        palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = g;
        ++i;
    }
    static constexpr uint8_t highs[3] = {63, 28, 16};
    static constexpr uint8_t lows[3][3] = {{0, 31, 45}, {0, 14, 20}, {0, 8, 11}};
    for (int intensity = 0; intensity < 3; ++intensity)
        for (int saturation = 0; saturation < 3; ++saturation) {
            int hi = highs[intensity], lo = lows[intensity][saturation];
            // Six segments of four steps: blue, magenta, red, yellow, green, cyan.
            for (int h = 0; h < 24; ++h) {
                int t = h % 4;
                uint8_t up = uint8_t(lo + (hi - lo) * t / 4), down = uint8_t(hi - (hi - lo) * t / 4);
                uint8_t h8 = uint8_t(hi), l8 = uint8_t(lo);
                static constexpr int order[6][3] = {{0, 1, 2}, {2, 1, 3}, {2, 0, 1}, {3, 2, 1}, {1, 2, 0}, {1, 3, 2}};
                const uint8_t values[4] = {up, l8, h8, down};
                for (int k = 0; k < 3; ++k) palette[i * 3 + k] = values[order[h / 4][k]];
                ++i;
            }
        }
    while (i < 256) {
        palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = 0;
        ++i;
    }
}

} // namespace pc
