/*
 * Draws text from a bitmap font into a surface 320 bytes wide. loadFont has to fill the cell and
 * width tables first; drawTextLine then walks a line, takes a byte 01h as a colour change, and
 * hands other bytes to drawGlyph, moving the pen by the widths.
 */
#include <cstring>
#include "pager/pager.h"

pc::FarPtr textTarget;
uint8_t glyphCells[glyphCount * glyphCellBytes];
uint8_t glyphWidths[glyphCount + 1];

void loadFont(const uint8_t* font) {
    std::memcpy(glyphCells, font, sizeof glyphCells);
    std::memcpy(glyphWidths + 1, font + sizeof glyphCells, glyphCount);
    // Widths are indexed by 1-based glyph number, so a character without a glyph (0) leaves the
    // pen where it is.
    glyphWidths[0] = 0;
    glyphWidths[spaceGlyph] = spaceAdvance;  // not its stored 0
}

uint16_t glyphIndex(uint8_t ch) { return uint16_t(glyphOf(ch)); }

void drawGlyph(int16_t x, int16_t y, uint8_t ch, uint8_t colour) {
    uint16_t g = glyphIndex(ch);
    if (g == 0) return;
    const uint8_t* source = glyphCells + (g - 1) * glyphCellBytes;
    uint8_t* surface = pc::seg(textTarget.segment);
    uint16_t rowStart = uint16_t(textTarget.offset + uint16_t(y) * 320u + uint16_t(x) + 4);
    for (int row = 0; row < 11; ++row, source += 8, rowStart = uint16_t(rowStart + 320)) {
        for (int col = 0; col < 8; ++col) {
            uint8_t cell = source[col];
            if (cell == 0x01) break;  // ends this row
            if (cell != 0x00) surface[uint16_t(rowStart + col)] = colour;
        }
    }
}

void drawTextLine(int16_t x, int16_t y, const PString& line) {
    PString copy = line;
    if (copy.length() < 255) copy.append(0x01);  // the guard
    uint8_t colour = defaultTextColour;
    int i = 1;
    int16_t pen = x;
    // Stops before the last byte, normally the guard: "AB" has length 3 here, so only positions 1
    // and 2 are drawn.
    while (i < copy.length()) {
        uint8_t ch = copy.bytes[i];
        if (ch == 0x01) {
            colour = copy.bytes[i + 1];
            i += 2;
        } else {
            drawGlyph(pen, y, ch, colour);
            pen = int16_t(pen + glyphWidths[glyphIndex(ch)]);
            ++i;
        }
    }
}
