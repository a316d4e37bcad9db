// 8253/8254 programmable interval timer, channel 0 (IRQ 0).
//   43h  mode: bits 7-6 channel, 5-4 access (3 = low then high), 3-1 mode, 0 BCD
//   40h  channel 0 count, low byte then high byte; 0 means 65536
// Input clock 1,193,182 Hz. A new count takes effect from the moment it is
// complete; each period re-arms from the time it was due.
#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/ports.h"

namespace pc {

namespace {
struct Channel0 {
    uint32_t reload = 65536;
    uint8_t mode = 3;
    uint8_t access = 3;
    bool highNext = false;
    uint16_t pendingLow = 0;
    uint64_t nextDue = 65536;
    bool latched = false;
    uint16_t latch = 0;
    bool readHighNext = false;
} ch0;

uint16_t currentCount() {
    uint64_t now = clockNow();
    uint64_t left = ch0.nextDue > now ? ch0.nextDue - now : 0;
    return uint16_t(left);
}

void writeMode(uint16_t, uint8_t v) {
    if ((v >> 6) != 0) return;  // only channel 0 is wired
    uint8_t access = (v >> 4) & 3;
    if (access == 0) {  // counter latch
        ch0.latched = true;
        ch0.latch = currentCount();
        ch0.readHighNext = false;
        return;
    }
    ch0.access = access;
    ch0.mode = (v >> 1) & 7;
    ch0.highNext = false;
}

void load(uint16_t count) {
    ch0.reload = count == 0 ? 65536u : count;
    ch0.nextDue = clockNow() + ch0.reload;
}

void writeCount(uint16_t, uint8_t v) {
    switch (ch0.access) {
    case 1: load(v); break;
    case 2: load(uint16_t(v << 8)); break;
    default:
        if (!ch0.highNext) {
            ch0.pendingLow = v;
            ch0.highNext = true;
        } else {
            ch0.highNext = false;
            load(uint16_t(ch0.pendingLow | v << 8));
        }
    }
}

uint8_t readCount(uint16_t) {
    uint16_t count = ch0.latched ? ch0.latch : currentCount();
    uint8_t result = ch0.readHighNext ? uint8_t(count >> 8) : uint8_t(count);
    ch0.readHighNext = !ch0.readHighNext;
    if (!ch0.readHighNext) ch0.latched = false;
    return result;
}
} // namespace

void pitReset() {
    ch0 = {};
    registerPort(0x43, nullptr, writeMode);
    registerPort(0x40, readCount, writeCount);
}

uint32_t pitDivisor() { return ch0.reload; }
uint8_t pitMode() { return ch0.mode; }
uint64_t pitNextDue() { return ch0.nextDue; }

bool pitFire(uint64_t now) {
    if (now < ch0.nextDue) return false;
    ch0.nextDue += ch0.reload;
    // Far behind (a stopped process): skip what can no longer be delivered in time.
    if (now > ch0.nextDue + uint64_t(inputClockHz) * 2) ch0.nextDue = now + ch0.reload;
    picRaise();
    return true;
}

void pitSkipPast(uint64_t now) {
    if (now < ch0.nextDue) return;
    ch0.nextDue += (now - ch0.nextDue) / ch0.reload * ch0.reload + ch0.reload;  // keeps the period's phase
    picRaise();
}

} // namespace pc
