// Power-on, the virtual clock and the delivery of interrupts.
#include "platform/machine.h"
#include <algorithm>
#include <atomic>
#include <cstring>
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
uint64_t clock = 0;   // the present of the virtual PC
uint64_t target = 0;  // where the host or a test wants the clock to be
int interruptDepth = 0;  // hardware interrupts being serviced
bool delivering = false;
std::atomic<bool> breakRequested{false};
bool breakDelivered = false;

// A stopped process comes back far behind: what could not be played or
// delivered in time is dropped rather than rushed through.
constexpr uint64_t catchUpLimit = uint64_t(inputClockHz) * 2;
// Interrupts delivered in one pass at most; the rest wait for the next boundary.
constexpr int deliveryGuard = 1000;

void advanceDevices(uint64_t to, bool audible) {
    soundBlasterAdvance(to, audible);
    ultraSoundAdvance(to, audible);
}

void deliverTimerInterrupt() {
    picAccept();
    ++interruptDepth;
    Registers saved = cpu;  // the interrupted code's registers come back on IRET
    interrupt(0x08);
    cpu = saved;
    --interruptDepth;
}

// The device schedule: the clock steps from timer event to timer event up
// to the target. At each due time the cards first play up to exactly that
// time, then the tick is raised and, unless held, delivered; so a handler
// that refills a card's buffer on every tick is never overtaken by it.
// Inside a handler the clock stands still (this runs only once at a time).
void runSchedule() {
    if (delivering) return;
    delivering = true;
    int delivered = 0;
    while (delivered < deliveryGuard) {
        if (picPending() && interruptsEnabled()) {  // a held tick, at the present time
            deliverTimerInterrupt();
            ++delivered;
            continue;
        }
        uint64_t due = pitNextDue();
        if (due > target) break;
        if (picRequested()) {
            // Held (in service, masked or IF clear): nothing can run before the
            // target, so later ticks only fold into the one already latched.
            pitSkipPast(target);
            break;
        }
        if (due > clock) {
            advanceDevices(due, true);
            clock = due;
        }
        pitFire(due);
    }
    if (delivered < deliveryGuard) {
        advanceDevices(target, true);
        clock = target;
    }
    delivering = false;
}
} // namespace

namespace {
MachineConfig currentConfig;
}

const MachineConfig& machineConfig() { return currentConfig; }

void powerOn(Host& host, const MachineConfig& config) {
    currentHost = &host;
    currentConfig = config;
    std::memset(memory, 0, memorySize);
    cpu = {};
    clock = target = 0;
    interruptDepth = 0;
    delivering = false;
    breakRequested = false;
    breakDelivered = false;
    resetRoutines();
    resetPorts();
    pitReset();
    picReset();
    dacReset();
    dmaReset();
    soundBlasterReset();
    ultraSoundReset();
    biosReset();
    dosReset();
    emsReset();
    rt::reset();
    if (config.conventionalEnd <= rt::heapOrigin() || config.conventionalEnd > heapLimit)
        machineFault("conventional memory must end between the heap's start and A0000h");
    rt::setHeapEnd(config.conventionalEnd);
}

Host& host() { return *currentHost; }

void boundary() {
    if (!currentHost) return;
    currentHost->syncClock();
    runSchedule();
    if (breakRequested.load(std::memory_order_relaxed) && interruptDepth == 0 && !delivering && !breakDelivered &&
        getVector(0x23).segment != 0) {
        breakRequested = false;
        breakDelivered = true;
        interrupt(0x23);
    }
}

void takeHeldInterrupt() {
    if (currentHost && picPending() && interruptsEnabled()) runSchedule();
}

uint64_t clockNow() { return clock; }
void setClock(uint64_t clocks) {
    if (clocks <= target) return;
    target = clocks;
    if (!delivering && target - clock > catchUpLimit) {
        // Far behind: resume from the target, the cards standing still over the gap, the timer re-armed.
        advanceDevices(target, false);
        clock = target;
        pitSkipPast(target);
    }
}
void advanceClock(uint64_t clocks) {
    // Every tick in the span is delivered when it falls due, however long it is.
    target = std::max(target, clock + clocks);
    do boundary();
    while (clock < target && !delivering);  // a pass stops after its guard's worth of interrupts
}
uint64_t nextTimerDue() { return pitNextDue(); }

void requestBreak() { breakRequested.store(true, std::memory_order_relaxed); }

} // namespace pc
