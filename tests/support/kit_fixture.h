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
#include "support/scripted_host.h"
#include "support/test_module.h"

namespace testing_support {

class KitFolder {
public:
    KitFolder() {
        char name[] = "/tmp/kit-test-XXXXXX";
        path_ = mkdtemp(name);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~KitFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(path_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

private:
    std::filesystem::path path_, previous_;
};

// A folder as the program finds it on a second run: settings for No Sound
// and a small module, so that start-up goes straight through.
class ProgramFolder : public KitFolder {
public:
    ProgramFolder();
};

class KitTest : public ::testing::Test {
protected:
    ScriptedHost host;
    KitFolder folder;
    pc::FarPtr biosClock;

    void powerOn(const pc::MachineConfig& config = {}) {
        pc::powerOn(host, config);
        biosClock = pc::getVector(8);
        resetTimerService();
        soundKitInitialise();
        timerAttach();
        timerStart();
    }
    void SetUp() override { powerOn(); }
    // Runs `f`, which must end the program; returns its exit code.
    template <typename F> int ending(F&& f) {
        try {
            f();
        } catch (const pc::ProgramExit& end) {
            return end.code;
        }
        ADD_FAILURE() << "the program did not end";
        return -1;
    }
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
