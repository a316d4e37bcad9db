// BIOS services.
//   INT 10h  video: 00h set mode (03h text 80 x 25, 13h 320 x 200 x 256),
//            01h cursor shape, 02h/03h cursor position, 06h scroll up,
//            08h read, 09h/0Ah write character, 0Eh teletype, 0Fh get mode
//   INT 16h  keyboard: 00h/10h read key (AH scan code, AL character),
//            01h/11h key waiting (ZF clear when one is)
//   INT 08h  clock: counts ticks at 0040:006C, calls INT 1Ch, acknowledges
//            the interrupt controller
// BIOS data area (0040:xxxx): 17h shift flags, 1Ah/1Ch head/tail of the
// key buffer at 1Eh..3Dh, 49h mode, 4Ah columns, 50h cursor, 60h cursor
// shape, 6Ch ticks since midnight, 70h midnight flag, 84h rows - 1.
#include "platform/bios.h"
#include <cstring>
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace pc {

namespace {
constexpr uint32_t bda = 0x400;
// The end is exclusive: 16 slots of two bytes, one of them kept empty so that head equal to tail
// can only mean an empty buffer.
constexpr uint16_t bufferStart = 0x1E, bufferEnd = 0x3E;
constexpr uint32_t ticksPerDay = 0x1800B0;
constexpr uint32_t textBase = uint32_t(textSegment) * 16;

uint16_t cursorShape() { return peek16(bda + 0x60); }

void setCursorPosition(uint8_t row, uint8_t column) {
    poke8(bda + 0x50, column);
    poke8(bda + 0x51, row);
}

// Both rows are inclusive; a cell is its character byte followed by its attribute byte.
void clearText(uint8_t fromRow, uint8_t toRow, uint8_t attribute) {
    for (uint32_t i = fromRow * 80u; i < (toRow + 1u) * 80u; ++i) {
        poke8(textBase + i * 2, ' ');
        poke8(textBase + i * 2 + 1, attribute);
    }
}

void scrollUp(uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t attribute) {
    if (bottom > 24) bottom = 24;
    if (right > 79) right = 79;
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    // Zero, or more lines than the window has, blanks the whole window.
    if (lines == 0 || lines > height) lines = uint8_t(height);
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) {
            uint32_t to = textBase + (row * 80u + col) * 2;
            if (row + lines <= bottom) {
                uint32_t from = textBase + ((row + lines) * 80u + col) * 2;
                poke16(to, peek16(from));
            } else {
                poke8(to, ' ');
                poke8(to + 1, attribute);
            }
        }
}

void setMode(uint8_t mode) {
    // Bit 7 asks for the screen memory to be kept: 93h selects mode 13h without clearing it. The
    // cursor, its shape and the palette are reset all the same.
    bool keep = mode & 0x80;
    mode &= 0x7F;
    // Modes other than 13h all become text mode 03h.
    if (mode != 0x13) mode = 0x03;
    poke8(bda + 0x49, mode);
    poke16(bda + 0x4A, mode == 0x13 ? 40 : 80);
    poke8(bda + 0x84, 24);
    setCursorPosition(0, 0);
    poke16(bda + 0x60, 0x0607);
    if (!keep) {
        if (mode == 0x13) std::memset(memory + uint32_t(graphicsSegment) * 16, 0, 65536);
        else clearText(0, 24, 0x07);
    }
    dacLoadDefault();
    // Told last, so the host finds the data area, screen memory and palette already set for the
    // new mode.
    host().videoModeChanged(mode);
}

void video() {
    Registers& r = cpu;
    switch (r.ah()) {
    case 0x00: setMode(r.al()); break;
    case 0x01: poke16(bda + 0x60, r.cx()); host().textScreenTouched(); break;
    case 0x02: setCursorPosition(r.dh(), r.dl()); host().textScreenTouched(); break;
    case 0x03:
        r.setDh(peek8(bda + 0x51));
        r.setDl(peek8(bda + 0x50));
        r.setCx(cursorShape());
        break;
    case 0x06:
        scrollUp(r.al(), r.ch(), r.cl(), r.dh(), r.dl(), r.bh());
        host().textScreenTouched();
        break;
    case 0x08: {
        uint32_t at = textBase + (peek8(bda + 0x51) * 80u + peek8(bda + 0x50)) * 2;
        r.setAl(peek8(at));
        r.setAh(peek8(at + 1));
        break;
    }
    case 0x09:
    case 0x0A: {
        uint32_t cell = peek8(bda + 0x51) * 80u + peek8(bda + 0x50);
        // Runs on across row ends but stops at the last of the 2,000 cells: from row 24, column 79
        // (cell 1999) one character is written, however large CX is. The cursor does not move, and
        // function 0Ah leaves the attributes as they were.
        for (uint16_t n = 0; n < r.cx() && cell < 2000; ++n, ++cell) {
            poke8(textBase + cell * 2, r.al());
            if (r.ah() == 0x09) poke8(textBase + cell * 2 + 1, r.bl());
        }
        host().textScreenTouched();
        break;
    }
    case 0x0E: biosTeletype(r.al()); break;
    case 0x0F:
        r.setAl(peek8(bda + 0x49));
        r.setAh(uint8_t(peek16(bda + 0x4A)));
        r.setBh(0);
        break;
    default: break;
    }
}

// The slot after 3Ch is 1Eh again.
uint16_t nextSlot(uint16_t slot) {
    slot = uint16_t(slot + 2);
    return slot == bufferEnd ? bufferStart : slot;
}

void keyboard() {
    Registers& r = cpu;
    r.setFlag(Registers::interruptFlag, true);  // the BIOS waits with interrupts on
    switch (r.ah()) {
    case 0x00:
    case 0x10: {
        while (keyboardEmpty()) {
            host().waitForKey();
            boundary();
        }
        uint16_t head = peek16(bda + 0x1A);
        // Head and tail are offsets from the start of the data area, not from the start of the
        // buffer.
        r.setAx(peek16(bda + head));
        poke16(bda + 0x1A, nextSlot(head));
        break;
    }
    case 0x01:
    case 0x11: {
        bool empty = keyboardEmpty();
        host().keyboardPolled(empty);
        // Read again because the answer must match the buffer as it is after the host's turn;
        // otherwise a key just typed would be reported only at the next poll.
        empty = keyboardEmpty();  // the host may have typed one
        r.setFlag(Registers::zeroFlag, empty);
        // Only looks: the head stays, so function 00h still returns this key. The zero flag set
        // above reaches the caller because interrupt() restores nothing but IF.
        if (!empty) r.setAx(peek16(bda + peek16(bda + 0x1A)));
        break;
    }
    case 0x02: r.setAl(peek8(bda + 0x17)); break;
    default: break;
    }
}

void clockTick() {
    uint32_t ticks = uint32_t(peek16(bda + 0x6C)) | uint32_t(peek16(bda + 0x6E)) << 16;
    // The count runs from 0 to ticksPerDay - 1; the tick that would reach the limit makes it 0 and
    // sets the midnight flag.
    if (++ticks >= ticksPerDay) {
        ticks = 0;
        poke8(bda + 0x70, 1);
    }
    poke16(bda + 0x6C, uint16_t(ticks));
    poke16(bda + 0x6E, uint16_t(ticks >> 16));
    // The hook on 1Ch runs before the controller is acknowledged; by default it is the dummy
    // routine from biosReset.
    interrupt(0x1C);
    out8(0x20, 0x20);
}

// Empty because interrupt() itself puts the interrupt flag back.
void iret() {}
} // namespace

// The dummy goes on vectors 00h to 1Fh first, since an interrupt whose vector leads to no routine
// is a machine fault; the three real services then replace it on theirs, so this order must stay.
// Equal head and tail leave the key buffer empty.
void biosReset() {
    FarPtr dummy{0xFF53, biosCodeSegment};
    installRoutineAt(dummy, iret, "BIOS dummy interrupt");
    for (int n = 0; n < 0x20; ++n) setVector(uint8_t(n), dummy);
    FarPtr clock{0xFEA5, biosCodeSegment}, vid{0xF065, biosCodeSegment}, kbd{0xE82E, biosCodeSegment};
    installRoutineAt(clock, clockTick, "BIOS clock");
    installRoutineAt(vid, video, "BIOS video");
    installRoutineAt(kbd, keyboard, "BIOS keyboard");
    setVector(0x08, clock);
    setVector(0x10, vid);
    setVector(0x16, kbd);
    poke16(bda + 0x1A, bufferStart);
    poke16(bda + 0x1C, bufferStart);
    poke16(bda + 0x80, bufferStart);
    poke16(bda + 0x82, bufferEnd);
    poke8(bda + 0x49, 0x03);
    poke16(bda + 0x4A, 80);
    poke8(bda + 0x84, 24);
    poke16(bda + 0x60, 0x0607);
    clearText(0, 24, 0x07);
    dacLoadDefault();
}

uint8_t videoMode() { return peek8(bda + 0x49); }

Cursor textCursor() {
    uint16_t shape = cursorShape();
    // The shape word holds the first scan line in its high byte and the last in its low byte. Bit
    // 13 hides the cursor, and so does a first line below the last: 0607h shows it, 2000h does
    // not.
    return {peek8(bda + 0x51), peek8(bda + 0x50), !(shape & 0x2000) && (shape >> 8 & 0x1F) <= (shape & 0x1F)};
}

// Does nothing outside text mode. A printed character takes over the attribute already in its
// cell, and only the bell, which is ignored, leaves the position untouched in every case.
void biosTeletype(uint8_t ch) {
    if (videoMode() != 0x03) return;
    uint8_t row = peek8(bda + 0x51), col = peek8(bda + 0x50);
    switch (ch) {
    case '\r': col = 0; break;
    case '\n': ++row; break;
    case 8: if (col > 0) --col; break;
    case 7: break;
    default:
        poke8(textBase + (row * 80u + col) * 2, ch);
        if (++col == 80) {
            col = 0;
            ++row;
        }
    }
    // Reached by a line feed on the bottom row or by a character in its last column. The new row
    // takes the attribute of the bottom right cell, read before the scroll moves it.
    if (row == 25) {
        scrollUp(1, 0, 0, 24, 79, peek8(textBase + (24 * 80u + 79) * 2 + 1));
        row = 24;
    }
    setCursorPosition(row, col);
}

bool keyboardPush(uint8_t scanCode, uint8_t ascii) {
    uint16_t tail = peek16(bda + 0x1C);
    uint16_t next = nextSlot(tail);
    // Advancing the tail onto the head would make a full buffer look empty, so the sixteenth key
    // is refused.
    if (next == peek16(bda + 0x1A)) return false;  // full: the BIOS beeps and drops it
    poke16(bda + tail, uint16_t(scanCode << 8 | ascii));
    poke16(bda + 0x1C, next);
    return true;
}

bool keyboardEmpty() { return peek16(bda + 0x1A) == peek16(bda + 0x1C); }

int keyboardCount() {
    int n = 0;
    // Walks the slots instead of subtracting, because the tail may have wrapped: head 3Ch and tail
    // 20h give 2.
    for (uint16_t slot = peek16(bda + 0x1A); slot != peek16(bda + 0x1C); slot = nextSlot(slot)) ++n;
    return n;
}

uint32_t biosTicks() { return uint32_t(peek16(bda + 0x6C)) | uint32_t(peek16(bda + 0x6E)) << 16; }

} // namespace pc
