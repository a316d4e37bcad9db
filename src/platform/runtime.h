// The language runtime the program was written for: a heap in 8-byte
// units inside conventional memory, exit procedures, run-time errors, the
// keyboard reads of its console unit and console output.
#pragma once
#include <cstdint>
#include <string_view>
#include "platform/memory.h"

namespace rt {

void reset();

// The heap. Blocks are multiples of 8 bytes; pointers are normalised, so a
// block starts at offset 0 or 8. An exhausted heap is run-time error 203.
pc::FarPtr getMem(uint16_t size);
void freeMem(pc::FarPtr block, uint16_t size);
// The largest block getMem can hand out now, in bytes (as MaxAvail).
uint32_t maxAvail();
uint32_t heapOrigin();   // linear
uint32_t heapPointer();  // linear, the next free position at the top
uint32_t heapEnd();      // linear
void setHeapEnd(uint32_t linearEnd);  // tests: a smaller heap

// Exit procedures run, newest first, on every end of the program.
using ExitProc = void (*)();
void addExitProc(ExitProc proc);
[[noreturn]] void halt(uint8_t code);
[[noreturn]] void runError(uint8_t code);  // "Runtime error N", exit code N

// Keyboard, as the console unit reads it: an extended key reads as 0, and
// its scan code comes with the next read.
bool keyPressed();
uint8_t readKey();

// Console output through DOS.
void write(std::string_view text);
void writeLine(std::string_view text);

// DOS vector services.
pc::FarPtr getIntVec(uint8_t n);
void setIntVec(uint8_t n, pc::FarPtr address);

inline constexpr uint16_t dataSegment = pc::programDataSegment;

} // namespace rt
