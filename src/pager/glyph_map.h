// The font's glyph map and cell layout: which character each cell draws,
// what counts as ink, and how far a line's ink reaches. The renderer, the
// font and document generators and their tests all read it from here.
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
inline constexpr int spaceAdvance = 3;    // the space's stored width is 0
inline constexpr int glyphInkOffset = 4;  // a cell is drawn 4 pixels right of the pen

// Not alphabetical at two places: an eight where Q would stand, and Q where Z would.
inline constexpr char glyphMap[68] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP8RSTUVWXYQ.,!:1245369/()7";

// The glyph a character is drawn with: 1..67 from the map (were a
// character there twice, the later place would win), spaceGlyph for the
// space, 0 for a character the font cannot draw.
constexpr int glyphOf(unsigned char c) {
    if (c == ' ') return spaceGlyph;
    const std::size_t at = std::string_view(glyphMap).rfind(static_cast<char>(c));
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// Any byte but 00h draws; the generated font holds only 00h and FFh.
constexpr bool isInk(std::uint8_t cellByte) { return cellByte != 0x00; }

// Rightmost column of glyph's cell (1-based glyph) holding ink, -1 if none.
constexpr int rightmostInk(const std::uint8_t* font, int glyph) {
    const std::uint8_t* cell = font + static_cast<std::size_t>(glyph - 1) * glyphCellBytes;
    int best = -1;
    for (int row = 0; row < glyphRows; ++row)
        for (int column = 0; column < glyphColumns; ++column)
            if (isInk(cell[row * glyphColumns + column]) && column > best) best = column;
    return best;
}

// Advance of the pen after drawing glyph; a character with no glyph moves
// nothing.
constexpr int glyphAdvance(const std::uint8_t* font, int glyph) {
    if (glyph == 0) return 0;
    if (glyph == spaceGlyph) return spaceAdvance;
    return font[fontWidthsAt + static_cast<std::size_t>(glyph - 1)];
}

// Screen column of the rightmost ink a line puts down when drawn with its
// pen at penX, -1 when it draws nothing.
constexpr int inkEdge(const std::uint8_t* font, std::string_view line, int penX) {
    int pen = penX;
    int edge = -1;
    for (char c : line) {
        const int glyph = glyphOf(static_cast<unsigned char>(c));
        if (glyph >= 1 && glyph < spaceGlyph) {
            const int ink = rightmostInk(font, glyph);
            if (ink >= 0 && pen + glyphInkOffset + ink > edge) edge = pen + glyphInkOffset + ink;
        }
        pen += glyphAdvance(font, glyph);
    }
    return edge;
}
