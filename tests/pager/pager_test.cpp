// The glyph renderer and the pages of the document.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "data/embedded.h"
#include "pager/pager.h"
#include "platform/bios.h"
#include "backdrop/backdrop.h"
#include "pager/pager.h"
#include "render3d/render_state.h"
#include "shell/shell_state.h"
#include "support/vpc_fixture.h"

namespace {

// A surface of our own, so every written pixel shows against zero.
class GlyphTest : public VpcTest {
protected:
    uint8_t* surface = nullptr;
    void SetUp() override {
        VpcTest::SetUp();
        loadFont(fontData);
        textTarget = {0, 0x3000};
        surface = pc::seg(0x3000);
    }
    int inked(uint8_t colour) const {
        int n = 0;
        for (int i = 0; i < 65536; ++i) n += surface[i] == colour;
        return n;
    }
    void clear() { std::memset(surface, 0, 65536); }
    // The columns a line's ink reaches on row band 0..10.
    std::pair<int, int> inkColumns() const {
        int lo = 320, hi = -1;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 320; ++x)
                if (surface[y * 320 + x]) lo = std::min(lo, x), hi = std::max(hi, x);
        return {lo, hi};
    }
};

TEST(GlyphIndex, MapsTheWholeTableAndNothingElse) {
    for (int k = 1; k <= 67; ++k) EXPECT_EQ(glyphIndex(uint8_t(glyphMap[k - 1])), k) << glyphMap[k - 1];
    EXPECT_EQ(glyphIndex('8'), 43);
    EXPECT_EQ(glyphIndex('Q'), 52);
    EXPECT_EQ(glyphIndex(' '), 68);
    int mapped = 0;
    for (int ch = 0; ch < 256; ++ch) mapped += glyphIndex(uint8_t(ch)) != 0;
    EXPECT_EQ(mapped, 68);
    for (int ch : {'Z', '0', '-', '*', '\'', '"', '+', '=', '_', '\x01'}) EXPECT_EQ(glyphIndex(uint8_t(ch)), 0) << ch;
}

TEST_F(GlyphTest, LoadFontTakesTheWidthsAndGivesTheSpaceThree) {
    EXPECT_EQ(glyphWidths[0], 0);
    EXPECT_EQ(glyphWidths[68], 3);
    EXPECT_EQ(glyphWidths[1], fontData[5984]);
    EXPECT_EQ(std::memcmp(glyphCells, fontData, 5984), 0);
}

TEST_F(GlyphTest, GlyphLandsFourPixelsRightOfItsX) {
    drawGlyph(56, 0, 'L', 9);  // capitals start in row 0, the stem in column 1
    auto [lo, hi] = inkColumns();
    EXPECT_GE(lo, 61);
    EXPECT_LT(hi, 60 + 8);
    bool rowZero = false;
    for (int x = 60; x < 68; ++x) rowZero |= surface[x] == 9;
    EXPECT_TRUE(rowZero);
}

TEST_F(GlyphTest, RowEndByteStopsOnlyThatRow) {
    uint8_t* cell = glyphCells + (glyphIndex('a') - 1) * glyphCellBytes;
    std::memset(cell, 0xFF, glyphCellBytes);
    cell[0] = 0x01;        // row 0 ends at once
    cell[8 + 3] = 0x01;    // row 1 after three pixels
    drawGlyph(0, 0, 'a', 5);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(surface[4 + x], 0) << x;
    for (int x = 0; x < 8; ++x) EXPECT_EQ(surface[320 + 4 + x], x < 3 ? 5 : 0) << x;
    EXPECT_EQ(surface[2 * 320 + 4 + 7], 5);
}

// Lines that must draw the same pixels as each other.
TEST_F(GlyphTest, LinesThatDrawTheSame) {
    PString bareEscape = PString::from("ab");
    bareEscape.append(0x01);  // at the end: takes the guard byte as its colour
    struct Case {
        const char* what;
        int16_t x;
        PString line;
        int16_t sameX;
        PString sameLine;
    } cases[] = {
        {"characters without a glyph take no space", 0, PString::from("aZ0-*b"), 0, PString::from("ab")},
        {"six spaces move the pen 18 pixels", 0, PString::from("      a"), 18, PString::from("a")},
        {"spaces alone draw nothing", 0, PString::from("      "), 0, PString()},
        {"a bare escape at the end", 0, bareEscape, 0, PString::from("ab")},
    };
    for (const Case& c : cases) {
        clear();
        drawTextLine(c.x, 0, c.line);
        std::vector<uint8_t> drawn(surface, surface + 65536);
        clear();
        drawTextLine(c.sameX, 0, c.sameLine);
        EXPECT_EQ(drawn, std::vector<uint8_t>(surface, surface + 65536)) << c.what;
        EXPECT_EQ(inked(0x01), 0) << c.what;
    }
    clear();
    drawTextLine(0, 0, PString::from("      "));
    drawTextLine(0, 20, PString());
    EXPECT_EQ(inked(defaultTextColour), 0);
}

TEST_F(GlyphTest, ColourEscapeLastsToTheEndOfTheLine) {
    PString line = PString::from("ab");
    line.append(0x01);
    line.append(77);
    line.append('c');
    drawTextLine(0, 0, line);
    auto [lo, hi] = inkColumns();
    // a and b in the default colour, c in 77 and right of them.
    int firstEscaped = 320;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 320; ++x) {
            uint8_t v = surface[y * 320 + x];
            EXPECT_TRUE(v == 0 || v == defaultTextColour || v == 77);
            if (v == 77) firstEscaped = std::min(firstEscaped, x);
        }
    EXPECT_GT(firstEscaped, lo);
    EXPECT_GT(inked(77), 0);
    // The next line starts in colour 40 again.
    clear();
    drawTextLine(0, 0, PString::from("c"));
    EXPECT_EQ(inked(77), 0);
    EXPECT_GT(inked(defaultTextColour), 0);
    (void)hi;
}

TEST_F(GlyphTest, FullLineDrawsAtMostItsFirst254Bytes) {
    // 254 spaces, then a visible last byte that no guard can follow.
    PString line = PString::from(std::string(254, ' ') + "i");
    ASSERT_EQ(line.length(), 255);
    drawTextLine(0, 0, line);
    EXPECT_EQ(inked(defaultTextColour), 0);
    PString shorter = PString::from(std::string(253, ' ') + "i");
    drawTextLine(-762, 0, shorter);  // the same pen position for the i: 253 x 3
    EXPECT_GT(inked(defaultTextColour), 0);
}

// Lines named by number: "L<n>" for line n, so each page's text shows which lines it drew.
class PagerTest : public VpcTest {
protected:
    std::string document;
    void SetUp() override {
        VpcTest::SetUp();
        loadFont(fontData);
        textTarget = {0, pc::graphicsSegment};
        backdropBuffer = 0x3000;
        std::memset(pc::seg(backdropBuffer), 2, 64000);
        for (int n = 1; n <= 431; ++n) document += "L" + std::to_string(n) + "\r\n";
        useDocument(reinterpret_cast<const uint8_t*>(document.data()), document.size());
    }
    void TearDown() override { useDocument(documentText, documentText_size); }
    std::vector<std::string> pageLines() {
        documentCursor = reinterpret_cast<const uint8_t*>(document.data());
        for (uint32_t n = 0; n < pageIndex * 11u; ++n) skipLine();
        std::vector<std::string> lines;
        for (int r = 0; r < 11; ++r) {
            PString s = readLine();
            lines.emplace_back(reinterpret_cast<const char*>(s.bytes + 1), s.length());
        }
        return lines;
    }
};

TEST_F(PagerTest, LastPageShowsLines419To429) {
    pageIndex = 38;
    std::vector<std::string> lines = pageLines();
    EXPECT_EQ(lines.front(), "L419");
    EXPECT_EQ(lines.back(), "L429");
}

TEST_F(PagerTest, ShowPageRestoresTheUpperHalfAndDiscardsKeys) {
    uint8_t* screen = pc::seg(pc::graphicsSegment);
    std::memset(screen, 9, 64000);
    pc::keyboardPush(0x50, 0);
    pc::keyboardPush(0x01, 0x1B);
    showPage(0);
    EXPECT_TRUE(pc::keyboardEmpty());
    int text = 0, other = 0;
    for (int i = 0; i < 32000; ++i) {
        text += screen[i] == defaultTextColour;
        other += screen[i] != defaultTextColour && screen[i] != 2;
    }
    EXPECT_GT(text, 0);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(screen[320 * 101], 9);  // below the page: not touched
    for (int x = 0; x < 60; ++x) EXPECT_EQ(screen[x], 2);  // text starts at column 60
}

TEST_F(PagerTest, LinesAreReadUpToTheirCrAndTheByteAfterItIsSkipped) {
    std::string odd = std::string(300, 'x') + "\r\n" + "a\nb\rXc\r\n";
    useDocument(reinterpret_cast<const uint8_t*>(odd.data()), odd.size());
    documentCursor = reinterpret_cast<const uint8_t*>(odd.data());
    PString longLine = readLine();
    EXPECT_EQ(longLine.length(), 255);  // the rest was read and dropped
    PString withLf = readLine();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(withLf.bytes + 1), withLf.length()), "a\nb");
    PString afterSkipped = readLine();  // the X after the CR went with it
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(afterSkipped.bytes + 1), afterSkipped.length()), "c");
    // Past the end the reader stops instead of running on.
    EXPECT_EQ(readLine().length(), 0);
}

} // namespace
