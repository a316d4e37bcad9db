// The text pager: the bitmap font with its glyph renderer, and the
// invitation document shown eleven lines a page in the upper half.
#pragma once
#include <cstddef>
#include <cstdint>
#include "pager/glyph_map.h"
#include "pager/pascal_string.h"
#include "platform/memory.h"

inline constexpr uint8_t defaultTextColour = 40;
inline constexpr uint16_t linesPerPage = 11;
inline constexpr uint16_t lastPageIndex = 38;

extern uint8_t glyphCells[glyphCount * glyphCellBytes];
extern uint8_t glyphWidths[glyphCount + 1];
extern const uint8_t* documentCursor;
extern pc::FarPtr textTarget;  // surface text is drawn on: the VGA screen

void loadFont(const uint8_t* font);
uint16_t glyphIndex(uint8_t ch);
void drawGlyph(int16_t x, int16_t y, uint8_t ch, uint8_t colour);
void drawTextLine(int16_t x, int16_t y, const PString& line);

// The document shown; the embedded invitation unless a test gives another.
void useDocument(const uint8_t* text, size_t size);
PString readLine();
void skipLine();
// The upper half restored from backdropBuffer, the page's eleven lines
// drawn, and every key still waiting thrown away.
void showPage(uint16_t page);
// Every value of the pager back to zero, as at program start.
void resetPagerState();
