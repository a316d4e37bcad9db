// The shell's own state. Every global starts at zero, and the program
// relies on it.
#pragma once
#include <cstdint>

extern volatile uint16_t animClock;  // +3 per tick, written at interrupt level only
extern uint16_t pageIndex;           // page shown, 0 .. lastPageIndex
extern uint8_t quitRequested;        // set by Esc
