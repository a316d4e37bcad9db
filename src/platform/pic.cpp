// 8259 programmable interrupt controller; the timer on IRQ 0 is the only
// line wired.
//   20h  write, OCW2 (bits 4-3 clear): bits 7-5 001 = non-specific end of
//        interrupt, 011 = specific end of interrupt for the level in bits
//        2-0 (60h clears IRQ 0, 61h does not); 101 and 111 are the same
//        with a rotation, others no end of interrupt. ICW1 (bit 4 set)
//        and OCW3 (bit 3 set) are not end of interrupt either.
//   21h  interrupt mask register
// A request stays latched while IRQ 0 is in service: the next timer
// interrupt is held back until the last one was acknowledged.
#include "platform/devices.h"
#include "platform/ports.h"

namespace pc {

namespace {
bool requested = false;
bool inService = false;
uint8_t mask = 0;

void writeCommand(uint16_t, uint8_t v) {
    if (v & 0x18) return;  // ICW1 or OCW3
    uint8_t command = v >> 5;
    // With one line wired, rotating changes nothing: 101 and 111 end the
    // interrupt as 001 and 011 do.
    if (command == 1 || command == 5) inService = false;                        // non-specific: IRQ 0
    else if ((command == 3 || command == 7) && (v & 7) == 0) inService = false;  // only the level named
}
uint8_t readCommand(uint16_t) { return uint8_t((requested ? 1 : 0)); }
void writeMask(uint16_t, uint8_t v) { mask = v; }
uint8_t readMask(uint16_t) { return mask; }
} // namespace

void picReset() {
    requested = inService = false;
    mask = 0;
    registerPort(0x20, readCommand, writeCommand);
    registerPort(0x21, readMask, writeMask);
}

void picRaise() { requested = true; }
bool picRequested() { return requested; }
bool picPending() { return requested && !inService && !(mask & 1); }
void picAccept() {
    requested = false;
    inService = true;
}
bool picInService() { return inService; }
uint8_t picMask() { return mask; }

} // namespace pc
