// Fixed-point tables and arithmetic of the renderer.
//   angle        0..1023, 1/1024 turn; index n stands for -(n + 1) steps
//   table value  int16, 8 fraction bits (256 = 1.0)
//   edge x       int32 16.16; edge texture coordinate int16 9.7
#pragma once
#include <cstdint>

extern int16_t cosTable[1024];
extern int16_t sinTable[1024];
extern int32_t matrixAccumulator;  // running sum of mulAccum32
extern int16_t vertexAccumulator;  // running sum of mulAccum16

// Fills both tables; the only real arithmetic of the program.
void buildSineTables();
// (low 16 bits of a, signed) * 65536 / b, truncated; b = 0 gives 10000000h.
int32_t fixedDiv16(int32_t a, int32_t b);
// a * 128 / b, truncated; b = 0 gives 0.
int16_t fixedDiv7(int16_t a, int16_t b);
// matrixAccumulator += (a * b, low 32 bits) >> 8; zero operands add nothing.
void mulAccum32(int32_t a, int32_t b);
// vertexAccumulator += bits 8..23 of a * b, wrapping; zero operands add nothing.
void mulAccum16(int16_t a, int16_t b);

// The same two steps on a sum held by the caller, so that a loop can keep
// it in a register. A zero operand's product is 0, so skipping it (as the
// original did) and adding it give the same sum.
constexpr int32_t mulAccumStep32(int32_t sum, int32_t a, int32_t b) {
    const int32_t product = int32_t(uint32_t(a) * uint32_t(b));
    // Shifted before it is summed: every product truncates on its own.
    return int32_t(uint32_t(sum) + uint32_t(product >> 8));
}
constexpr int16_t mulAccumStep16(int16_t sum, int16_t a, int16_t b) {
    const int32_t product = int32_t(a) * int32_t(b);
    return int16_t(uint16_t(uint16_t(sum) + uint16_t(product >> 8)));
}
