// The timer service: hooks INT 8, runs the timer chip at about 100 Hz and
// calls the routine on vector 99h every tick, or defers to a resident
// timer service that publishes its record through vector 98h.
#pragma once
#include <cstdint>
#include "platform/memory.h"

// The record shared with a resident service, 17 bytes.
struct TimerRecord {
    static constexpr uint32_t reserved0 = 0, signature = 1, idleCallback = 8, reserved1 = 12, reserved2 = 14,
                              reserved3 = 16, size = 17;
};

void timerAttach();
void timerStart();
void timerSetCallback(pc::FarPtr callback);
void timerStop();
// Started and not yet stopped (without a resident service, INT 8 is ours).
bool timerServiceRunning();

// Internal, visible for tests.
void setTimerDivisor(uint16_t divisor);
bool timerRecordResident();
extern pc::FarPtr timerRecord;
extern pc::FarPtr savedTimerVector;
extern uint16_t chainToggle;
pc::FarPtr defaultTickCallbackAddress();
pc::FarPtr timerTickHandlerAddress();
void resetTimerService();
