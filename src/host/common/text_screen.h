// The 80 x 25 text screen as the VGA drew it: 9 x 16 cells, 720 x 400
// pixels, a code page 437 font, the 16 BIOS text colours, blinking
// characters and the BIOS cursor. Pure functions, so tests need no window.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The console font compiled into the program: a PSF1 or PSF2 file.
extern const unsigned char textModeFont[];
extern const std::size_t textModeFont_size;

namespace host {

inline constexpr int textColumns = 80, textRows = 25;
inline constexpr int cellWidth = 9, cellHeight = 16;
inline constexpr int textScreenWidth = textColumns * cellWidth;   // 720
inline constexpr int textScreenHeight = textRows * cellHeight;    // 400
inline constexpr size_t textMemoryBytes = size_t(textColumns) * textRows * 2;

// 256 glyphs of 16 rows, one byte a row, bit 7 the leftmost pixel, in
// code page 437 order.
struct TextFont {
    std::array<std::array<uint8_t, cellHeight>, 256> glyphs{};
    bool reordered = false;  // the file's glyphs were not in code page 437 order
};

// Parses a PSF1 or PSF2 console font of 8 x 16 glyphs. With a Unicode
// table each code page 437 character takes the glyph the table gives it
// (blank if none); without one the file is taken to be in that order.
std::optional<TextFont> parseConsoleFont(const uint8_t* bytes, size_t size, std::string* error = nullptr);
// The compiled-in font, parsed once.
const TextFont& textFont();

// Code page 437 as UTF-8.
const char* cp437ToUtf8(uint8_t ch);
// The Unicode code point of a code page 437 character (0 for NUL).
uint32_t cp437ToUnicode(uint8_t ch);

// The 16 BIOS text colours as 6-bit DAC levels (0, 21, 42, 63), red, green, blue.
const std::array<uint8_t, 48>& textPalette();

// The cursor as the BIOS keeps it: position, and the shape's start and
// end scan lines (0040:0061 and 0040:0060; bit 5 of the start hides it).
struct TextCursor {
    uint8_t row = 0, column = 0;
    uint8_t start = 6, end = 7;
    friend bool operator==(const TextCursor&, const TextCursor&) = default;
};
TextCursor biosTextCursor();

// The scan lines of a 16-line cell that the cursor covers, or none when it
// is hidden. Shapes given for the 8-line cell of the CGA (end line below 8,
// as the BIOS's own 06h-07h) are scaled as the VGA's cursor emulation did.
struct CursorLines {
    int first = 0, last = 0;
    friend bool operator==(const CursorLines&, const CursorLines&) = default;
};
std::optional<CursorLines> cursorLines(uint8_t start, uint8_t end);

// Where both blinks stand. The VGA blinked the cursor every 8 frames and
// blinking characters every 16 at 70 Hz: 4.4 Hz and 2.2 Hz.
struct BlinkPhase {
    bool cursorOn = true;
    bool charactersOn = true;
    friend bool operator==(const BlinkPhase&, const BlinkPhase&) = default;
};
BlinkPhase blinkPhaseAt(uint64_t elapsed_ns);

// Draws text memory (80 x 25 cells of character then attribute) into
// 720 x 400 colour indices 0..15 of textPalette(). Attribute bits 0-3 are
// the foreground, 4-6 the background, 7 blink.
void renderTextScreen(const uint8_t* textMemory, const TextCursor& cursor, BlinkPhase blink, uint8_t* out720x400);

// What decides the picture: the same key, the same pixels. Blink phases
// that show nowhere (no blinking cell, cursor hidden) are left out.
struct TextScreenKey {
    std::array<uint8_t, textMemoryBytes> memory{};
    TextCursor cursor{};
    BlinkPhase blink{};
    friend bool operator==(const TextScreenKey&, const TextScreenKey&) = default;
};
TextScreenKey textScreenKey(const uint8_t* textMemory, const TextCursor& cursor, BlinkPhase blink);

} // namespace host
