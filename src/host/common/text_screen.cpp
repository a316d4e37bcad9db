/*
 * Turns 80 x 25 text memory into colour indices, and condenses it into a key that tells whether a
 * redraw would differ. A console font is parsed into plain glyph and code point lists, then
 * rearranged into code page 437 order, so drawing indexes glyphs directly by character. The
 * rearranging gets its code points by decoding the strings of cp437ToUtf8, which makes that table
 * the one source for both. Drawing and key both ask cursorLines whether a cursor is visible; their
 * tests have to agree, or equal keys could stand for different pictures.
 */
#include "host/common/text_screen.h"
#include <algorithm>
#include <cstdio>
#include <vector>
#include "platform/memory.h"

namespace host {

namespace {
uint32_t read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// One UTF-8 character from [p, end); nullopt when malformed.
std::optional<uint32_t> decodeUtf8(const uint8_t*& p, const uint8_t* end) {
    if (p >= end) return std::nullopt;
    uint8_t lead = *p++;
    if (lead < 0x80) return lead;
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    // The length is checked once here, so the loop below reads continuation bytes without testing
    // for the end. A stray continuation byte (80h-BFh) has no length and fails too.
    if (more < 0 || lead >= 0xF8 || end - p < more) return std::nullopt;
    // The mask keeps the lead's payload bits: C3h 87h gives 3, then 3 << 6 | 7 = C7h.
    uint32_t value = lead & (0x3Fu >> more);
    for (int i = 0; i < more; ++i) {
        if ((*p & 0xC0) != 0x80) return std::nullopt;
        value = value << 6 | (*p++ & 0x3Fu);
    }
    return value;
}

// Returns false so that a parser can report and leave in one statement; a null `error` drops the
// message.
bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// The font file's glyphs and, where it has one, the code points each shows.
struct FontFile {
    std::vector<std::array<uint8_t, cellHeight>> glyphs;
    // Once filled it has one list per glyph, so a glyph number indexes both vectors.
    std::vector<std::vector<uint32_t>> unicode;  // empty: no table
};

bool readGlyphs(FontFile& font, const uint8_t* data, size_t size, size_t offset, uint32_t count, uint32_t rowBytes,
                std::string* error) {
    size_t glyphBytes = size_t(rowBytes) * cellHeight;
    // Bounds the allocation below, since a PSF2 count comes straight from the file.
    if (count == 0 || count > 65536) return fail(error, "implausible glyph count");
    // The offset is tested first so the subtraction cannot wrap, and dividing avoids a product
    // that could overflow. With 4100 bytes and offset 4, 4096 / 16 = 256 glyphs fit.
    if (offset > size || (size - offset) / glyphBytes < count) return fail(error, "glyphs cut short");
    font.glyphs.resize(count);
    for (uint32_t g = 0; g < count; ++g)
        for (int row = 0; row < cellHeight; ++row) font.glyphs[g][size_t(row)] = data[offset + g * glyphBytes + size_t(row) * rowBytes];
    return true;
}

// Reads the mode and height bytes unchecked: the caller has made sure of the four header bytes.
bool parsePsf1(FontFile& font, const uint8_t* data, size_t size, std::string* error) {
    uint8_t mode = data[2], height = data[3];
    if (height != cellHeight) return fail(error, "glyphs are not 16 lines high");
    uint32_t count = mode & 0x01 ? 512 : 256;
    if (!readGlyphs(font, data, size, 4, count, 1, error)) return false;
    if (!(mode & 0x06)) return true;
    // Per glyph: 16-bit code points, FFFEh before sequences, FFFFh at the end.
    size_t at = 4 + size_t(count) * cellHeight;
    font.unicode.resize(count);
    for (uint32_t g = 0; g < count; ++g) {
        bool sequences = false;
        for (;;) {
            // readGlyphs has proved that the glyphs end within the file, and `at` moves only after
            // this test, so `size - at` never wraps.
            if (size - at < 2) return fail(error, "Unicode table cut short");
            uint16_t value = uint16_t(data[at] | data[at + 1] << 8);
            at += 2;
            if (value == 0xFFFF) break;
            // What follows the marker, up to the glyph's end, spells combined characters. Those
            // code points are skipped, as none of them alone names this glyph.
            if (value == 0xFFFE) sequences = true;
            else if (!sequences) font.unicode[g].push_back(value);
        }
    }
    return true;
}

bool parsePsf2(FontFile& font, const uint8_t* data, size_t size, std::string* error) {
    if (size < 32) return fail(error, "header cut short");
    uint32_t headerBytes = read32(data + 8), flags = read32(data + 12), count = read32(data + 16),
             glyphBytes = read32(data + 20), height = read32(data + 24), width = read32(data + 28);
    if (height != cellHeight) return fail(error, "glyphs are not 16 lines high");
    if (width == 0 || width > 8) return fail(error, "glyphs are not up to 8 pixels wide");
    // Up to 8 pixels fit one byte a row, hence 16 bytes a glyph and the row size of 1 passed
    // below.
    if (glyphBytes != cellHeight) return fail(error, "glyph size does not match its width and height");
    // Must come before the table is located: it checks the header length and count that the
    // pointer below is built from.
    if (!readGlyphs(font, data, size, headerBytes, count, 1, error)) return false;
    if (!(flags & 1)) return true;
    // Per glyph: UTF-8 characters, FEh before sequences, FFh at the end.
    const uint8_t* p = data + headerBytes + size_t(count) * glyphBytes;
    const uint8_t* end = data + size;
    font.unicode.resize(count);
    for (uint32_t g = 0; g < count; ++g) {
        bool sequences = false;
        for (;;) {
            if (p >= end) return fail(error, "Unicode table cut short");
            // FFh and FEh are never valid UTF-8 leads, so they can serve as markers, but they must
            // be taken out before decodeUtf8, which would reject them.
            if (*p == 0xFF) {
                ++p;
                break;
            }
            if (*p == 0xFE) {
                sequences = true;
                ++p;
                continue;
            }
            auto value = decodeUtf8(p, end);
            if (!value) return fail(error, "Unicode table is not UTF-8");
            if (!sequences) font.unicode[g].push_back(*value);
        }
    }
    return true;
}

bool lists(const std::vector<uint32_t>& codes, uint32_t code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
} // namespace

uint32_t cp437ToUnicode(uint8_t ch) {
    // The table shows NUL as a space; returning 0 keeps it from being looked up as 20h.
    if (ch == 0) return 0;
    if (ch == 0xFF) return 0xA0;  // no-break space, where the terminal shows a plain one
    const char* text = cp437ToUtf8(ch);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p;
    while (*end) ++end;
    return decodeUtf8(p, end).value_or(0);
}

std::optional<TextFont> parseConsoleFont(const uint8_t* data, size_t size, std::string* error) {
    FontFile file;
    bool ok = false;
    if (size >= 4 && data[0] == 0x36 && data[1] == 0x04) ok = parsePsf1(file, data, size, error);
    else if (size >= 4 && read32(data) == 0x864AB572u) ok = parsePsf2(file, data, size, error);
    else fail(error, "not a PSF1 or PSF2 font");
    if (!ok) return std::nullopt;
    // Without a table the glyph's position is its character, so all 256 positions must exist.
    if (file.unicode.empty() && file.glyphs.size() < 256) {
        fail(error, "fewer than 256 glyphs and no Unicode table to place them");
        return std::nullopt;
    }
    TextFont font;
    for (int c = 0; c < 256; ++c) {
        if (file.unicode.empty()) {
            font.glyphs[size_t(c)] = file.glyphs[size_t(c)];
            continue;
        }
        uint32_t code = cp437ToUnicode(uint8_t(c));
        // The character's own position is tried first, so a font already in order stays so even
        // when an earlier glyph lists the same code point.
        if (size_t(c) < file.glyphs.size() && lists(file.unicode[size_t(c)], code)) {
            font.glyphs[size_t(c)] = file.glyphs[size_t(c)];
            continue;
        }
        // Otherwise the first glyph listing the code point wins.
        for (size_t g = 0; g < file.glyphs.size(); ++g)
            if (lists(file.unicode[g], code)) {
                font.glyphs[size_t(c)] = file.glyphs[g];
                font.reordered = true;
                break;
            }
        // A character the font does not have stays blank.
    }
    return font;
}

const TextFont& textFont() {
    // Built on the first call and kept. If parsing fails, the blank font is kept as well, so the
    // warning is printed once and backgrounds still draw.
    static const TextFont font = [] {
        std::string error;
        auto parsed = parseConsoleFont(textModeFont, textModeFont_size, &error);
        if (parsed) return *parsed;
        std::fprintf(stderr, "invite: the text-mode font is damaged (%s); text shows blank\n", error.c_str());
        return TextFont{};
    }();
    return font;
}

const std::array<uint8_t, 48>& textPalette() {
    static const std::array<uint8_t, 48> palette = [] {
        std::array<uint8_t, 48> p{};
        for (int i = 0; i < 16; ++i) {
            // Bit 3 lifts all three channels: colour 12 (8 + 4) becomes 63, 21, 21.
            uint8_t bright = i & 8 ? 21 : 0;
            p[size_t(i) * 3] = uint8_t((i & 4 ? 42 : 0) + bright);
            p[size_t(i) * 3 + 1] = uint8_t((i & 2 ? 42 : 0) + bright);
            p[size_t(i) * 3 + 2] = uint8_t((i & 1 ? 42 : 0) + bright);
        }
        p[6 * 3 + 1] = 21;  // brown, not dark yellow, as the CGA monitor showed it
        return p;
    }();
    return palette;
}

TextCursor biosTextCursor() {
    constexpr uint32_t bda = uint32_t(pc::biosDataSegment) * 16;
    // In TextCursor's order: row, column, start, end. The BIOS stores each pair the other way
    // round, column before row and end before start.
    return {pc::peek8(bda + 0x51), pc::peek8(bda + 0x50), pc::peek8(bda + 0x61), pc::peek8(bda + 0x60)};
}

// For example, 6-7 becomes the underline 13-14, 0-7 the full block 0-15, and 4-7 the half block
// 8-15. End lines of 3 or less, or 8 and up, are not scaled.
std::optional<CursorLines> cursorLines(uint8_t start, uint8_t end) {
    if (start & 0x20) return std::nullopt;
    int first = start & 0x1F, last = end & 0x1F;
    if (first > last) return std::nullopt;  // the VGA shows no cursor then
    if (last <= 7 && last > 3) {
        if (first + 2 < last) {
            // A block reaches the bottom of the cell; one from the middle starts there.
            if (first > 2) first = 8;
            last = 15;
        } else {
            // An underline keeps its height and sits on lines 13-14.
            first = first - last + 14;
            last = 14;
        }
    }
    if (first >= cellHeight) return std::nullopt;
    return CursorLines{first, std::min(last, cellHeight - 1)};
}

BlinkPhase blinkPhaseAt(uint64_t elapsed_ns) {
    // Dividing to microseconds first keeps the product small. At 200 ms the frame is 14: 14 / 8 =
    // 1 turns the cursor off, 14 / 16 = 0 leaves characters on.
    uint64_t frame = elapsed_ns / 1000 * 70 / 1'000'000;  // 70 Hz frames
    return {(frame / 8) % 2 == 0, (frame / 16) % 2 == 0};
}

void renderTextScreen(const uint8_t* text, const TextCursor& cursor, BlinkPhase blink, uint8_t* out) {
    const TextFont& font = textFont();
    auto lines = cursorLines(cursor.start, cursor.end);
    // Includes `lines`, so the dereferences below happen only when a shape exists. A position off
    // the screen draws no cursor.
    bool cursorShown = lines && blink.cursorOn && cursor.row < textRows && cursor.column < textColumns;
    for (int row = 0; row < textRows; ++row)
        for (int col = 0; col < textColumns; ++col) {
            size_t cell = size_t(row * textColumns + col);
            uint8_t ch = text[cell * 2], attribute = text[cell * 2 + 1];
            // The background has only three bits, as bit 7 means blink.
            uint8_t fg = attribute & 15, bg = (attribute >> 4) & 7;
            bool hidden = (attribute & 0x80) && !blink.charactersOn;
            // The line-drawing characters C0h-DFh continue into the ninth column.
            bool ninth = ch >= 0xC0 && ch <= 0xDF;
            bool cursorHere = cursorShown && row == cursor.row && col == cursor.column;
            for (int y = 0; y < cellHeight; ++y) {
                // A blinked-out character leaves its background, and the cursor is still drawn
                // over it.
                uint8_t bits = hidden ? 0 : font.glyphs[ch][size_t(y)];
                uint8_t* px = out + size_t(row * cellHeight + y) * textScreenWidth + size_t(col) * cellWidth;
                if (cursorHere && y >= lines->first && y <= lines->last) {
                    std::fill(px, px + cellWidth, fg);
                    continue;
                }
                for (int x = 0; x < 8; ++x) px[x] = bits & (0x80 >> x) ? fg : bg;
                // The ninth column repeats the eighth pixel, bit 0, so that horizontal lines join;
                // for other characters it is background.
                px[8] = ninth && (bits & 1) ? fg : bg;
            }
        }
}

TextScreenKey textScreenKey(const uint8_t* text, const TextCursor& cursor, BlinkPhase blink) {
    TextScreenKey key;
    std::copy(text, text + textMemoryBytes, key.memory.begin());
    key.cursor = cursor;
    key.blink = blink;
    // The same conditions as in renderTextScreen, apart from the blink phase. Every invisible
    // cursor is replaced by one fixed hidden cursor, so moving it or its blinking does not change
    // the key.
    if (!cursorLines(cursor.start, cursor.end) || cursor.row >= textRows || cursor.column >= textColumns) {
        key.cursor = TextCursor{0, 0, 0x20, 0};
        key.blink.cursorOn = true;
    }
    bool blinking = false;
    // Attributes are the odd bytes. One blinking cell, even a space, is enough to keep the phase
    // in the key.
    for (size_t cell = 0; cell < textMemoryBytes / 2; ++cell) blinking = blinking || (text[cell * 2 + 1] & 0x80);
    if (!blinking) key.blink.charactersOn = true;
    return key;
}

const char* cp437ToUtf8(uint8_t ch) {
    static const char* const low[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
                                        "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
    static const char* const high[128] = {
        "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ", "ô", "ö", "ò",
        "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½",
        "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴",
        "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫",
        "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ",
        "ε", "∩", "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " "};
    // One slot per character, so a returned pointer stays valid and keeps its text after later
    // calls.
    static char ascii[128][2];
    if (ch < 32) return low[ch];
    if (ch == 127) return "⌂";
    if (ch >= 128) return high[ch - 128];
    ascii[ch][0] = char(ch);
    ascii[ch][1] = 0;
    return ascii[ch];
}

} // namespace host
