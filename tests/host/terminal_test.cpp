// The terminal: code page 437 as UTF-8, the screen drawn into a
// pseudo-terminal with only changed cells sent again, and raw mode undone
// exactly, on a normal end and on a crash.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "data/embedded.h"
#include "host/desktop/terminal.h"
#include "platform/devices.h"
#include "support/golden.h"

namespace {

// ---- code page 437 -------------------------------------------------------

// The code point of one UTF-8 sequence, or -1 when it is not exactly one.
long singleCodePoint(const std::string& s) {
    if (s.empty()) return -1;
    auto byte = [&](size_t i) { return uint8_t(s[i]); };
    size_t length = byte(0) < 0x80 ? 1 : (byte(0) >> 5) == 6 ? 2 : (byte(0) >> 4) == 14 ? 3 : (byte(0) >> 3) == 30 ? 4 : 0;
    if (length == 0 || s.size() != length) return -1;
    long cp = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return -1;
        cp = cp << 6 | (byte(i) & 0x3F);
    }
    return cp;
}

// Code page 437 as the PC's screen font draws it, controls included.
constexpr uint16_t cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A,
    0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190,
    0x221F, 0x2194, 0x25B2, 0x25BC,
    // 20h..7Eh are ASCII, 7Fh the house
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D,
    0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049,
    0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065,
    0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073,
    0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 80h..FFh
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0};

TEST(Cp437, EveryCodeIsItsGlyphAsOneCodePoint) {
    for (int ch = 0; ch < 256; ++ch) {
        long cp = singleCodePoint(host::cp437ToUtf8(uint8_t(ch)));
        if (ch == 0xFF) {  // a no-break space: either blank will do on a terminal
            EXPECT_TRUE(cp == 0x00A0 || cp == 0x0020) << std::hex << cp;
            continue;
        }
        EXPECT_EQ(cp, long(cp437[ch])) << std::hex << "code " << ch;
    }
}

TEST(Cp437, NamedCases) {
    struct Case {
        uint8_t code;
        const char* utf8;
    } cases[] = {
        {0x00, " "},  {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0A, "\u25D9"}, {0x0D, "\u266A"},  // controls are glyphs
        {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {'A', "A"},    {'~', "~"},    {0x7F, "\u2302"},
        {0x80, "\u00C7"}, {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xC9, "\u2554"}, {0xBC, "\u255D"},  // box lines
        {0xDB, "\u2588"}, {0xDF, "\u2580"}, {0xE1, "\u00DF"}, {0xE6, "\u00B5"}, {0xFE, "\u25A0"},
    };
    for (const Case& c : cases) EXPECT_STREQ(host::cp437ToUtf8(c.code), c.utf8) << std::hex << int(c.code);
}

// ---- a pseudo-terminal as standard input or output -------------------------

struct Pty {
    int master = -1, slave = -1;
    Pty(int columns, int rows) {
        winsize size{};
        size.ws_col = uint16_t(columns);
        size.ws_row = uint16_t(rows);
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) master = slave = -1;
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
};

// Runs `draw` with standard output on a pseudo-terminal of the given size
// and returns what reached the other end.
std::string capture(int columns, int rows, const std::function<void()>& draw) {
    Pty pty(columns, rows);
    if (pty.master < 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return "";
    }
    termios raw{};
    tcgetattr(pty.slave, &raw);
    cfmakeraw(&raw);  // bytes through unchanged
    tcsetattr(pty.slave, TCSANOW, &raw);
    std::string got;
    int master = pty.master;
    std::thread reader([&got, master] {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, size_t(n));
            else if (n < 0 && errno == EINTR) continue;
            else break;  // EIO: the slave side is closed and everything read
        }
    });
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(pty.slave, STDOUT_FILENO);
    draw();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(pty.slave);
    pty.slave = -1;
    reader.join();
    return got;
}

// A small terminal: cursor moves, 24-bit colours, clears and characters;
// enough to replay what the screen sends and see where each cell landed.
struct Cell {
    std::string glyph;
    uint32_t fg = 0, bg = 0;
};
struct Emulator {
    int columns, rows;
    std::vector<Cell> cells;
    int row = 0, column = 0;
    uint32_t fg = 0xFFFFFFFF, bg = 0xFFFFFFFF;
    bool cursorVisible = true;
    int cancelled = 0;                      // escape sequences cut short
    std::set<std::pair<int, int>> written;  // cells written by the last feed

    Emulator(int c, int r) : columns(c), rows(r), cells(size_t(c * r)) {}
    Cell& at(int r, int c) { return cells[size_t(r * columns + c)]; }

    void feed(const std::string& bytes) {
        written.clear();
        size_t i = 0;
        while (i < bytes.size()) {
            uint8_t b = uint8_t(bytes[i]);
            if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                size_t j = i + 2;
                while (j < bytes.size() && bytes[j] != 0x1B && (uint8_t(bytes[j]) < 0x40 || uint8_t(bytes[j]) > 0x7E)) ++j;
                ASSERT_LT(j, bytes.size()) << "unfinished escape sequence";
                if (bytes[j] == 0x1B) {  // as a terminal does: a new escape cancels the unfinished one
                    ++cancelled;
                    i = j;
                    continue;
                }
                control(bytes.substr(i + 2, j - i - 2), bytes[j]);
                i = j + 1;
                continue;
            }
            ASSERT_GE(b, 0x20) << "a control byte " << int(b) << " at " << i;
            size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
            ASSERT_LT(row, rows) << "a character below the screen";
            ASSERT_LT(column, columns) << "a character past the right edge";
            Cell& cell = at(row, column);
            cell.glyph = bytes.substr(i, length);
            cell.fg = fg;
            cell.bg = bg;
            written.insert({row, column});
            ++column;
            i += length;
        }
    }
    static std::vector<int> numbers(const std::string& params) {
        std::vector<int> n;
        int value = 0;
        bool any = false;
        for (char c : params) {
            if (c == ';') {
                n.push_back(any ? value : 0);
                value = 0;
                any = false;
            } else if (c >= '0' && c <= '9') {
                value = value * 10 + (c - '0');
                any = true;
            }
        }
        n.push_back(any ? value : 0);
        return n;
    }
    void control(const std::string& params, char final) {
        std::vector<int> n = numbers(params);
        switch (final) {
        case 'H':
            row = (n.size() > 0 && n[0] > 0 ? n[0] : 1) - 1;
            column = (n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1;
            break;
        case 'J':
            if (n[0] == 2) cells.assign(cells.size(), Cell{});
            break;
        case 'm':
            for (size_t k = 0; k < n.size(); ++k) {
                if (n[k] == 0) fg = bg = 0xFFFFFFFF;
                else if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
                    uint32_t rgb = uint32_t(n[k + 2]) << 16 | uint32_t(n[k + 3]) << 8 | uint32_t(n[k + 4]);
                    (n[k] == 38 ? fg : bg) = rgb;
                    k += 4;
                } else if ((n[k] == 38 || n[k] == 48) && k + 2 < n.size() && n[k + 1] == 5) {
                    (n[k] == 38 ? fg : bg) = host::xterm256Colour(uint8_t(n[k + 2]));
                    k += 2;
                }
            }
            break;
        case 'h':
        case 'l':
            if (params == "?25") cursorVisible = final == 'h';
            break;
        default: break;
        }
    }
};

// The BIOS text colours as 24-bit values.
constexpr uint32_t black = 0x000000, blue = 0x0000AA, red = 0xAA0000, lightGrey = 0xAAAAAA, yellow = 0xFFFF55,
                   white = 0xFFFFFF, brightCyan = 0x55FFFF;

struct TextPage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4000);
    void set(int r, int c, uint8_t ch, uint8_t attribute) {
        bytes[size_t((r * 80 + c) * 2)] = ch;
        bytes[size_t((r * 80 + c) * 2 + 1)] = attribute;
    }
};

TEST(TerminalScreen, TextCellsAreCentredAndOnlyChangesAreSentAgain) {
    // Attributes cycle through four; the fourth has the blink bit, which
    // a terminal shows as its background's low three bits.
    const uint8_t attributes[4] = {0x07, 0x1E, 0x4F, 0xF0};
    const uint32_t fgs[4] = {lightGrey, yellow, white, black}, bgs[4] = {black, blue, red, lightGrey};
    TextPage page;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) page.set(r, c, uint8_t('a' + (r + c) % 26), attributes[(r * 80 + c) % 4]);
    page.set(0, 0, 0xC9, 0x1B);  // a box corner, bright cyan on blue
    page.set(24, 79, 0x01, 0x07);

    const int columns = 100, rows = 30, top = 2, left = 10;  // 25 x 80 in the middle
    Emulator screen(columns, rows);
    host::TerminalScreen terminal;
    screen.feed(capture(columns, rows, [&] { terminal.drawText(page.bytes.data(), 5, 7, true); }));
    EXPECT_EQ(screen.written.size(), 2000u);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            if ((r == 0 && c == 0) || (r == 24 && c == 79)) continue;
            const Cell& cell = screen.at(r + top, c + left);
            int k = (r * 80 + c) % 4;
            ASSERT_EQ(cell.glyph, std::string(1, char('a' + (r + c) % 26))) << r << "," << c;
            ASSERT_EQ(cell.fg, fgs[k]) << r << "," << c;
            ASSERT_EQ(cell.bg, bgs[k]) << r << "," << c;
        }
    EXPECT_EQ(screen.at(top, left).glyph, "\u2554");
    EXPECT_EQ(screen.at(top, left).fg, brightCyan);
    EXPECT_EQ(screen.at(top, left).bg, blue);
    EXPECT_EQ(screen.at(top + 24, left + 79).glyph, "\u263A");
    EXPECT_EQ(screen.at(0, 0).glyph, "");  // outside the page: nothing
    EXPECT_TRUE(screen.cursorVisible);
    EXPECT_EQ(screen.row, top + 5);
    EXPECT_EQ(screen.column, left + 7);

    // The same page again: no cell is sent; the cursor, now hidden, is hidden.
    std::string again = capture(columns, rows, [&] { terminal.drawText(page.bytes.data(), 5, 7, false); });
    screen.feed(again);
    EXPECT_TRUE(screen.written.empty());
    EXPECT_FALSE(screen.cursorVisible);
    EXPECT_LT(again.size(), 32u);

    // A character and, elsewhere, an attribute change: just those two cells.
    page.set(3, 10, 'Z', 0x1E);
    page.bytes[size_t((20 * 80 + 79) * 2 + 1)] = 0x4F;
    screen.feed(capture(columns, rows, [&] { terminal.drawText(page.bytes.data(), 0, 0, false); }));
    EXPECT_EQ(screen.written, (std::set<std::pair<int, int>>{{top + 3, left + 10}, {top + 20, left + 79}}));
    EXPECT_EQ(screen.at(top + 3, left + 10).glyph, "Z");
    EXPECT_EQ(screen.at(top + 3, left + 10).fg, yellow);
    EXPECT_EQ(screen.at(top + 20, left + 79).fg, white);
    EXPECT_EQ(screen.at(top + 20, left + 79).bg, red);

    capture(columns, rows, [&] { terminal.leave(); });
}

TEST(TerminalScreen, GraphicsInHalfBlocksSendOnlyChangedCells) {
    // 80 x 30 cells: 80 x 60 half-block pixels, the screen's 4:3 exactly;
    // each stands for 4 x 3⅓ source pixels.
    const int columns = 80, rows = 30;
    std::vector<uint8_t> pixels(320 * 200, 1), palette(768, 0);
    palette[1 * 3 + 0] = 63;  // colour 1 red, colour 2 green, colour 3 blue
    palette[2 * 3 + 1] = 63;
    palette[3 * 3 + 2] = 63;
    const uint32_t fullRed = 0xFF0000, fullGreen = 0x00FF00, fullBlue = 0x0000FF;
    Emulator screen(columns, rows);
    host::TerminalScreen terminal;
    screen.feed(capture(columns, rows, [&] { terminal.drawGraphics(pixels.data(), palette.data()); }));
    ASSERT_EQ(screen.written.size(), size_t(columns * rows));
    for (const Cell& cell : screen.cells) {
        ASSERT_EQ(cell.glyph, "\u2580");  // upper half block: fg on top, bg below
        ASSERT_EQ(cell.fg, fullRed);
        ASSERT_EQ(cell.bg, fullRed);
    }

    EXPECT_EQ(capture(columns, rows, [&] { terminal.drawGraphics(pixels.data(), palette.data()); }), "");

    // Green in x 0..39, y 0..29: target pixels 0..9 across, 0..8 down are
    // all green (pixel row 9 starts at y 30), so cells 0..9 of rows 0..4,
    // the fifth with red below.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) pixels[size_t(y * 320 + x)] = 2;
    screen.feed(capture(columns, rows, [&] { terminal.drawGraphics(pixels.data(), palette.data()); }));
    std::set<std::pair<int, int>> block;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 10; ++c) block.insert({r, c});
    EXPECT_EQ(screen.written, block);
    EXPECT_EQ(screen.at(0, 0).fg, fullGreen);
    EXPECT_EQ(screen.at(3, 9).bg, fullGreen);
    EXPECT_EQ(screen.at(4, 0).fg, fullGreen);
    EXPECT_EQ(screen.at(4, 0).bg, fullRed);
    EXPECT_EQ(screen.at(5, 0).fg, fullRed);

    // The palette alone changes: every cell showing colour 1 is sent again.
    palette[1 * 3 + 0] = 0;
    palette[1 * 3 + 2] = 63;
    screen.feed(capture(columns, rows, [&] { terminal.drawGraphics(pixels.data(), palette.data()); }));
    EXPECT_EQ(screen.written.size(), size_t(columns * rows - 4 * 10));
    EXPECT_EQ(screen.at(4, 0).bg, fullBlue);
    EXPECT_EQ(screen.at(29, 79).fg, fullBlue);

    capture(columns, rows, [&] { terminal.leave(); });
}

// ---- 256 colours ----------------------------------------------------------

// OKLab, to judge a colour as the eye sees it.
struct Lab {
    double L = 0, a = 0, b = 0;
    double chroma() const { return std::hypot(a, b); }
    double hue() const { return std::atan2(b, a) * 180 / M_PI; }
};
double linearLevel(int v) {
    double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
struct Light {
    double r = 0, g = 0, b = 0;
    void add(uint32_t rgb) {
        r += linearLevel(int(rgb >> 16 & 0xFF));
        g += linearLevel(int(rgb >> 8 & 0xFF));
        b += linearLevel(int(rgb & 0xFF));
    }
    Lab lab(int count) const {
        double lr = r / count, lg = g / count, lb = b / count;
        double l = std::cbrt(0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb);
        double m = std::cbrt(0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb);
        double s = std::cbrt(0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb);
        return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
    }
};
Lab labOf(uint32_t rgb) {
    Light light;
    light.add(rgb);
    return light.lab(1);
}
double deltaE(const Lab& x, const Lab& y) { return std::sqrt(std::pow(x.L - y.L, 2) + std::pow(x.a - y.a, 2) + std::pow(x.b - y.b, 2)); }
double degreesApart(double h1, double h2) {
    double d = std::fmod(std::abs(h1 - h2), 360.0);
    return d > 180 ? 360 - d : d;
}
uint32_t rgbOfLevels(const uint8_t* c) {
    return uint32_t(pc::dacLevelTo8(c[0])) << 16 | uint32_t(pc::dacLevelTo8(c[1])) << 8 | pc::dacLevelTo8(c[2]);
}
bool isGreyEntry(uint8_t index) {
    uint32_t c = host::xterm256Colour(index);
    return (c >> 16) == (c >> 8 & 0xFF) && (c >> 16) == (c & 0xFF);
}

// A patch of one colour in half blocks, seen from a step back: the entries
// of its 8 x 8 dither tile averaged as light.
struct Patch {
    Lab seen;
    bool coloured = false;  // some pixel shows an entry that is not grey
};
Patch patchOf(uint32_t rgb) {
    host::Xterm256Mix mix = host::xterm256Mix(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
    Patch patch;
    Light light;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t entry = host::xterm256At(mix, x, y);
            light.add(host::xterm256Colour(entry));
            patch.coloured = patch.coloured || !isGreyEntry(entry);
        }
    patch.seen = light.lab(64);
    return patch;
}

// A 256-colour terminal (tmux without COLORTERM) shows the maroon objects,
// the rose text, the brown backdrop and the steel-blue logo in their hues:
// no tinted colour of the intro becomes a grey. Half blocks may mix two
// entries; text cells show one.
TEST(Terminal256Colours, EveryColourOfTheIntroKeepsItsHue) {
    // From this chroma (OKLab) a colour is clearly not grey: twice about the
    // least difference one sees between two patches. Below it are the
    // darkest shades of the backdrop, which the cube cannot reach: its
    // darkest red is far brighter, and mixed in it shows as a lattice of
    // red dots; they take the near-black greys.
    constexpr double tinted = 0.04, mostHueTurn_degrees = 30, mostError = 0.04;
    struct Palette {
        const char* name;
        const uint8_t* levels;
        int first, count;
        bool halfBlocks;
    } palettes[] = {
        {"backdrop, picture and text", basePalette, 0, 192, true},
        {"texture", basePalette, 192, 64, true},
        {"BIOS text colours", &pc::textColours[0][0], 0, 16, false},
    };
    for (const Palette& palette : palettes)
        for (int i = palette.first; i < palette.first + palette.count; ++i) {
            uint32_t rgb = rgbOfLevels(palette.levels + i * 3);
            Lab want = labOf(rgb);
            Patch shown;
            if (palette.halfBlocks) shown = patchOf(rgb);
            else {
                uint8_t entry = host::xterm256Index(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
                shown = {labOf(host::xterm256Colour(entry)), !isGreyEntry(entry)};
            }
            SCOPED_TRACE(::testing::Message() << palette.name << " " << i << ": " << std::hex << rgb << std::dec
                                              << ", chroma " << want.chroma() << ", hue " << want.hue());
            EXPECT_LT(deltaE(want, shown.seen), mostError);
            if (want.chroma() >= tinted) {
                EXPECT_TRUE(shown.coloured) << "shown in greys only";
                EXPECT_LE(degreesApart(want.hue(), shown.seen.hue()), mostHueTurn_degrees);
                EXPECT_GE(shown.seen.chroma(), want.chroma() / 2);
            } else if (want.chroma() < 0.005) {
                EXPECT_LT(shown.seen.chroma(), 0.01) << "a grey is tinted";
            }
        }
}

// The title screen in 256 colours against the same in 24-bit colour, at
// 160 x 60 cells: the error per half block and, since the dither is meant
// to be seen as a mix, over each 4 x 4 of them averaged as light. A frame
// whose lower half alone changed sends cells of the lower half alone.
TEST(Terminal256Colours, TheTitleScreenStaysCloseToTwentyFourBitColour) {
    golden::Image title;
    std::string error;
    ASSERT_TRUE(golden::readPng(std::string(INVITE_SOURCE_DIR) + "/tests/golden/screen_page00.png", title, &error))
        << error;
    ASSERT_EQ(title.pixels.size(), 64000u);
    const int columns = 160, rows = 60, width = 160, height = 120;
    auto draw = [&](host::TerminalColours colours, Emulator& screen, host::TerminalScreen& terminal) {
        terminal.setColours(colours);
        screen.feed(capture(columns, rows, [&] { terminal.drawGraphics(title.pixels.data(), basePalette); }));
    };
    Emulator full(columns, rows), palette(columns, rows);
    host::TerminalScreen fullTerminal, paletteTerminal;
    draw(host::TerminalColours::direct, full, fullTerminal);
    draw(host::TerminalColours::palette256, palette, paletteTerminal);
    auto pixel = [](Emulator& screen, int x, int y) {
        const Cell& cell = screen.at(y / 2, x);
        return y % 2 == 0 ? cell.fg : cell.bg;
    };
    double perPixel = 0, perBlock = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) perPixel += deltaE(labOf(pixel(full, x, y)), labOf(pixel(palette, x, y)));
    perPixel /= width * height;
    for (int by = 0; by < height; by += 4)
        for (int bx = 0; bx < width; bx += 4) {
            Light want, shown;
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 4; ++x) {
                    want.add(pixel(full, x, y));
                    shown.add(pixel(palette, x, y));
                }
            perBlock += deltaE(want.lab(16), shown.lab(16));
        }
    perBlock /= (width / 4) * (height / 4);
    // Measured 0.036 and 0.022. The nearest entry by RGB distance gave 0.034
    // per half block, closer pixel by pixel where the dither is not, but 0.028
    // over 4 x 4, with the hues gone.
    EXPECT_LT(perPixel, 0.040);
    EXPECT_LT(perBlock, 0.025);
    RecordProperty("mean_error_per_half_block", std::to_string(perPixel));
    RecordProperty("mean_error_per_4x4", std::to_string(perBlock));

    std::vector<uint8_t> changed = title.pixels;
    for (size_t i = 150 * 320; i < changed.size(); ++i) changed[i] = uint8_t(192 + i % 64);
    palette.feed(capture(columns, rows, [&] { paletteTerminal.drawGraphics(changed.data(), basePalette); }));
    EXPECT_FALSE(palette.written.empty());
    for (const auto& [row, column] : palette.written)
        ASSERT_GT((row * 2 + 2) * 200 / height, 150) << "cell " << row << "," << column << " over unchanged rows sent";

    capture(columns, rows, [&] {
        fullTerminal.leave();
        paletteTerminal.leave();
    });
}

// Each escape sequence whole: one cut short swallows what follows it (a
// plain character after "ESC [" would be read as a cursor move).
TEST(TerminalScreen, EnterAndLeaveWriteWholeSequences) {
    host::TerminalScreen terminal;
    std::string written = capture(80, 25, [&] {
        terminal.enter();
        terminal.leave();
    });
    Emulator screen(80, 25);
    screen.feed(written);
    EXPECT_EQ(screen.cancelled, 0) << written;
    EXPECT_TRUE(screen.written.empty());
    EXPECT_EQ(written.find("\x1b[?1049h"), 0u);
    EXPECT_NE(written.find("\x1b[2J"), std::string::npos) << "the alternate screen is not cleared";
}

// ---- raw mode and its undoing ---------------------------------------------

bool sameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// A mode no terminal starts in, so that restoring a default would show.
termios distinctiveMode(int fd) {
    termios mode{};
    tcgetattr(fd, &mode);
    mode.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    mode.c_iflag |= ICRNL | IXON;
    mode.c_cc[VMIN] = 3;
    mode.c_cc[VTIME] = 7;
    mode.c_cc[VERASE] = 0x08;
    tcsetattr(fd, TCSANOW, &mode);
    tcgetattr(fd, &mode);
    return mode;
}

std::string drain(int fd) {
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
    return got;
}

constexpr char leaveAlternateScreen[] = "\x1b[?1049l";
constexpr char showCursor[] = "\x1b[?25h";

TEST(TerminalRestore, PutsTheExactModeBackAndLeavesTheAlternateScreen) {
    Pty pty(80, 25);
    ASSERT_GE(pty.master, 0) << std::strerror(errno);
    termios before = distinctiveMode(pty.slave);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    std::fflush(stdout);
    int savedIn = ::dup(STDIN_FILENO), savedOut = ::dup(STDOUT_FILENO);
    ::dup2(pty.slave, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[1]);

    host::TerminalScreen screen;
    screen.enter();
    host::terminalEnterRaw();
    bool wasRaw = host::terminalIsRaw();
    termios during{};
    tcgetattr(pty.slave, &during);
    host::terminalRestore();
    bool stillRaw = host::terminalIsRaw();
    host::terminalRestore();  // a second time does nothing more
    termios after{};
    tcgetattr(pty.slave, &after);

    ::dup2(savedIn, STDIN_FILENO);
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedIn);
    ::close(savedOut);
    std::string written = drain(out[0]);
    ::close(out[0]);

    EXPECT_TRUE(wasRaw);
    EXPECT_FALSE(during.c_lflag & ICANON);
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_TRUE(during.c_lflag & ISIG);  // Ctrl-C still a signal
    EXPECT_FALSE(during.c_iflag & (IXON | ICRNL));
    EXPECT_EQ(during.c_cc[VMIN], 0);
    EXPECT_EQ(during.c_cc[VTIME], 0);
    EXPECT_FALSE(stillRaw);
    EXPECT_TRUE(sameMode(after, before));
    EXPECT_EQ(written.rfind(leaveAlternateScreen), written.size() - std::strlen(leaveAlternateScreen)) << written;
    EXPECT_NE(written.find(showCursor), std::string::npos);
    size_t first = written.find(leaveAlternateScreen);
    EXPECT_EQ(written.find(leaveAlternateScreen, first + 1), std::string::npos) << "left twice";
}

TEST(TerminalRestore, ACrashPutsTheModeBackBeforeTheProcessDies) {
    Pty pty(80, 25);
    ASSERT_GE(pty.master, 0) << std::strerror(errno);
    termios before = distinctiveMode(pty.slave);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        ::dup2(pty.slave, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        host::TerminalScreen screen;
        screen.enter();
        host::terminalEnterRaw();
        host::terminalInstallCrashRestore();
        if (!host::terminalIsRaw()) _exit(3);
        std::abort();
    }
    ::close(out[1]);
    std::string written = drain(out[0]);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGABRT);  // the crash still ends the process as a crash
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_TRUE(sameMode(after, before));
    EXPECT_NE(written.find(leaveAlternateScreen), std::string::npos) << written;
}

} // namespace
