// The BIOS of the virtual PC: video (INT 10h), keyboard (INT 16h) and the
// clock handler on INT 8.
#pragma once
#include <cstdint>

namespace pc {

void biosReset();

// Video: the current mode and the text cursor.
uint8_t videoMode();
struct Cursor {
    uint8_t row = 0, column = 0;
    bool visible = true;
};
Cursor textCursor();
// Teletype output into text memory, as INT 10h function 0Eh.
void biosTeletype(uint8_t ch);

// Keyboard buffer of 15 keys in the BIOS data area; false when it is full.
bool keyboardPush(uint8_t scanCode, uint8_t ascii);
bool keyboardEmpty();
int keyboardCount();

// The ticks counted by the BIOS clock handler at 0040:006C.
uint32_t biosTicks();

} // namespace pc
