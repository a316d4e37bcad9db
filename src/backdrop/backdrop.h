// The static screen: the random-walk backdrop pattern in colours 0 to 3,
// the palette, the logo picture laid over it, and the first page.
#pragma once
#include <cstdint>
#include "platform/memory.h"

extern uint32_t randomSeed;
uint16_t randomBelow(uint16_t n);
void seedFromClock();

pc::FarPtr buildBackdropPattern();
void setPaletteScaled(const uint8_t* palette, uint16_t first, uint16_t last, int16_t base, uint16_t scale);
void composeStaticScreen();
