// A virtual PC with the timer service started, in a fresh folder of its
// own: what the sound kit finds when the program reaches it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "machine/timer_service.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "sound/kit_devices.h"
#include "sound/sound.h"
#include "support/program_end.h"
#include "support/scripted_host.h"
#include "support/temp_folder.h"
#include "support/test_module.h"

namespace testing_support {

// A folder as the program finds it on a second run: settings for No Sound
// and a small module, so that start-up goes straight through.
class ProgramFolder : public TempFolder {
public:
    ProgramFolder();
};

// The machine up to where the program calls soundSetup: powered on, the
// kit's state fresh, the timer service started. The INT 8 vector it found.
inline pc::FarPtr powerOnToSoundSetup(pc::Host& host, const pc::MachineConfig& config) {
    pc::powerOn(host, config);
    pc::FarPtr biosClock = pc::getVector(8);
    resetTimerService();
    soundKitInitialise();
    timerAttach();
    timerStart();
    return biosClock;
}

// The scripted host, with a clock that can move on at every call into the
// PC (each port access, each service), as a real machine's does: the kit's
// interrupt then lands between any two port accesses of the program.
class KitHost : public ScriptedHost {
public:
    uint64_t clocksPerAccess = 0;
    void syncClock() override {
        if (clocksPerAccess) pc::setClock(pc::clockNow() + clocksPerAccess);
    }
};

class KitTest : public ::testing::Test {
protected:
    KitHost host;
    TempFolder folder;
    pc::FarPtr biosClock;

    void powerOn(const pc::MachineConfig& config = {}) { biosClock = powerOnToSoundSetup(host, config); }
    void SetUp() override { powerOn(); }
    template <typename F> int ending(F&& f) { return exitCodeOf(std::forward<F>(f)); }
    void startWith(SoundSettings settings) {
        soundSettings = settings;
        kitStart();
    }
    static SoundSettings noSound() {
        SoundSettings s;
        s.deviceNumber = deviceNoSound;
        s.cardType = 1;
        return s;
    }
    static uint64_t seconds(double s) { return uint64_t(s * pc::inputClockHz); }
};

inline ProgramFolder::ProgramFolder() {
    write("MIDAS.CFG", {0x04, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x44, 0xAC, 0x00, 0x00});
    write("skyg1az.mod", buildModule({}));
}

} // namespace testing_support
