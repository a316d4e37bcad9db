/*
 * Builds the backdrop by a random walk in which each landing changes one pixel and its three
 * copies in the other bands. The walk draws on randomSeed, set from the clock first, so equal
 * clock readings give equal patterns.
 */
#include <cstring>
#include <vector>
#include "backdrop/backdrop.h"
#include "machine/memory_services.h"
#include "platform/cpu.h"

uint32_t randomSeed;

// The high half of the product scales the seed to 0..n-1: seed 0x80000000 with n = 8 gives 4. With
// n = 0 the result is 0.
uint16_t randomBelow(uint16_t n) {
    randomSeed = randomSeed * 134775813u + 1u;
    return uint16_t((uint64_t(randomSeed) * n) >> 32);
}

void seedFromClock() {
    pc::cpu.setAh(0x2C);
    pc::interrupt(0x21);
    uint32_t high = uint32_t(pc::cpu.dh()) << 8 | pc::cpu.dl();  // seconds, hundredths
    uint32_t low = uint32_t(pc::cpu.ch()) << 8 | pc::cpu.cl();   // hours, minutes
    randomSeed = high << 16 | low;
}

namespace {
constexpr int quarter = 16000;  // 50 rows: the band repeated four times down the screen
}

// Adding a whole band keeps a backward step from going negative: position 0 with step -4 gives
// 15996.
uint16_t walkStep(uint16_t pos, int16_t step) { return uint16_t((pos + step + quarter) % quarter); }

void landOn(uint8_t* pixels, uint16_t pos) {
    // All four bands take the same change, so they stay identical.
    int delta = pixels[pos] < 3 ? 1 : -1;
    for (int band = 0; band < 4; ++band) pixels[pos + band * quarter] = uint8_t(pixels[pos + band * quarter] + delta);
}

pc::FarPtr buildBackdropPattern() {
    constexpr int steps = 12800, tableSize = 8000;
    pc::FarPtr buffer = allocSegment(64000);
    seedFromClock();
    std::vector<int16_t> stepTable(tableSize);
    for (auto& step : stepTable) {
        int r2 = randomBelow(2);
        int r8 = randomBelow(8);
        // Gives -4..3 along the row, or 316..323 for the same a row down.
        step = int16_t(r2 * 320 + r8 - 4);
    }
    uint8_t* pixels = pc::at(buffer);
    std::memset(pixels, 0, 64000);
    uint16_t pos = 0;
    for (int n = 0; n < steps; ++n) {
        pos = walkStep(pos, stepTable[n % tableSize]);
        landOn(pixels, pos);
    }
    return buffer;
}
