// A whole run under a resident timer service: the program only lends it
// the animation tick on vector 99h, and leaves INT 8, vector 99h and the
// timer chip to it and to the kit.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>
#include "machine/timer_service.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/machine.h"
#include "shell/program.h"
#include "shell/shell_state.h"
#include "sound/kit_driver.h"
#include "support/kit_fixture.h"
#include "support/program_end.h"
#include "support/resident_timer.h"
#include "support/scripted_host.h"

namespace {
namespace resident = testing_support::resident_timer;

// Frames at about 70 a second; Esc after ten seconds. Notes every divisor
// the timer chip takes, at the call after the write.
class RunHost : public testing_support::ScriptedHost {
public:
    std::vector<uint32_t> divisors;
    void syncClock() override {
        if (divisors.empty() || divisors.back() != pc::pitDivisor()) divisors.push_back(pc::pitDivisor());
    }
};

TEST(ResidentTimerRun, TheProgramLendsOnlyTheTickAndGivesEverythingBack) {
    testing_support::ProgramFolder folder;
    RunHost host;
    pc::powerOn(host);
    testing_support::ResidentTimer service = testing_support::installResidentTimer();
    const pc::FarPtr record = pc::getVector(0x98);
    resetProgramState();
    constexpr uint64_t frame = pc::inputClockHz / 70;
    host.onPoll = [&] {
        pc::advanceClock(frame);
        if (pc::clockNow() >= 10ull * pc::inputClockHz && pc::keyboardEmpty())
            pc::keyboardPush(testing_support::keyEsc.scanCode, testing_support::keyEsc.ascii);
    };
    EXPECT_EQ(testing_support::exitCodeOf([] { programMain(); }), 0);
    host.onPoll = nullptr;

    EXPECT_TRUE(timerRecordResident());
    EXPECT_EQ(pc::getVector(0x98), record);
    const pc::FarPtr tick = pc::installRoutine(pc::programCodeSegment, animationTick, "animationTick");
    int lent = 0;
    for (pc::FarPtr called : resident::called) lent += called == tick;
    EXPECT_NEAR(lent, 10 * 18.2065, 3) << "resident ticks that reached the animation tick";
    EXPECT_EQ(animClock, uint16_t(3 * lent));
    EXPECT_NE(host.console.find("Please do respect the opening hours!"), std::string::npos);

    EXPECT_EQ(pc::getVector(8), service.handler);
    EXPECT_EQ(pc::getVector(0x99), service.idle);
    // The kit's 200 Hz and its 65,536 on the way out, nothing of the service's own.
    EXPECT_EQ(host.divisors, (std::vector<uint32_t>{65536, kitTimerDivisor, 65536}));

    // On at the DOS prompt, the resident service's ticks reach its own callback.
    pc::enableInterrupts();
    size_t before = resident::called.size();
    pc::advanceClock(pc::inputClockHz);
    ASSERT_GT(resident::called.size(), before + 15);
    for (size_t i = before; i < resident::called.size(); ++i) EXPECT_EQ(resident::called[i], service.idle);
}

} // namespace
