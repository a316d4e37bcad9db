// No terminal host on Windows: a GUI program has no terminal to draw in
// (a console draws no colour half blocks in every version), so the
// window shows the screen, and keys come from the window or a pipe.
#ifdef _WIN32
#include "host/desktop/terminal.h"

namespace host {

void terminalEnterRaw() {}
void terminalRestore() {}
bool terminalIsRaw() { return false; }
void terminalInstallCrashRestore() {}
void terminalInstallSuspend() {}
bool terminalTakeSuspend() { return false; }
void terminalSuspend() {}
bool terminalTakeContinued() { return false; }
bool terminalCanDraw(const char*) { return false; }
TerminalColours terminalColoursFor(const char*) { return TerminalColours::direct; }
std::string terminalReadAvailable() { return {}; }
CellSize terminalSize() { return {}; }

void TerminalScreen::enter() {}
void TerminalScreen::leave() {}
void TerminalScreen::resume() {}
void TerminalScreen::drawText(const uint8_t*, int, int, bool) {}
void TerminalScreen::drawGraphics(const uint8_t*, const uint8_t*) {}

} // namespace host
#endif
