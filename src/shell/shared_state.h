// The state the shell owns and the other rooms work on. Every global starts
// at zero, and the program relies on it.
#pragma once
#include <cstdint>
#include "platform/memory.h"

extern volatile uint16_t animClock;   // +3 per tick, written at interrupt level only
extern uint16_t pageIndex;            // page shown, 0 .. lastPageIndex
extern uint8_t quitRequested;         // set by Esc
extern pc::FarPtr textTarget;         // surface text is drawn on: the VGA screen
extern uint16_t workBuffer;           // segment of the frame being rendered
extern uint16_t backdropBuffer;       // segment of the composed static backdrop
extern uint16_t textureBank;          // segment of the 256 x 256 texel grid
extern int16_t cameraPosition[3];     // x, y, z
extern uint16_t cameraAngles[3];      // x, y, z in 1/1024 turns
