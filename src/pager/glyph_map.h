// The font's glyph map and cell layout: which character each cell draws.
// The renderer, the font and document generators and their tests all read
// it from here.
//
// Font block: glyphCount cells of glyphRows x glyphColumns bytes, then
// glyphCount advance widths. Cell k (1-based) draws glyphMap[k - 1]; the
// last cell is the space.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr int glyphCount = 68;
inline constexpr int glyphRows = 11;
inline constexpr int glyphColumns = 8;
inline constexpr int glyphCellBytes = glyphRows * glyphColumns;  // 88
inline constexpr int spaceGlyph = glyphCount;
inline constexpr std::size_t fontBytes = glyphCount * glyphCellBytes + glyphCount;  // 6,052
inline constexpr std::size_t fontWidthsAt = glyphCount * glyphCellBytes;

// Not alphabetical at two places: an eight where Q would stand, and Q where Z would.
inline constexpr char glyphMap[68] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP8RSTUVWXYQ.,!:1245369/()7";

// The glyph a character is drawn with: 1..67 from the map, spaceGlyph for
// the space, 0 for a character the font cannot draw.
constexpr int glyphOf(unsigned char c) {
    if (c == ' ') return spaceGlyph;
    const std::size_t at = std::string_view(glyphMap).find(static_cast<char>(c));
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}
