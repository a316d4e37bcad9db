// The terminal the program was started from: raw keys, the 80 x 25 text
// screen, and graphics in 24-bit colour half blocks when there is no window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Raw mode and its undoing; restore() is safe from a signal handler.
void terminalEnterRaw();
void terminalRestore();
bool terminalIsRaw();
void terminalInstallCrashRestore();

// Bytes typed on the terminal, without waiting.
std::string terminalReadAvailable();

// The terminal's size in cells, or 80 x 24 when it cannot tell.
struct CellSize {
    int columns = 80, rows = 24;
};
CellSize terminalSize();

// Code page 437 as UTF-8.
const char* cp437ToUtf8(uint8_t ch);

// Draws frames on the alternate screen, sending only cells that changed.
class TerminalScreen {
public:
    void enter();
    void leave();
    bool active() const { return active_; }
    // 80 x 25 cells of character and attribute, as text memory holds them.
    void drawText(const uint8_t* textMemory, int cursorRow, int cursorColumn, bool cursorVisible);
    // 320 x 200 indices through a 6-bit palette, scaled to the terminal.
    void drawGraphics(const uint8_t* pixels, const uint8_t* palette);

private:
    void flush(std::string& out);
    bool active_ = false;
    std::vector<uint32_t> shownTop_, shownBottom_;  // half-block colours on screen
    std::vector<uint16_t> shownText_;
    std::vector<uint8_t> shownScreen_;  // pixels and palette last drawn, to skip an unchanged frame
    int shownColumns_ = 0, shownRows_ = 0;
    bool textMode_ = false;
};

} // namespace host
