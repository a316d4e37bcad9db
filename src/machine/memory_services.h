// Video, palette and memory services over the virtual PC.
#pragma once
#include <cstdint>
#include "platform/memory.h"

void setGraphicsMode();
void setTextMode();  // BIOS mode 3: 80 x 25 colour text, screen cleared
void setDacEntry(uint16_t index, uint16_t red, uint16_t green, uint16_t blue);
// A heap block at offset 0 of its own segment; never returns empty: an
// exhausted heap ends the program with run-time error 203.
pc::FarPtr allocSegment(uint16_t size);
[[noreturn]] void fatalExit(pc::FarPtr message);
void errorTrace(uint16_t errorCode, uint16_t operation);
