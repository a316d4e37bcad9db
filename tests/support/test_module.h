// Small ProTracker modules built in memory, for the kit's tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

// A pattern effect written over a cell's own (the note and instrument stay).
struct CellEffect {
    uint8_t pattern = 0, row = 0, channel = 0;
    uint8_t command = 0, parameter = 0;  // Bxx position jump, Dxx pattern break, ...
};

struct ModuleShape {
    std::string signature = "M.K.";
    uint16_t channels = 4;            // pattern width in channels
    std::vector<uint8_t> orders{0};   // song positions
    uint8_t highestOrderEntry = 0;    // entry placed after the song (counts for the pattern total)
    std::vector<uint32_t> sampleBytes{2048};  // per instrument, even
    uint8_t speed = 6;                // Fxx in the first row of pattern 0
    uint8_t restart = 0x7F;           // the header's restart byte
    std::vector<CellEffect> effects{};
};

// Notes on every channel at every fourth row, instrument 1, a square wave
// sample: a module that plays audibly on every channel.
inline std::vector<uint8_t> buildModule(const ModuleShape& shape) {
    std::vector<uint8_t> bytes(1084, 0);
    std::memcpy(bytes.data(), "kit test", 8);
    uint32_t samples = 0;
    for (size_t i = 0; i < 31; ++i) {
        uint8_t* h = bytes.data() + 20 + i * 30;
        uint32_t length = i < shape.sampleBytes.size() ? shape.sampleBytes[i] : 0;
        h[22] = uint8_t(length / 2 >> 8);
        h[23] = uint8_t(length / 2);
        h[25] = 64;  // volume
        h[28] = h[22];  // loop over the whole sample
        h[29] = h[23];
        if (length == 0) h[29] = 1;
        samples += length;
    }
    bytes[950] = uint8_t(shape.orders.size());
    bytes[951] = shape.restart;
    uint8_t highest = shape.highestOrderEntry;
    for (size_t i = 0; i < shape.orders.size(); ++i) {
        bytes[952 + i] = shape.orders[i];
        if (shape.orders[i] > highest) highest = shape.orders[i];
    }
    if (shape.orders.size() < 128) bytes[952 + shape.orders.size()] = shape.highestOrderEntry;
    std::memcpy(bytes.data() + 1080, shape.signature.data(), 4);
    uint32_t patternBytes = 64u * shape.channels * 4;
    for (uint32_t p = 0; p <= highest; ++p) {
        std::vector<uint8_t> pattern(patternBytes, 0);
        for (uint32_t row = 0; row < 64; row += 4)
            for (uint32_t c = 0; c < shape.channels; ++c) {
                uint8_t* cell = pattern.data() + (row * shape.channels + c) * 4;
                uint16_t period = uint16_t(214 + 40 * ((row / 4 + c + p) % 6));
                cell[0] = uint8_t(0x00 | (period >> 8));
                cell[1] = uint8_t(period);
                cell[2] = 0x10;  // instrument 1
            }
        if (p == 0) {
            pattern[3 * 4 + 2] |= 0x0F;  // channel 3, row 0: set speed
            pattern[3 * 4 + 3] = shape.speed;
        }
        for (const CellEffect& e : shape.effects)
            if (e.pattern == p) {
                uint8_t* cell = pattern.data() + (e.row * shape.channels + e.channel) * 4;
                cell[2] = uint8_t((cell[2] & 0xF0) | (e.command & 0x0F));
                cell[3] = e.parameter;
            }
        bytes.insert(bytes.end(), pattern.begin(), pattern.end());
    }
    for (size_t i = 0; i < shape.sampleBytes.size() && i < 31; ++i)
        for (uint32_t k = 0; k < shape.sampleBytes[i]; ++k) bytes.push_back(uint8_t((k / 16) % 2 ? 0x50 : 0xB0));
    (void)samples;
    return bytes;
}

} // namespace testing_support
