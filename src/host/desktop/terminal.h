// The terminal the program was started from: raw keys, the 80 x 25 text
// screen, and graphics in colour half blocks when there is no window;
// suspended by Ctrl-Z and taken back by fg.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "host/common/text_screen.h"  // cp437ToUtf8

namespace host {

// Raw mode and its undoing; restore() is safe from a signal handler.
// Entering again while raw puts the raw mode back (after a stop the shell
// may have changed it).
void terminalEnterRaw();
void terminalRestore();
bool terminalIsRaw();
void terminalInstallCrashRestore();

// Ctrl-Z and fg. The handlers only take note: the suspend itself waits for
// a point where no frame is half written (a stop mid-frame would leave the
// rest of it to land on the shell's screen).
void terminalInstallSuspend();
bool terminalTakeSuspend();    // Ctrl-Z came since the last call
// Restores the terminal and stops the process as Ctrl-Z does by default;
// returns once it is continued.
void terminalSuspend();
bool terminalTakeContinued();  // continued since the last call: take the terminal back

// Whether a terminal of this TERM can draw at all (a dumb one gets text only).
bool terminalCanDraw(const char* term);
enum class TerminalColours : uint8_t { direct, palette256 };
// 24-bit colour where COLORTERM says so, else the xterm 256-colour palette.
TerminalColours terminalColoursFor(const char* colorterm);
// The entry of the xterm 256-colour cube or grey ramp that looks nearest
// (entries 0 to 15 follow the terminal's theme and are never chosen), and
// an entry's colour.
uint8_t xterm256Index(uint8_t r, uint8_t g, uint8_t b);
uint32_t xterm256Colour(uint8_t index);
// Where no entry is close, two entries by position: `second` on the pixels
// whose 8 x 8 ordered-dither threshold is below `level` (of 64), so that
// their mix looks nearer. A colour always gets the same mix, and a pixel
// the same entry, so an unchanged picture is drawn the same.
struct Xterm256Mix {
    uint8_t first = 16, second = 16;
    uint8_t level = 0;
};
Xterm256Mix xterm256Mix(uint8_t r, uint8_t g, uint8_t b);
uint8_t xterm256At(const Xterm256Mix& mix, int x, int y);

// Bytes typed on the terminal, without waiting.
std::string terminalReadAvailable();

// The terminal's size in cells, or 80 x 24 when it cannot tell.
struct CellSize {
    int columns = 80, rows = 24;
};
CellSize terminalSize();

// Draws frames on the alternate screen, sending only cells that changed.
class TerminalScreen {
public:
    void enter();
    void leave();
    bool active() const { return active_; }
    void setColours(TerminalColours colours) { colours_ = colours; }
    // After a stop: back on the alternate screen, every cell sent again.
    void resume();
    // 80 x 25 cells of character and attribute, as text memory holds them.
    void drawText(const uint8_t* textMemory, int cursorRow, int cursorColumn, bool cursorVisible);
    // 320 x 200 indices through a 6-bit palette, scaled to the terminal.
    void drawGraphics(const uint8_t* pixels, const uint8_t* palette);

private:
    void flush(std::string& out);
    void write(const char* data, size_t n);
    // Nothing is known to be on screen: the next frame sends every cell.
    void forget();
    // A colour to send: 24-bit RGB, or with paletteEntry set, an entry of the 256.
    static constexpr uint32_t paletteEntry = 0x01000000;
    void appendColour(std::string& out, bool background, uint32_t colour) const;
    const Xterm256Mix& mixFor(uint8_t r6, uint8_t g6, uint8_t b6);
    bool active_ = false;
    TerminalColours colours_ = TerminalColours::direct;
    bool lost_ = false;  // a write failed: what is recorded as shown may not be
    std::vector<uint32_t> shownTop_, shownBottom_;  // half-block colours on screen
    std::vector<uint16_t> shownText_;
    std::vector<uint8_t> shownScreen_;  // pixels and palette last drawn, to skip an unchanged frame
    std::vector<Xterm256Mix> mixes_;    // by 6-bit colour, as far as worked out
    int shownColumns_ = 0, shownRows_ = 0;
    bool textMode_ = false;
};

} // namespace host
