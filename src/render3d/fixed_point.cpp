#include "render3d/fixed_point.h"

#include <cmath>
#include <numbers>
#include <limits>

int16_t cosTable[1024];
int16_t sinTable[1024];
int32_t matrixAccumulator;
int16_t vertexAccumulator;

namespace {
// Halves away from zero; no entry lies near a half, so doubles are exact enough.
int16_t roundAway(double v) { return int16_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }
} // namespace

void buildSineTables() {
    // Filled from the top down, which is why index n stands for -(n + 1) steps
    // and index 0 is not the zero angle.
    for (int k = 0; k < 1024; ++k) {
        const double x = double(k) / 512.0 * std::numbers::pi;
        cosTable[1023 - k] = roundAway(std::cos(x) * 256.0);
        sinTable[1023 - k] = roundAway(std::sin(x) * 256.0);
    }
}

int32_t fixedDiv16(int32_t a, int32_t b) {
    if (b == 0) return 0x10000000;
    const int32_t dividend = int32_t(uint32_t(uint16_t(a)) << 16);
    // -2^31 / -1 has no 32-bit quotient and would trap: saturate instead.
    if (dividend == std::numeric_limits<int32_t>::min() && b == -1) return std::numeric_limits<int32_t>::max();
    return dividend / b;
}

int16_t fixedDiv7(int16_t a, int16_t b) {
    if (b == 0) return 0;
    // Sign of a above, the low 16 bits of a * 128 below: exact for -512..511.
    const uint32_t high = a < 0 ? 0xFFFF0000u : 0u;
    const int32_t dividend = int32_t(high | uint16_t(uint32_t(uint16_t(a)) << 7));
    int32_t q = dividend / b;
    // A quotient beyond 16 bits would be a divide fault; no caller gets one,
    // so saturate rather than trap.
    if (q > 32767) q = 32767;
    if (q < -32768) q = -32768;
    return int16_t(q);
}

void mulAccum32(int32_t a, int32_t b) { matrixAccumulator = mulAccumStep32(matrixAccumulator, a, b); }

void mulAccum16(int16_t a, int16_t b) { vertexAccumulator = mulAccumStep16(vertexAccumulator, a, b); }
