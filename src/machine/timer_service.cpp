#include "machine/timer_service.h"
#include <cstring>
#include "platform/cpu.h"
#include "platform/ports.h"
#include "platform/runtime.h"

pc::FarPtr timerRecord;
pc::FarPtr savedTimerVector;
uint16_t chainToggle;

namespace {
bool running = false;
constexpr uint8_t recordVector = 0x98, callbackVector = 0x99, timerVector = 0x08;

void defaultTickCallback() {}

void timerTickHandler() {
    // Every register of the interrupted code, the 32-bit ones included, comes back.
    pc::Registers saved = pc::cpu;
    pc::cpu.ds = rt::dataSegment;
    pc::interrupt(callbackVector);
    chainToggle ^= 1;
    if (chainToggle == 0) pc::callAsInterrupt(savedTimerVector);  // it acknowledges the controller
    else pc::out8(0x20, 0x20);
    pc::cpu = saved;
}

void restoreTickCallback() {
    if (timerRecordResident())
        rt::setIntVec(callbackVector, pc::peekFar(pc::linear(timerRecord) + TimerRecord::idleCallback));
    else rt::setIntVec(callbackVector, defaultTickCallbackAddress());
}
} // namespace

bool timerServiceRunning() { return running; }

pc::FarPtr defaultTickCallbackAddress() {
    return pc::installRoutine(pc::programCodeSegment, defaultTickCallback, "defaultTickCallback");
}
pc::FarPtr timerTickHandlerAddress() {
    return pc::installRoutine(pc::programCodeSegment, timerTickHandler, "timerTickHandler");
}

void resetTimerService() {
    timerRecord = savedTimerVector = {};
    chainToggle = 0;
    running = false;
}

bool timerRecordResident() {
    const uint8_t* s = pc::at(timerRecord) + TimerRecord::signature;
    return s[0] == 6 && std::memcmp(s + 1, "TIMER!", 6) == 0;
}

void timerAttach() {
    timerRecord = rt::getIntVec(recordVector);
    if (timerRecordResident()) return;
    timerRecord = rt::getMem(TimerRecord::size);
    uint32_t at = pc::linear(timerRecord);
    pc::poke8(at + TimerRecord::signature, 6);
    std::memcpy(pc::memory + at + TimerRecord::signature + 1, "ITIMEL", 6);
    pc::poke16(at + TimerRecord::reserved2, 255);
    pc::poke16(at + TimerRecord::reserved1, 255);
    pc::poke8(at + TimerRecord::reserved3, 0);
}

void timerStart() {
    if (timerRecordResident()) {
        running = true;
        return;
    }
    rt::setIntVec(callbackVector, defaultTickCallbackAddress());
    savedTimerVector = rt::getIntVec(timerVector);
    // Only now may an end put INT 8 back: a break at the calls above would
    // have stopped us with an empty vector to restore.
    running = true;
    rt::setIntVec(timerVector, timerTickHandlerAddress());
    setTimerDivisor(11922);
}

void timerSetCallback(pc::FarPtr callback) { rt::setIntVec(callbackVector, callback); }

void setTimerDivisor(uint16_t divisor) {
    pc::out8(0x43, 0x36);
    pc::out8(0x40, uint8_t(divisor));
    pc::out8(0x40, uint8_t(divisor >> 8));
}

// Running until it is all done: an end at any of its calls (a break during
// the exit) stops the service again, from the start.
void timerStop() {
    restoreTickCallback();
    if (!timerRecordResident()) {
        rt::setIntVec(timerVector, savedTimerVector);
        // The rate at which the previous handler was called while we alone drove the tick.
        setTimerDivisor(23844);
    }
    running = false;
}
