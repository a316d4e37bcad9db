// Programming the DMA controllers and a Sound Blaster 16 at 220h the way a
// DOS sound driver does, for the card tests.
#pragma once
#include <cstdint>
#include "platform/ports.h"

namespace sb {

inline constexpr uint16_t base = 0x220;

// A playback transfer of `bytes` from a linear address on channel 0-7.
inline void programDma(int channel, uint32_t address, uint32_t bytes, bool autoInit) {
    static constexpr uint8_t pagePorts[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
    bool words = channel >= 4;
    int n = channel & 3;
    uint16_t mask = words ? 0xD4 : 0x0A, mode = words ? 0xD6 : 0x0B, flip = words ? 0xD8 : 0x0C;
    uint16_t addressPort = uint16_t(words ? 0xC0 + n * 4 : n * 2);
    uint16_t countPort = uint16_t(words ? addressPort + 2 : addressPort + 1);
    uint16_t start = uint16_t(words ? (address >> 1) & 0xFFFF : address & 0xFFFF);
    uint16_t count = uint16_t((words ? bytes / 2 : bytes) - 1);
    pc::out8(mask, uint8_t(4 | n));
    pc::out8(mode, uint8_t(0x08 | (autoInit ? 0x10 : 0) | n));
    pc::out8(flip, 0);
    pc::out8(addressPort, uint8_t(start));
    pc::out8(addressPort, uint8_t(start >> 8));
    pc::out8(countPort, uint8_t(count));
    pc::out8(countPort, uint8_t(count >> 8));
    pc::out8(pagePorts[channel], uint8_t(address >> 16));
    pc::out8(mask, uint8_t(n));
}
inline void programDma8(int channel, uint32_t address, uint32_t bytes, bool autoInit) {
    programDma(channel, address, bytes, autoInit);
}

inline void dsp(uint8_t v) { pc::out8(base + 0xC, v); }
inline uint8_t readDsp() { return pc::in8(base + 0xA); }
// True when the DSP answered the reset with AAh.
inline bool resetDsp() {
    pc::out8(base + 0x6, 1);
    pc::out8(base + 0x6, 0);
    return (pc::in8(base + 0xE) & 0x80) && readDsp() == 0xAA;
}
inline uint8_t mixer(uint8_t index) {
    pc::out8(base + 0x4, index);
    return pc::in8(base + 0x5);
}
inline void setMixer(uint8_t index, uint8_t v) {
    pc::out8(base + 0x4, index);
    pc::out8(base + 0x5, v);
}

} // namespace sb
