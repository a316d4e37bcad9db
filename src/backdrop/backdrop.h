// The static screen: the random-walk backdrop pattern in colours 0 to 3,
// the palette, the logo picture laid over it, and the first page.
#pragma once
#include <cstdint>
#include "platform/memory.h"

extern uint32_t randomSeed;
extern uint16_t backdropBuffer;  // segment of the composed static backdrop
uint16_t randomBelow(uint16_t n);
void seedFromClock();

pc::FarPtr buildBackdropPattern();
// One step of the walk inside the first band, wrapping at both ends.
uint16_t walkStep(uint16_t pos, int16_t step);
// A landing: up by one below 3, else down by one, in all four bands.
void landOn(uint8_t* pixels, uint16_t pos);
void setPaletteScaled(const uint8_t* palette, uint16_t first, uint16_t last, int16_t base, uint16_t scale);
// backdropBuffer from the pattern, the palette, the picture laid over it,
// all of it copied to the screen and to the work buffer.
void composeStaticScreen(uint16_t workBufferSegment);
void resetBackdropState();
