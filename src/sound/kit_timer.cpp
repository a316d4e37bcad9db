// The kit's timer interrupt. It runs channel 0 at about 200 Hz, so that
// each interrupt refills about 5 ms of sound, and calls the handler it
// found on INT 8 once for every 65,536 input clocks on average: the tick
// the rest of the program was written for, about 18.2 a second.
#include <vector>
#include "platform/cpu.h"
#include "platform/ports.h"
#include "platform/runtime.h"
#include "sound/kit_driver.h"
#include "sound/kit_player.h"

namespace {
constexpr uint16_t kitDivisor = kitTimerDivisor;
constexpr uint32_t biosPeriod = 65536;
pc::FarPtr previousHandler;
uint32_t chainClocks = 0;
bool installed = false;
std::vector<uint8_t> refill;

void programChannel0(uint16_t divisor) {
    pc::out8(0x43, 0x36);  // channel 0, low then high byte, mode 3
    pc::out8(0x40, uint8_t(divisor));
    pc::out8(0x40, uint8_t(divisor >> 8));
}

void kitTimerHandler() {
    pc::Registers saved = pc::cpu;
    pc::cpu.ds = rt::dataSegment;
    kitTimerService();
    chainClocks += kitDivisor;
    if (chainClocks >= biosPeriod) {
        chainClocks -= biosPeriod;
        pc::callAsInterrupt(previousHandler);  // it acknowledges the controller
    } else {
        pc::out8(0x20, 0x20);
    }
    pc::cpu = saved;
}
} // namespace

void kitTimerService() {
    if (!kitDeviceRunning()) return;
    const DeviceDriver& driver = currentDriver();
    uint32_t frames = driver.framesPlayed();
    if (frames == 0) return;
    refill.resize(size_t(frames) * frameBytes(kitDeviceOutput().mode));
    kitRenderFrames(refill.data(), frames);
    driver.write(refill.data(), frames);
}

void kitTimerInstall() {
    if (installed) return;
    chainClocks = 0;
    previousHandler = rt::getIntVec(0x08);
    rt::setIntVec(0x08, pc::installRoutine(pc::programCodeSegment, kitTimerHandler, "kitTimerHandler"));
    installed = true;
    // Recorded with the vector: an end at the chip's port writes below must
    // still take the handler off.
    kitStageDone(KitStage::timer);
    programChannel0(kitDivisor);
}

void kitTimerForget() {
    installed = false;
    chainClocks = 0;
    previousHandler = {};
}

// Installed until the vector is back: an end at the port writes or the
// vector call does it all again.
void kitTimerRemove() {
    if (!installed) return;
    programChannel0(0);  // 65,536 counts, as the BIOS had it
    rt::setIntVec(0x08, previousHandler);
    installed = false;
}
