// Long runs on the virtual clock, as fast as they go: the frame loop through
// more than three wraps of animClock, and an hour of the intro's music on
// the Sound Blaster 16. Nothing may fail, memory stays flat, the spin stays
// even across every wrap and the music keeps coming back to order 0.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include "machine/timer_service.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "shell/program.h"
#include "shell/shell_state.h"
#include "sound/kit_devices.h"
#include "sound/kit_player.h"
#include "sound/sound.h"
#include "support/kit_fixture.h"
#include "support/scripted_host.h"

namespace {

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Counts what the cards play instead of keeping it.
class CountingHost : public testing_support::ScriptedHost {
public:
    uint64_t bytes = 0, loud = 0;
    void audioWrite(pc::AudioCard, const uint8_t* data, size_t count) override {
        bytes += count;
        const int16_t* s = reinterpret_cast<const int16_t*>(data);
        for (size_t i = 0; i + 1 < count / 2; i += 64) loud += std::abs(s[i]) > 500;
    }
};

TEST(Soak, TheFrameLoopThroughMoreThanThreeWrapsOfTheClock) {
    testing_support::ProgramFolder folder;
    CountingHost host;
    pc::powerOn(host);
    resetProgramState();
    startUp();
    uint32_t heapAfterStart = rt::heapPointer();
    for (int i = 0; i < 200; ++i) {  // warm up before measuring memory
        pc::advanceClock(65536);
        frameLoopPass();
    }
    long before = residentKiB();
    uint16_t last = animClock;
    int wraps = 0;
    uint64_t advanced = 0;
    constexpr int ticks = 70000;  // 3.2 wraps: animClock wraps every 21,845 ticks
    for (int t = 0; t < ticks; ++t) {
        pc::advanceClock(65536);
        frameLoopPass();
        uint16_t now = animClock;
        uint16_t delta = uint16_t(now - last);
        ASSERT_EQ(delta % 3, 0) << "tick " << t;
        ASSERT_LE(delta, 6) << "tick " << t;
        // The spin's y angle moves 9 units a tick, through the wrap too.
        uint16_t angleStep = uint16_t(((3 * now) & 1023) - ((3 * last) & 1023)) & 1023;
        ASSERT_EQ(angleStep, (3 * delta) & 1023) << "tick " << t;
        if (now < last) ++wraps;
        advanced += delta;
        last = now;
    }
    EXPECT_GE(wraps, 3);
    EXPECT_NEAR(double(advanced), 3.0 * ticks, 6);
    EXPECT_EQ(rt::heapPointer(), heapAfterStart);
    EXPECT_LT(residentKiB() - before, 2048);
    EXPECT_EQ(quitRequested, 0);
}

TEST(Soak, AnHourOfTheMusicOnTheSoundBlaster) {
    std::filesystem::path music = std::filesystem::path(INVITE_BINARY_DIR) / "run" / "skyg1az.mod";
    if (!std::filesystem::exists(music)) GTEST_SKIP() << "the music is not built";
    testing_support::TempFolder folder;
    std::filesystem::copy_file(music, "skyg1az.mod");
    CountingHost host;
    pc::MachineConfig config;
    config.soundBlaster = pc::SoundBlasterConfig{};
    pc::powerOn(host, config);
    resetTimerService();
    soundKitInitialise();
    timerAttach();
    timerStart();
    soundSettings = {deviceSoundBlaster, 5, 0x220, 5, 1, 44100, 10};
    kitStart();
    soundPlayModule("skyg1az.mod");
    pc::advanceClock(pc::inputClockHz * 10);
    long before = residentKiB();
    int backToStart = 0, lastOrder = 0;
    for (int second = 0; second < 3600; ++second) {
        pc::advanceClock(pc::inputClockHz);
        PlayerPosition p = kitPlayerPosition();
        ASSERT_TRUE(p.playing) << "second " << second;
        if (p.order < lastOrder) ++backToStart;
        lastOrder = p.order;
    }
    EXPECT_GE(backToStart, 30);  // the song lasts under two minutes
    EXPECT_NEAR(double(host.bytes) / 4, 3610.0 * 44100, 44100 * 0.5);
    EXPECT_GT(host.loud, host.bytes / 2 / 64 / 4);
    EXPECT_LT(residentKiB() - before, 2048);
    soundStop();
    timerStop();
}

} // namespace
