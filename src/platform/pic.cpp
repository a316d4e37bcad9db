// 8259 programmable interrupt controller; the timer on IRQ 0 is the only
// line wired.
//   20h  write: 20h = non-specific end of interrupt (clears in-service)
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
    if ((v & 0xE0) == 0x20) inService = false;  // EOI, specific or not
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
bool picPending() { return requested && !inService && !(mask & 1); }
void picAccept() {
    requested = false;
    inService = true;
}
bool picInService() { return inService; }
uint8_t picMask() { return mask; }

} // namespace pc
