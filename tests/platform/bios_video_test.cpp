// BIOS text services on INT 10h: scrolling a window up, writing a
// character and attribute some number of times, and the teletype's scroll
// at the bottom row.
#include <gtest/gtest.h>
#include <cstdint>
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/memory.h"
#include "support/vpc_fixture.h"

namespace {

class BiosText : public VpcTest {
protected:
    static uint8_t* text() { return pc::seg(pc::textSegment); }
    static uint8_t charAt(int row, int column) { return text()[(row * 80 + column) * 2]; }
    static uint8_t attrAt(int row, int column) { return text()[(row * 80 + column) * 2 + 1]; }
    static void video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        pc::cpu.setAx(ax);
        pc::cpu.setBx(bx);
        pc::cpu.setCx(cx);
        pc::cpu.setDx(dx);
        pc::interrupt(0x10);
    }
    static void cursorTo(int row, int column) { video(0x0200, 0, 0, uint16_t(row << 8 | column)); }
    // Every cell different: the row's letter in the column's attribute.
    static uint8_t patternChar(int row, int) { return uint8_t('A' + row); }
    static uint8_t patternAttr(int, int column) { return uint8_t(0x10 + column); }
    static void fillPattern() {
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                text()[(r * 80 + c) * 2] = patternChar(r, c);
                text()[(r * 80 + c) * 2 + 1] = patternAttr(r, c);
            }
    }
    void SetUp() override {
        VpcTest::SetUp();
        video(0x0003);
        fillPattern();
    }
};

TEST_F(BiosText, ScrollUpMovesOnlyTheWindowAndBlanksItsFoot) {
    struct Case {
        uint8_t lines, top, left, bottom, right;
        int moved;  // lines each row moves up; 0: the window is cleared
        int clippedBottom, clippedRight;
    } cases[] = {
        {2, 5, 10, 10, 20, 2, 10, 20},
        {1, 0, 0, 24, 79, 1, 24, 79},
        {0, 5, 10, 10, 20, 0, 10, 20},   // 0 lines: the whole window cleared
        {6, 5, 10, 10, 20, 0, 10, 20},   // as many lines as rows: cleared
        {9, 5, 10, 10, 20, 0, 10, 20},   // more: cleared too
        {1, 20, 70, 30, 90, 1, 24, 79},  // a window past the screen is cut at its edge
        {3, 7, 7, 7, 7, 0, 7, 7},        // one cell
    };
    for (const Case& c : cases) {
        fillPattern();
        video(uint16_t(0x0600 | c.lines), 0x1F00, uint16_t(c.top << 8 | c.left), uint16_t(c.bottom << 8 | c.right));
        for (int r = 0; r < 25; ++r)
            for (int col = 0; col < 80; ++col) {
                bool inside = r >= c.top && r <= c.clippedBottom && col >= c.left && col <= c.clippedRight;
                bool blank = inside && (c.moved == 0 || r + c.moved > c.clippedBottom);
                int from = inside && !blank ? r + c.moved : r;
                uint8_t wantChar = blank ? ' ' : patternChar(from, col);
                uint8_t wantAttr = blank ? 0x1F : patternAttr(from, col);
                ASSERT_EQ(charAt(r, col), wantChar) << int(c.lines) << " lines, row " << r << " column " << col;
                ASSERT_EQ(attrAt(r, col), wantAttr) << int(c.lines) << " lines, row " << r << " column " << col;
            }
    }
}

TEST_F(BiosText, ScrollByTwoSpotValues) {
    video(0x0602, 0x1F00, 0x050A, 0x0A14);  // rows 5..10, columns 10..20, two lines
    EXPECT_EQ(charAt(5, 10), 'H');          // row 7's letter
    EXPECT_EQ(charAt(8, 20), 'K');          // row 10's
    EXPECT_EQ(charAt(9, 15), ' ');
    EXPECT_EQ(attrAt(10, 10), 0x1F);
    EXPECT_EQ(charAt(5, 9), 'F');           // just outside: untouched
    EXPECT_EQ(charAt(11, 15), 'L');
}

TEST_F(BiosText, WriteCharacterAndAttributeCountsAndStopsAtTheScreenEnd) {
    struct Case {
        uint8_t function;
        int row, column;
        uint16_t count;
        int written;
    } cases[] = {
        {0x09, 3, 75, 3, 3},
        {0x09, 3, 75, 10, 10},   // on into the next row
        {0x0A, 3, 75, 10, 10},   // character only
        {0x09, 24, 78, 5, 2},    // the screen ends after two cells
        {0x0A, 24, 79, 0xFFFF, 1},
        {0x09, 12, 0, 0, 0},
    };
    for (const Case& c : cases) {
        fillPattern();
        uint8_t* beyond = text() + 4000;  // the next page of text memory
        for (int i = 0; i < 16; ++i) beyond[i] = 0xA5;
        cursorTo(c.row, c.column);
        video(uint16_t(c.function << 8 | '*'), 0x004E, c.count);
        int start = c.row * 80 + c.column;
        for (int cell = 0; cell < 2000; ++cell) {
            int r = cell / 80, col = cell % 80;
            bool hit = cell >= start && cell < start + c.written;
            ASSERT_EQ(charAt(r, col), hit ? '*' : patternChar(r, col)) << std::hex << int(c.function) << " cell " << std::dec << cell;
            ASSERT_EQ(attrAt(r, col), hit && c.function == 0x09 ? 0x4E : patternAttr(r, col))
                << std::hex << int(c.function) << " cell " << std::dec << cell;
        }
        for (int i = 0; i < 16; ++i) EXPECT_EQ(beyond[i], 0xA5) << i;
        EXPECT_EQ(pc::textCursor().row, c.row);  // these functions leave the cursor
        EXPECT_EQ(pc::textCursor().column, c.column);
    }
}

TEST_F(BiosText, TeletypeAtTheBottomRowScrollsTheScreen) {
    for (int col = 0; col < 80; ++col) text()[(24 * 80 + col) * 2 + 1] = 0x1E;
    cursorTo(24, 79);
    video(0x0E00 | 'Z');  // the last cell, then the line is full
    EXPECT_EQ(pc::textCursor().row, 24);
    EXPECT_EQ(pc::textCursor().column, 0);
    EXPECT_EQ(charAt(23, 79), 'Z');  // written, then moved up with its row
    EXPECT_EQ(charAt(23, 0), 'Y');
    EXPECT_EQ(charAt(0, 0), 'B');
    for (int col = 0; col < 80; ++col) {
        ASSERT_EQ(charAt(24, col), ' ') << col;
        ASSERT_EQ(attrAt(24, col), 0x1E) << col;  // the bottom row's colours stay
    }
    video(0x0E00 | '\n');  // a line feed on the bottom row scrolls again
    EXPECT_EQ(charAt(22, 79), 'Z');
    EXPECT_EQ(charAt(0, 0), 'C');
    EXPECT_EQ(pc::textCursor().row, 24);
    // Above the bottom row, a line feed only moves the cursor.
    cursorTo(10, 5);
    video(0x0E00 | '\n');
    EXPECT_EQ(charAt(0, 0), 'C');
    EXPECT_EQ(pc::textCursor().row, 11);
    EXPECT_EQ(pc::textCursor().column, 5);
}

} // namespace
