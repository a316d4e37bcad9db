// A resident timer service, as if loaded before the program: its record
// signed "TIMER!" at 0600:0000, published through vector 98h, naming its
// own idle callback, which stands on vector 99h; its INT 8 handler calls
// vector 99h on each of its ticks and then the BIOS clock, and leaves the
// timer chip at the BIOS's rate.
#pragma once
#include <cstring>
#include <vector>
#include "platform/cpu.h"
#include "platform/memory.h"

namespace testing_support {

namespace resident_timer {
inline pc::FarPtr biosClock;
// What vector 99h held at each of the resident ticks, in order.
inline std::vector<pc::FarPtr> called;

inline void idle() {}
inline void tick() {
    pc::Registers saved = pc::cpu;
    called.push_back(pc::getVector(0x99));
    pc::interrupt(0x99);
    pc::callAsInterrupt(biosClock);  // it acknowledges the controller
    pc::cpu = saved;
}
} // namespace resident_timer

struct ResidentTimer {
    static constexpr uint16_t segment = 0x0600;
    pc::FarPtr handler, idle;
};

// Installs it on a freshly powered-on PC.
inline ResidentTimer installResidentTimer() {
    namespace r = resident_timer;
    r::called.clear();
    r::biosClock = pc::getVector(8);
    ResidentTimer t;
    t.handler = pc::installRoutine(ResidentTimer::segment, r::tick, "resident timer");
    t.idle = pc::installRoutine(ResidentTimer::segment, r::idle, "resident idle callback");
    uint32_t record = uint32_t(ResidentTimer::segment) * 16;
    std::memset(pc::memory + record, 0, 17);
    pc::poke8(record + 1, 6);
    std::memcpy(pc::memory + record + 2, "TIMER!", 6);
    pc::pokeFar(record + 8, t.idle);
    pc::setVector(0x98, {0, ResidentTimer::segment});
    pc::setVector(0x99, t.idle);
    pc::setVector(0x08, t.handler);
    return t;
}

} // namespace testing_support
