// Real-mode memory of the virtual PC: 1 MiB plus the 64 KiB above it that a
// segment near FFFFh still reaches. Linear address = segment * 16 + offset;
// what sits where is in memory_map.h.
#pragma once
#include <cstdint>
#include <cstring>
#include "platform/memory_map.h"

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

} // namespace pc
