// The built font block keeps the layout rules the glyph renderer and the
// document's line widths rely on.
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "data/embedded.h"
#include "pager/glyph_map.h"

namespace {

// Checks the embedded font as a run of glyph cells followed by one width byte per glyph. Each cell
// is scanned for its first and last inked row, and these are compared with the rows its character
// should reach, while the width byte limits the inked columns. Characters absent from both height
// lists have no exact top row demanded of them.
constexpr std::string_view reachRowZero = "ABCDEFGHIJKLMNOPQRSTUVWXYbdfhkl123456789";
constexpr std::string_view xHeightLetters = "acegmnopqrsuvwxyz";
constexpr std::string_view descenders = "gjpqy,()";

// Glyphs count from 0 here, whereas the failure messages count from 1.
bool ink(int glyph, int row, int column) {
    return isInk(fontData[glyph * glyphCellBytes + row * glyphColumns + column]);
}

// First and last row with ink, -1 when the cell is empty.
std::pair<int, int> inkRows(int glyph) {
    // The top is set once, at the first ink met; the bottom moves down with each later inked row.
    int top = -1, bottom = -1;
    for (int row = 0; row < 11; ++row)
        for (int column = 0; column < 8; ++column)
            if (ink(glyph, row, column)) {
                if (top < 0) top = row;
                bottom = row;
            }
    return {top, bottom};
}

TEST(FontData, HasCellsThenWidthsOfOnlyEmptyAndInkBytes) {
    ASSERT_EQ(fontData_size, 6052u);
    for (std::size_t i = 0; i < fontWidthsAt; ++i)
        ASSERT_TRUE(fontData[i] == 0x00 || fontData[i] == 0xFF) << "byte " << i;
}

TEST(FontData, EveryGlyphKeepsItsLayout) {
    ASSERT_EQ(fontData_size, 6052u);
    for (int g = 0; g < glyphCount; ++g) {
        // The space is the last glyph and is named here without a lookup in glyphMap.
        const bool space = g == glyphCount - 1;
        const char ch = space ? ' ' : glyphMap[static_cast<std::size_t>(g)];
        SCOPED_TRACE(testing::Message() << "glyph " << g + 1 << " '" << ch << "'");
        const int width = fontData[fontWidthsAt + static_cast<std::size_t>(g)];
        const auto [top, bottom] = inkRows(g);
        if (space) {
            EXPECT_EQ(width, 0);
            EXPECT_EQ(top, -1) << "the space is empty";
            continue;
        }
        EXPECT_GE(width, 2);
        EXPECT_LE(width, 8);
        for (int row = 0; row < 11; ++row) {
            EXPECT_FALSE(ink(g, row, 0)) << "ink in column 0, row " << row;
            // The width counts the empty column 0: a width of 5 allows ink in columns 1 to 4 and
            // none in 5 to 7.
            for (int column = width; column < 8; ++column)
                EXPECT_FALSE(ink(g, row, column)) << "ink beyond the width at row " << row << ", column " << column;
        }
        ASSERT_GE(top, 0) << "empty cell";
        if (reachRowZero.find(ch) != std::string_view::npos) {
            EXPECT_EQ(top, 0);
        }
        if (xHeightLetters.find(ch) != std::string_view::npos) {
            EXPECT_EQ(top, 3) << "x-height";
        }
        if (descenders.find(ch) != std::string_view::npos) {
            // The base line is row 7, so a descender must reach at least one row below it.
            EXPECT_GE(bottom, 8);
        } else {
            EXPECT_EQ(bottom, 7) << "sits on the base line";
        }
    }
}

} // namespace
