/*
 * Composes the static screen in one buffer, then copies it out, so the screen and the work buffer
 * both start equal to the backdrop.
 */
#include <cstring>
#include "backdrop/backdrop.h"
#include "data/embedded.h"
#include "machine/memory_services.h"

uint16_t backdropBuffer;

// A scale of 64 leaves components unchanged and 32 halves them, so 63 becomes 31. The product is
// cut to 16 bits before the shift, so it must stay below 65536.
void setPaletteScaled(const uint8_t* palette, uint16_t first, uint16_t last, int16_t base, uint16_t scale) {
    if (first > last) return;
    for (uint32_t i = first; i <= last; ++i) {
        auto scaled = [&](uint8_t component) { return uint16_t(uint16_t(component * scale) >> 6); };
        setDacEntry(uint16_t(i + uint16_t(base)), scaled(palette[3 * i]), scaled(palette[3 * i + 1]),
                    scaled(palette[3 * i + 2]));
    }
}

void resetBackdropState() {
    backdropBuffer = 0;
    randomSeed = 0;
}

void composeStaticScreen(uint16_t workBufferSegment) {
    backdropBuffer = buildBackdropPattern().segment;
    setPaletteScaled(basePalette, 0, 255, 0, 64);
    uint8_t* backdrop = pc::seg(backdropBuffer);
    const uint8_t* picture = backgroundPicture + 4;  // the header is not read
    // Picture value 0 is transparent and lets the pattern show through.
    for (int i = 0; i < 64000; ++i)
        if (picture[i] != 0) backdrop[i] = picture[i];
    std::memcpy(pc::seg(pc::graphicsSegment), backdrop, 64000);
    std::memcpy(pc::seg(workBufferSegment), backdrop, 64000);
}
