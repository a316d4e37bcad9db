// Power-on, the virtual clock and the delivery of interrupts.
#include "platform/machine.h"
#include <atomic>
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/runtime.h"

namespace pc {

void resetRoutines();

namespace {
Host* currentHost = nullptr;
uint64_t clock = 0;
int interruptDepth = 0;  // hardware interrupts being serviced
bool delivering = false;
std::atomic<bool> breakRequested{false};
bool breakDelivered = false;

void deliverTimerInterrupts() {
    if (delivering) return;
    delivering = true;
    // Catch up tick by tick: each one is taken only once the last was acknowledged.
    for (int guard = 0; guard < 1000; ++guard) {
        if (!picPending()) pitFire(clock);
        if (!picPending() || !interruptsEnabled()) break;
        picAccept();
        ++interruptDepth;
        Registers saved = cpu;  // the interrupted code's registers come back on IRET
        interrupt(0x08);
        cpu = saved;
        --interruptDepth;
    }
    delivering = false;
}
} // namespace

void powerOn(Host& host) {
    currentHost = &host;
    std::memset(memory, 0, memorySize);
    cpu = {};
    clock = 0;
    interruptDepth = 0;
    delivering = false;
    breakRequested = false;
    breakDelivered = false;
    resetRoutines();
    resetPorts();
    pitReset();
    picReset();
    dacReset();
    biosReset();
    dosReset();
    rt::reset();
}

Host& host() { return *currentHost; }

void boundary() {
    if (!currentHost) return;
    currentHost->syncClock();
    deliverTimerInterrupts();
    if (breakRequested.load(std::memory_order_relaxed) && interruptDepth == 0 && !delivering && !breakDelivered &&
        getVector(0x23).segment != 0) {
        breakRequested = false;
        breakDelivered = true;
        interrupt(0x23);
    }
}

uint64_t clockNow() { return clock; }
void setClock(uint64_t clocks) {
    if (clocks > clock) clock = clocks;
}
void advanceClock(uint64_t clocks) {
    // Step to each due time, so every tick is delivered when it falls due.
    uint64_t end = clock + clocks;
    while (clock < end) {
        uint64_t due = pitNextDue();
        clock = due > clock && due < end ? due : end;
        boundary();
    }
}
uint64_t nextTimerDue() { return pitNextDue(); }

void requestBreak() { breakRequested.store(true, std::memory_order_relaxed); }

} // namespace pc
