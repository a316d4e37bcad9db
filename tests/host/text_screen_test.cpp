// The text screen as the window draws it: the compiled-in code page 437
// font, the ninth column, colours and blink, the BIOS cursor, and a whole
// dialog-like screen against its golden image.
#include "host/common/text_screen.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "platform/cpu.h"
#include "platform/memory.h"
#include "support/golden.h"
#include "support/vpc_fixture.h"

namespace {

using host::BlinkPhase;
using host::TextCursor;

// A glyph from 16 lines of '#' and '.'.
std::array<uint8_t, 16> glyph(const char* const (&lines)[16]) {
    // Zeroing first lets the loops set bits without ever clearing one. Column 0 goes to bit 7, so
    // the line "...#...." becomes 0x80 >> 3 = 0x10.
    std::array<uint8_t, 16> rows{};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            if (lines[y][x] == '#') rows[size_t(y)] |= uint8_t(0x80 >> x);
    return rows;
}

// Parses the embedded font bytes afresh and compares the result with the shared font, then checks
// chosen glyphs row by row, so that both the order of the glyphs and the direction of the bits are
// pinned down.
TEST(TextFont, CompiledInFontIsCodePage437) {
    std::string error;
    auto font = host::parseConsoleFont(textModeFont, textModeFont_size, &error);
    ASSERT_TRUE(font) << error;
    EXPECT_FALSE(font->reordered) << "the console font is not in code page 437 order";
    const auto& glyphs = host::textFont().glyphs;
    EXPECT_EQ(glyphs, font->glyphs);
    ASSERT_EQ(glyphs.size(), 256u);

    // Column 7 of the letter is empty, so reading the bits in mirrored order would shift the shape
    // by one column and fail the comparison.
    const char* const letterA[16] = {"........", "........", "...#....", "..###...", ".##.##..", "##...##.",
                                     "##...##.", "#######.", "##...##.", "##...##.", "##...##.", "##...##.",
                                     "........", "........", "........", "........"};
    // The upper arm runs out through column 7, the bit that the ninth column repeats on screen;
    // that is how it joins the cell to its right.
    const char* const doubleCorner[16] = {"........", "........", "........", "........", "........", "..######",
                                          "..##....", "..##.###", "..##.##.", "..##.##.", "..##.##.", "..##.##.",
                                          "..##.##.", "..##.##.", "..##.##.", "..##.##."};
    // The rows alternate between 0x11 and 0x44, so a glyph shifted by one line would not match.
    const char* const lightShade[16] = {"...#...#", ".#...#..", "...#...#", ".#...#..", "...#...#", ".#...#..",
                                        "...#...#", ".#...#..", "...#...#", ".#...#..", "...#...#", ".#...#..",
                                        "...#...#", ".#...#..", "...#...#", ".#...#.."};
    EXPECT_EQ(glyphs['A'], glyph(letterA));
    EXPECT_EQ(glyphs[0xC9], glyph(doubleCorner));
    EXPECT_EQ(glyphs[0xB0], glyph(lightShade));
    std::array<uint8_t, 16> full;
    full.fill(0xFF);
    EXPECT_EQ(glyphs[0xDB], full);
    // Code 0 has to be as empty as the space, since zeroed text memory holds code 0 in its cells.
    const std::array<uint8_t, 16> blank{};
    EXPECT_EQ(glyphs[' '], blank);
    EXPECT_EQ(glyphs[0], blank);
}

// A PSF2 font of 8 x 16 glyphs; glyph g is filled with the byte g + 1.
std::vector<uint8_t> psf2(const std::vector<std::vector<uint32_t>>& unicode, bool table = true) {
    // Writes the lowest byte first whatever the host's byte order: 0x864AB572 comes out as 72 B5
    // 4A 86.
    auto put32 = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    std::vector<uint8_t> bytes;
    // Eight words make the 32-byte header: magic, version, header size, flags, glyph count, bytes
    // per glyph, height, width. Flag 1 announces the Unicode table. The count is the size of the
    // outer vector, so a glyph without codes still needs an empty entry there.
    for (uint32_t v : {0x864AB572u, 0u, 32u, table ? 1u : 0u, uint32_t(unicode.size()), 16u, 16u, 8u}) put32(bytes, v);
    // Adding one tells glyph 0 from a blank, which is all zeros. With 256 glyphs the last one
    // wraps round to 0.
    for (size_t g = 0; g < unicode.size(); ++g) bytes.insert(bytes.end(), 16, uint8_t(g + 1));
    if (table)
        for (const auto& codes : unicode) {
            for (uint32_t c : codes) {
                // UTF-8 in one, two or three bytes: 0x2588 becomes E2 96 88. Codes must stay below
                // 0x10000, as there is no four-byte form here.
                if (c < 0x80) bytes.push_back(uint8_t(c));
                else if (c < 0x800) bytes.insert(bytes.end(), {uint8_t(0xC0 | c >> 6), uint8_t(0x80 | (c & 0x3F))});
                else
                    bytes.insert(bytes.end(),
                                 {uint8_t(0xE0 | c >> 12), uint8_t(0x80 | (c >> 6 & 0x3F)), uint8_t(0x80 | (c & 0x3F))});
            }
            // The table has no index, so a glyph's entry is found by counting these terminators;
            // one is written even after an empty list. UTF-8 text cannot contain 0xFF, which keeps
            // it unambiguous.
            bytes.push_back(0xFF);
        }
    return bytes;
}

TEST(TextFont, GlyphsOutOfOrderArePlacedByTheUnicodeTable) {
    // Three glyphs: the full block, 'A' (with a sequence to skip), the double corner.
    auto bytes = psf2({{0x2588}, {'A', 0xFE, 'A', 0x301}, {0x2554}});
    std::string error;
    auto font = host::parseConsoleFont(bytes.data(), bytes.size(), &error);
    ASSERT_TRUE(font) << error;
    EXPECT_TRUE(font->reordered);
    // The expected byte is the glyph's place in the file plus one: glyph 0 carries U+2588, which
    // is 0xDB in code page 437, so that slot holds 1.
    EXPECT_EQ(font->glyphs[0xDB][0], 1);
    EXPECT_EQ(font->glyphs['A'][0], 2);
    EXPECT_EQ(font->glyphs[0xC9][0], 3);
    EXPECT_EQ(font->glyphs['B'][0], 0) << "a character the font lacks stays blank";

    // Without a table the glyphs are taken in code page 437 order.
    std::vector<std::vector<uint32_t>> plain(256);
    // The 256 empty entries supply just the glyph count, since no table is written. Glyph 0x41
    // then stays at 0x41, filled with 0x42.
    auto untabled = psf2(plain, false);
    font = host::parseConsoleFont(untabled.data(), untabled.size(), &error);
    ASSERT_TRUE(font) << error;
    EXPECT_FALSE(font->reordered);
    EXPECT_EQ(font->glyphs[0x41][0], 0x42);
}

TEST(TextFont, DamagedFontsAreRefusedWithAReason) {
    // 68 bytes: the 32-byte header, two glyphs of 16, and a table of four bytes (A, FF, B, FF).
    // The cuts below count on this layout: 40 bytes end inside the first glyph, and dropping one
    // byte removes the last terminator.
    auto good = psf2({{'A'}, {'B'}});
    auto withHeight = [&](uint8_t h) {
        auto b = good;
        // Offset 24 is the low byte of the height word. The bytes per glyph stay at 16, so the
        // height field alone is what makes the font wrong.
        b[24] = h;
        return b;
    };
    // A PSF1 header is four bytes: two of magic, the mode, the glyph height. Here a height of 16
    // is followed by a single byte of glyph data.
    std::vector<uint8_t> psf1Short = {0x36, 0x04, 0x00, 0x10, 0x00};
    // No glyph data follows at all, yet the height is the reason expected, so the parser has to
    // report that before the missing glyphs.
    std::vector<uint8_t> psf1Tall = {0x36, 0x04, 0x00, 0x08};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a PSF1 or PSF2 font"},
        {"other magic", {'G', 'I', 'F', '8', '9', 'a'}, "not a PSF1 or PSF2 font"},
        {"8 lines high", withHeight(8), "not 16 lines high"},
        {"PSF1 8 lines high", psf1Tall, "not 16 lines high"},
        {"glyphs cut short", std::vector<uint8_t>(good.begin(), good.begin() + 40), "glyphs cut short"},
        {"PSF1 glyphs cut short", psf1Short, "glyphs cut short"},
        {"table cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), "Unicode table cut short"},
        {"no table, two glyphs", psf2({{}, {}}, false), "fewer than 256 glyphs"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(host::parseConsoleFont(c.bytes.data(), c.bytes.size(), &error)) << c.what;
        // Looks for the reason within the message, so the parser may add details around it without
        // breaking the test.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

// One screen of a single character and attribute everywhere.
struct Screen {
    std::vector<uint8_t> memory = std::vector<uint8_t>(host::textMemoryBytes);
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(host::textScreenWidth) * host::textScreenHeight);
    void fill(uint8_t ch, uint8_t attribute) {
        // Each cell is two bytes, the character at the even offset and its attribute after it. The
        // size must be even, or the last write would run past the end.
        for (size_t i = 0; i < memory.size(); i += 2) memory[i] = ch, memory[i + 1] = attribute;
    }
    // The default cursor has 0x20 in its start line, which hides it, so tests that leave it out
    // see the characters alone.
    void render(TextCursor cursor = {0, 0, 0x20, 0}, BlinkPhase blink = {}) {
        host::renderTextScreen(memory.data(), cursor, blink, pixels.data());
    }
    uint8_t at(int x, int y) const { return pixels[size_t(y) * host::textScreenWidth + size_t(x)]; }
};

TEST(TextScreen, NinthColumnContinuesOnlyTheLineDrawingCharacters) {
    const auto& glyphs = host::textFont().glyphs;
    // 0xBF and 0xE0 lie just outside the range that continues, 0xC0 and 0xDF just inside. 0xB0
    // lights column 7 on every other line and must still leave a gap.
    for (int ch : {0xB0, 0xBF, 0xC0, 0xC4, 0xC9, 0xCD, 0xDB, 0xDF, 0xE0, int('A'), int('_')}) {
        Screen s;
        s.fill(uint8_t(ch), 0x1E);  // yellow on blue
        s.render();
        bool continues = ch >= 0xC0 && ch <= 0xDF;
        for (int y = 0; y < 16; ++y) {
            // Cell (1, 2): its ninth column is x = 2 * 9 + 8.
            uint8_t eighth = s.at(2 * 9 + 7, 16 + y), ninth = s.at(2 * 9 + 8, 16 + y);
            // Bit 0 of the row is the eighth column: 14 where it is set, the background 1 where it
            // is not.
            EXPECT_EQ(eighth, glyphs[size_t(ch)][size_t(y)] & 1 ? 14 : 1) << std::hex << ch << " line " << y;
            EXPECT_EQ(ninth, continues ? eighth : 1) << std::hex << ch << " line " << y;
        }
    }
}

TEST(TextScreen, BiosTextColours) {
    // Levels run from 0 to 63, as the VGA's palette registers take them. Colour 6 breaks the
    // pattern: its green is 21 and not 42, which makes brown of dark yellow.
    const uint8_t expected[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
                                     {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                     {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    const auto& palette = host::textPalette();
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(palette[size_t(i * 3 + k)], expected[i][k]) << "colour " << i;
}

TEST(TextScreen, AttributeGivesForegroundBackgroundAndBlink) {
    // The full block shows the foreground, the space the background.
    struct Case {
        // The low four bits are the foreground, bits 4 to 6 the background, bit 7 blink. 0x9E
        // gives 14 on 1, blinking; in the off phase the block is painted in 1 too.
        uint8_t attribute;
        BlinkPhase blink;
        uint8_t block, space;
    } cases[] = {
        {0x1E, {true, true}, 14, 1},  {0x1E, {true, false}, 14, 1},  // no blink bit: the phase does not matter
        {0x4F, {true, true}, 15, 4},  {0x70, {true, true}, 0, 7},
        {0x9E, {true, true}, 14, 1},  {0x9E, {true, false}, 1, 1},   // bit 7 blinks, not a bright background
        {0xFF, {true, false}, 7, 7},
    };
    for (const Case& c : cases) {
        Screen s;
        s.fill(0xDB, c.attribute);
        // Offset 2 is the character of cell 1; its attribute at offset 3 stays, so both cells
        // differ in shape alone. The samples at x = 3 and x = 12 fall inside cells 0 and 1.
        s.memory[2] = ' ';
        s.render({0, 0, 0x20, 0}, c.blink);
        EXPECT_EQ(s.at(3, 5), c.block) << std::hex << int(c.attribute) << " characters on " << c.blink.charactersOn;
        EXPECT_EQ(s.at(9 + 3, 5), c.space) << std::hex << int(c.attribute) << " characters on " << c.blink.charactersOn;
    }
}

TEST(TextScreen, CursorShapeFromTheBiosScanLines) {
    struct Case {
        uint16_t shape;  // CH start, CL end, as INT 10h function 01h takes them
        // An empty value means that no cursor is drawn. Small shapes meant for 8-line cells are
        // stretched to 16, so 4 to 7 becomes 8 to 15, while 13 to 14 is kept.
        std::optional<host::CursorLines> lines;
    } cases[] = {
        {0x0607, host::CursorLines{13, 14}},  // the BIOS's underline, on the VGA's lines
        {0x0007, host::CursorLines{0, 15}},   // full block
        {0x0407, host::CursorLines{8, 15}},   // lower half
        {0x0001, host::CursorLines{0, 1}},
        {0x0D0E, host::CursorLines{13, 14}},  // already for 16 lines
        {0x000F, host::CursorLines{0, 15}},
        {0x0E1F, host::CursorLines{14, 15}},
        {0x2000, std::nullopt},               // hidden
        {0x2607, std::nullopt},
        {0x0706, std::nullopt},               // start below end
        {0x1011, std::nullopt},               // below the cell
    };
    // The high byte is the start and the low byte the end. Bit 5 of the start hides the cursor
    // whatever the rest says: 0x2607 differs from 0x0607 in nothing else.
    for (const Case& c : cases)
        EXPECT_EQ(host::cursorLines(uint8_t(c.shape >> 8), uint8_t(c.shape)), c.lines) << std::hex << c.shape;
}

TEST(TextScreen, CursorDrawnInTheCellForegroundAndBlinks) {
    Screen s;
    // Spaces light no pixel of their own, so any 14 on the screen must come from the cursor.
    s.fill(' ', 0x1E);
    TextCursor cursor{3, 10, 0x06, 0x07};
    s.render(cursor, {true, true});
    // Runs over nine columns, because the cursor's lines cover the ninth as well. Row 3, column 10
    // starts at x = 90, y = 48.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(s.at(10 * 9 + x, 3 * 16 + y), y == 13 || y == 14 ? 14 : 1) << "x " << x << " line " << y;
    EXPECT_EQ(s.at(11 * 9, 3 * 16 + 13), 1) << "only the cursor's cell";
    s.render(cursor, {false, true});
    EXPECT_EQ(s.at(10 * 9, 3 * 16 + 13), 1) << "the cursor's off phase";
    s.render({3, 10, 0x26, 0x07}, {true, true});
    EXPECT_EQ(s.at(10 * 9, 3 * 16 + 13), 1) << "hidden";
}

TEST(TextScreen, BlinkRates) {
    // Turns seconds into nanoseconds. The times below sit half a frame past a boundary, so
    // rounding cannot tip them into the neighbouring frame.
    auto at = [](double seconds) { return host::blinkPhaseAt(uint64_t(seconds * 1e9)); };
    // At 70 frames a second the cursor changes every 8 frames and the characters every 16, so the
    // pair repeats after 32. 252,000 is 7875 times 32, which brings the last check back to the
    // starting phase.
    EXPECT_EQ(at(0), (BlinkPhase{true, true}));
    EXPECT_EQ(at(7.5 / 70), (BlinkPhase{true, true}));
    EXPECT_EQ(at(8.5 / 70), (BlinkPhase{false, true}));
    EXPECT_EQ(at(16.5 / 70), (BlinkPhase{true, false}));
    EXPECT_EQ(at(24.5 / 70), (BlinkPhase{false, false}));
    EXPECT_EQ(at(32.5 / 70), (BlinkPhase{true, true}));
    EXPECT_EQ(at(3600 + 0.5 / 70), (BlinkPhase{true, true}));  // 252,000 frames later
}

TEST(TextScreen, KeyIgnoresBlinkPhasesThatShowNowhere) {
    Screen s;
    s.fill('x', 0x07);
    TextCursor hidden{5, 5, 0x20, 0x00}, shown{5, 5, 0x06, 0x07};
    auto key = [&](TextCursor c, BlinkPhase b) { return host::textScreenKey(s.memory.data(), c, b); };
    // Nothing blinks here: the cursor is hidden and attribute 0x07 lacks bit 7. Equal keys for
    // equal pictures let a caller recognise a screen that needs no new drawing.
    EXPECT_EQ(key(hidden, {true, true}), key(hidden, {false, false}));
    EXPECT_EQ(key(hidden, {true, true}), key(TextCursor{9, 9, 0x20, 0x07}, {true, true}));
    EXPECT_NE(key(shown, {true, true}), key(shown, {false, true}));
    EXPECT_EQ(key(shown, {true, true}), key(shown, {true, false}));
    // Sets bit 7 in the attribute of cell 0. One blinking cell is enough to make the characters'
    // phase count.
    s.memory[1] = 0x87;
    EXPECT_NE(key(shown, {true, true}), key(shown, {true, false}));
    // Taken after the attribute change, so the new character in cell 50 is the one difference left
    // between the two keys.
    auto before = key(shown, {true, true});
    s.memory[100] = 'y';
    EXPECT_NE(key(shown, {true, true}), before);
}

// A small dialog drawn through INT 10h as a setup screen draws one; the
// window's picture of it is compared with a golden image.
class TextScreenGolden : public VpcTest {
protected:
    // Loads all four registers on each call, so nothing left by an earlier call leaks into the
    // next. The function number is the high byte of AX.
    void bios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        pc::cpu.setAx(ax);
        pc::cpu.setBx(bx);
        pc::cpu.setCx(cx);
        pc::cpu.setDx(dx);
        pc::interrupt(0x10);
    }
    void at(uint8_t row, uint8_t column) { bios(0x0200, 0, 0, uint16_t(row << 8 | column)); }
    // Function 09h writes at the cursor and does not move it, so the position has to be set first.
    // The count repeats the character to the right.
    void put(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute, uint16_t count = 1) {
        at(row, column);
        bios(uint16_t(0x0900 | ch), attribute, count);
    }
    // Advances the column itself, because the BIOS leaves the cursor where it was after each
    // character.
    void text(uint8_t row, uint8_t column, const char* s, uint8_t attribute) {
        for (; *s; ++s, ++column) put(row, column, uint8_t(*s), attribute);
    }
};

TEST_F(TextScreenGolden, SetupDialog) {
    bios(0x0003);
    // 2000 is 80 columns by 25 rows, the whole screen in one call. Later calls paint over it, so
    // the order of drawing matters.
    put(0, 0, 0xB1, 0x17, 2000);  // backdrop
    put(3, 20, 0xC9, 0x1F);
    put(3, 21, 0xCD, 0x1F, 38);
    put(3, 59, 0xBB, 0x1F);
    for (uint8_t row = 4; row < 12; ++row) {
        put(row, 20, 0xBA, 0x1F);
        put(row, 21, ' ', 0x1F, 38);
        put(row, 59, 0xBA, 0x1F);
        put(row, 60, ' ', 0x08, 2);  // shadow
    }
    put(12, 20, 0xC8, 0x1F);
    put(12, 21, 0xCD, 0x1F, 38);
    put(12, 59, 0xBC, 0x1F);
    put(12, 60, ' ', 0x08, 2);
    // The shadow is shifted two columns right: it covers columns 22 to 61 under a box that spans
    // 20 to 59.
    put(13, 22, ' ', 0x08, 40);
    text(3, 32, " Sound setup ", 0x1E);
    text(5, 23, "Select the sound card:", 0x1F);
    text(7, 25, " No sound      ", 0x1F);
    text(8, 25, " Sound Blaster ", 0x70);
    text(9, 25, " UltraSound    ", 0x1F);
    put(8, 24, 0x10, 0x1E);
    text(10, 23, "Port: 220", 0x1F);
    // 25 characters from column 23, so columns 23 to 47 blink; the off-phase check below relies on
    // this extent.
    text(11, 23, "Enter: accept   Esc: quit", 0x9B);  // blinking
    bios(0x0100, 0, 0x0607);
    // Every put moved the BIOS cursor, so it is placed last, just behind the nine characters of
    // the port line.
    at(10, 32);
    auto cursor = host::biosTextCursor();
    EXPECT_EQ(cursor, (TextCursor{10, 32, 0x06, 0x07}));

    golden::Image image{host::textScreenWidth, host::textScreenHeight,
                        std::vector<uint8_t>(size_t(host::textScreenWidth) * host::textScreenHeight)};
    host::renderTextScreen(pc::seg(pc::textSegment), cursor, {true, true}, image.pixels.data());
    // The golden image takes 256 colours of three bytes. The text screen fills the first 16, 48
    // bytes, and the rest stay black.
    uint8_t palette[768] = {};
    std::memcpy(palette, host::textPalette().data(), 48);
    EXPECT_TRUE(golden::matches("text_screen_dialog", image, palette));

    // The off phases: the blinking line and the cursor go, nothing else changes.
    std::vector<uint8_t> off(image.pixels.size());
    host::renderTextScreen(pc::seg(pc::textSegment), cursor, {false, false}, off.data());
    for (int y = 0; y < host::textScreenHeight; ++y)
        for (int x = 0; x < host::textScreenWidth; ++x) {
            size_t i = size_t(y) * host::textScreenWidth + size_t(x);
            // Dividing by the cell size of 9 by 16 turns a pixel into its row and column.
            bool blinking = y / 16 == 11 && x / 9 >= 23 && x / 9 < 48;
            bool cursorCell = y / 16 == 10 && x / 9 == 32;
            if (blinking) {
                // ASSERT stops at the first wrong pixel; a shifted picture would otherwise report
                // thousands.
                ASSERT_EQ(off[i], 1) << "x " << x << " y " << y;
            } else if (!cursorCell) {
                ASSERT_EQ(off[i], image.pixels[i]) << "x " << x << " y " << y;
            }
        }
    EXPECT_EQ(off[size_t(10 * 16 + 13) * host::textScreenWidth + 32 * 9], 1);
}

} // namespace
