// The rates a whole run gives the BIOS clock and the spin, phase by phase:
// the BIOS alone before the program, the timer service alone while the
// setup dialog waits, the kit in front of it through the frame loop, and
// the timer chip left at divisor 23844 after the end.
#include <gtest/gtest.h>
#include <cstdint>
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "shell/program.h"
#include "shell/shell_state.h"
#include "support/program_end.h"
#include "support/scripted_host.h"
#include "support/temp_folder.h"
#include "support/test_module.h"

namespace {

constexpr double seconds = 20;
constexpr uint64_t span = uint64_t(seconds * pc::inputClockHz);

// Holds the first question of the setup dialog for the span, then answers it.
class DialogHost : public testing_support::ScriptedHost {
public:
    bool held = false;
    uint32_t biosTicks = 0;
    uint16_t clock = 0xFFFF;
    void waitForKey() override {
        if (!held) {
            held = true;
            uint32_t before = pc::biosTicks();
            pc::advanceClock(span);
            biosTicks = pc::biosTicks() - before;
            clock = animClock;
        }
        ScriptedHost::waitForKey();
    }
};

TEST(TimerRates, ThroughAWholeRun) {
    testing_support::TempFolder folder;
    folder.write("skyg1az.mod", testing_support::buildModule({}));
    DialogHost host;
    host.pending = {testing_support::keyEnter};  // No Sound, the one device found
    pc::powerOn(host);
    resetProgramState();
    auto perSecond = [](uint32_t ticks) { return ticks / seconds; };

    uint32_t before = pc::biosTicks();
    pc::advanceClock(span);
    EXPECT_NEAR(perSecond(pc::biosTicks() - before), 18.2065, 0.1) << "the BIOS alone";

    startUp();
    ASSERT_TRUE(host.held);
    EXPECT_NEAR(perSecond(host.biosTicks), 50.04, 0.1) << "the timer service alone, in the setup dialog";
    EXPECT_EQ(host.clock, 0) << "no spin before the frame loop";

    // Frames at about 70 a second over the span.
    constexpr int frames = int(seconds * 70);
    host.onPoll = [] { pc::advanceClock(span / frames); };
    uint16_t clockBefore = animClock;
    before = pc::biosTicks();
    for (int i = 0; i < frames; ++i) frameLoopPass();
    uint32_t ticks = pc::biosTicks() - before;
    double spinPerSecond = uint16_t(animClock - clockBefore) / seconds;  // animClock steps
    EXPECT_NEAR(perSecond(ticks), 18.2065 / 2, 0.1) << "under the kit, in the frame loop";
    EXPECT_NEAR(spinPerSecond, 3 * 18.2065, 0.3);
    EXPECT_NEAR(1024 / (3 * spinPerSecond), 6.25, 0.05) << "seconds a turn";

    host.onPoll = nullptr;
    EXPECT_EQ(testing_support::exitCodeOf([] { exitSequence(); }), 0);
    pc::enableInterrupts();  // back at the DOS prompt
    before = pc::biosTicks();
    pc::advanceClock(span);
    EXPECT_NEAR(perSecond(pc::biosTicks() - before), 50.04, 0.1) << "the BIOS alone at divisor 23844";
}

} // namespace
