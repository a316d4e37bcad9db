// The real clock as input clocks: exact however long the program runs (an
// invitation runs for days on a party screen), and the timer going on
// firing across 2^32 input clocks, across the 64-bit limit of nanoseconds
// times the rate (4.29 hours) and past a day.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdint>
#include "host/common/clock.h"
#include "machine/timer_service.h"
#include "platform/cpu.h"
#include "shell/program.h"
#include "shell/shell_state.h"
#include "support/vpc_fixture.h"

namespace {

using std::chrono::hours, std::chrono::nanoseconds, std::chrono::seconds;
constexpr uint64_t hz = pc::inputClockHz;

TEST(InputClock, CountsAreExactAtAnyLength) {
    struct Case {
        nanoseconds elapsed;
        uint64_t clocks;
    } cases[] = {
        {nanoseconds(0), 0},
        {nanoseconds(-5), 0},  // a clock read before the start
        {nanoseconds(838), 0},  // one input clock is 838.1 ns
        {nanoseconds(839), 1},
        {nanoseconds(999'999'999), hz - 1},
        {seconds(1), hz},
        {seconds(3600), 3600 * hz},                      // past 2^32 input clocks
        {seconds(15480), 15480 * hz},                    // 4.3 hours: past the old 64-bit limit
        {seconds(86400) + nanoseconds(500'000'000), 86400 * hz + hz / 2},  // a day and a half second
        {hours(24 * 365), 24 * 365 * 3600 * hz},          // a year
    };
    for (const Case& c : cases) EXPECT_EQ(host::inputClocksIn(c.elapsed), c.clocks) << c.elapsed.count() << " ns";
}

TEST(InputClock, TimeOfACountIsTheFirstInstantThatReachesIt) {
    for (uint64_t clocks : {uint64_t(1), hz - 1, hz, uint64_t(1) << 32, 15480 * hz + 7, 86400 * hz * 3 + 12345}) {
        nanoseconds at = host::timeOfInputClock(clocks);
        EXPECT_EQ(host::inputClocksIn(at), clocks) << clocks;
        EXPECT_EQ(host::inputClocksIn(at - nanoseconds(1)), clocks - 1) << clocks;
    }
    // Beyond what a time can hold: the farthest time, not a wrapped one.
    EXPECT_EQ(host::timeOfInputClock(UINT64_MAX), nanoseconds::max());
}

// The host's clock from an injected elapsed time, as the real host reads it.
struct InjectedClockHost : testing_support::ScriptedHost {
    nanoseconds elapsed{0};
    void syncClock() override { pc::setClock(host::inputClocksIn(elapsed)); }
};

class LongRun : public ::testing::Test {
protected:
    InjectedClockHost host;
    void SetUp() override {
        pc::powerOn(host);
        resetTimerService();
        resetProgramState();
        timerAttach();
        timerStart();
        timerSetCallback(pc::installRoutine(pc::programCodeSegment, animationTick, "animationTick"));
        pc::enableInterrupts();
    }
    void TearDown() override { timerStop(); }
    // Runs the clock from `from` for a second in steps of a millisecond;
    // returns the animation clock's advance (3 a tick) over that second.
    unsigned runSecondFrom(nanoseconds from) {
        host.elapsed = from;
        pc::boundary();  // a jump this far is skipped, not caught up
        uint16_t before = animClock;
        for (int ms = 1; ms <= 1000; ++ms) {
            host.elapsed = from + std::chrono::milliseconds(ms);
            pc::boundary();
        }
        return uint16_t(animClock - before);
    }
};

TEST_F(LongRun, TheTimerKeepsFiringHoweverLongTheProgramRuns) {
    // About 100 ticks a second, three animation steps each.
    for (nanoseconds from : {nanoseconds(seconds(10)), nanoseconds(seconds(3599)), nanoseconds(seconds(15440)),
                             nanoseconds(seconds(15455)), nanoseconds(seconds(15470)), nanoseconds(hours(25)),
                             nanoseconds(hours(24 * 30))}) {
        unsigned advance = runSecondFrom(from);
        EXPECT_GE(advance, 3u * 99) << "from " << from.count() / 1'000'000'000 << " s";
        EXPECT_LE(advance, 3u * 101) << "from " << from.count() / 1'000'000'000 << " s";
    }
    EXPECT_GT(pc::clockNow(), uint64_t(1) << 32);
}

} // namespace
