// The kit's two readers of files: the module and the settings.
#include "fuzz_entries.h"
#include "machine/timer_service.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "scratch.h"
#include "sound/kit_devices.h"
#include "sound/kit_settings.h"
#include "sound/sound.h"

namespace fuzz {

namespace {
// The PC up to where the program starts the kit: timer service running.
// Returns the BIOS's timer handler.
pc::FarPtr startPc(const pc::MachineConfig& config) {
    pc::powerOn(quietHost(), config);
    const pc::FarPtr biosClock = pc::getVector(8);
    resetTimerService();
    soundKitInitialise();
    timerAttach();
    timerStart();
    return biosClock;
}

// However the run ended, the timer interrupt is the BIOS's again.
void expectTimerBack(pc::FarPtr biosClock) {
    if (pc::getVector(8) != biosClock) broken("the program ended with its timer handlers still on INT 8");
}

// Runs `steps`; an end of the program is a clean outcome, and so is the
// orderly shutdown after them.
template <typename Steps> void runToEnd(const pc::MachineConfig& config, Steps steps) {
    const pc::FarPtr biosClock = startPc(config);
    try {
        steps();
        soundStop();
        timerStop();
    } catch (const pc::ProgramExit&) {
    }
    expectTimerBack(biosClock);
}
} // namespace

void moduleReader(const uint8_t* data, size_t size) {
    ScratchSession session;
    session.write("skyg1az.mod", data, size);
    runToEnd({}, [] {
        soundSettings = {};
        soundSettings.deviceNumber = deviceNoSound;
        soundSettings.cardType = 1;
        kitStart();
        soundPlayModule("skyg1az.mod");
        pc::advanceClock(pc::inputClockHz / 10);  // a few ticks of playing
    });
}

void settingsLoader(const uint8_t* data, size_t size) {
    ScratchSession session;
    session.write("MIDAS.CFG", data, size);
    // Both cards present, so that any device the settings name can start.
    pc::MachineConfig config;
    config.soundBlaster = pc::SoundBlasterConfig{};
    config.ultraSound = pc::UltraSoundConfig{};
    runToEnd(config, [] {
        kitLoadSettings("MIDAS.CFG");
        kitStart();
        pc::advanceClock(pc::inputClockHz / 20);
    });
}

} // namespace fuzz
