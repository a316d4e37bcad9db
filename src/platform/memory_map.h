// Where everything sits in the virtual PC's first megabyte, in one place.
// Linear address = segment * 16 + offset.
//   0000:0000 interrupt vectors          0040:0000 BIOS data
//   0070:0000 DOS code                   0100:0000 DOS environment (to 0400h)
//   0400:0000 expanded memory manager    07F0:0000 the program's PSP
//   0800:0000 program code               1000:0000 program data
//   1200:0000 heap (to A000h)            A000:0000 graphics
//   B800:0000 text memory                E000:0000 expanded memory frame
//   F000:0000 BIOS code
#pragma once
#include <cstdint>

namespace pc {

inline constexpr uint16_t biosDataSegment = 0x0040;
inline constexpr uint16_t dosCodeSegment = 0x0070;
inline constexpr uint16_t environmentSegment = 0x0100;
inline constexpr uint32_t environmentBytes = 0x3000;
inline constexpr uint16_t emmSegment = 0x0400;
inline constexpr uint16_t pspSegment = 0x07F0;
inline constexpr uint16_t programCodeSegment = 0x0800;
inline constexpr uint16_t programDataSegment = 0x1000;
inline constexpr uint32_t heapStart = 0x12000;  // linear, just above the program's data
inline constexpr uint32_t heapLimit = 0xA0000;  // linear, where video memory begins
inline constexpr uint16_t graphicsSegment = 0xA000;
inline constexpr uint16_t textSegment = 0xB800;
inline constexpr uint16_t emsFrameSegment = 0xE000;
inline constexpr uint16_t biosCodeSegment = 0xF000;

} // namespace pc
