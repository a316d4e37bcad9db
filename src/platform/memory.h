// Real-mode memory of the virtual PC: 1 MiB plus the 64 KiB above it that a
// segment near FFFFh still reaches. Linear address = segment * 16 + offset.
//   0000:0000 interrupt vectors          0040:0000 BIOS data
//   0070:0000 DOS code                   0100:0000 DOS environment (to 0400h)
//   0400:0000 expanded memory manager    07F0:0000 the program's PSP
//   0800:0000 program code               1000:0000 program data
//   1200:0000 heap (to A000h)            A000:0000 graphics
//   B800:0000 text memory                E000:0000 expanded memory frame
//   F000:0000 BIOS code
#pragma once
#include <cstdint>
#include <cstring>

namespace pc {

struct FarPtr {
    uint16_t offset = 0;
    uint16_t segment = 0;
    friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

inline constexpr uint32_t memorySize = 0x110000;
extern uint8_t memory[memorySize];

constexpr uint32_t linear(FarPtr p) { return uint32_t(p.segment) * 16 + p.offset; }
// The normalised form of a linear address: offset 0..15.
constexpr FarPtr normalise(uint32_t address) { return {uint16_t(address & 15), uint16_t(address >> 4)}; }

inline uint8_t* at(FarPtr p) { return memory + linear(p); }
// A block addressed by its segment alone starts at offset 0 of it.
inline uint8_t* seg(uint16_t segment) { return memory + uint32_t(segment) * 16; }

inline uint8_t peek8(uint32_t address) { return memory[address]; }
inline uint16_t peek16(uint32_t address) { return uint16_t(memory[address] | memory[address + 1] << 8); }
inline void poke8(uint32_t address, uint8_t v) { memory[address] = v; }
inline void poke16(uint32_t address, uint16_t v) {
    memory[address] = uint8_t(v);
    memory[address + 1] = uint8_t(v >> 8);
}
inline FarPtr peekFar(uint32_t address) { return {peek16(address), peek16(address + 2)}; }
inline void pokeFar(uint32_t address, FarPtr p) {
    poke16(address, p.offset);
    poke16(address + 2, p.segment);
}

inline constexpr uint16_t graphicsSegment = 0xA000;
inline constexpr uint16_t textSegment = 0xB800;
inline constexpr uint16_t biosDataSegment = 0x0040;
inline constexpr uint16_t environmentSegment = 0x0100;
inline constexpr uint32_t environmentBytes = 0x3000;
inline constexpr uint16_t emmSegment = 0x0400;
inline constexpr uint16_t pspSegment = 0x07F0;
inline constexpr uint16_t emsFrameSegment = 0xE000;

} // namespace pc
