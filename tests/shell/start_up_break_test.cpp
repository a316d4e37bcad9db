// A break at any call of start-up ends the program with the timer
// interrupt as it was before: no tick after the end may land on an empty
// vector or on a handler of the ended program, with or without a resident
// timer service.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "machine/timer_service.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "shell/program.h"
#include "support/kit_fixture.h"
#include "support/resident_timer.h"
#include "support/scripted_host.h"

namespace {

// Counts the calls into the PC, notes what the timer interrupt stood at
// on each, and asks for a break at one of them.
class BreakingHost : public testing_support::ScriptedHost {
public:
    struct Timer {
        pc::FarPtr tick, callback;
        uint32_t divisor = 0;
        bool operator==(const Timer&) const = default;
    };
    std::vector<Timer> seen;  // at each call, before it
    long breakAt = -1;
    void syncClock() override {
        seen.push_back({pc::getVector(8), pc::getVector(0x99), pc::pitDivisor()});
        if (long(seen.size()) == breakAt) pc::requestBreak();
    }
};

// The calls at which to break: every one near a change of the timer
// interrupt's vectors or of the timer chip, and every 16th elsewhere (all
// of them take seconds).
std::vector<long> callsToBreakAt(const std::vector<BreakingHost::Timer>& seen) {
    constexpr long near = 8, stride = 16;
    const long calls = long(seen.size());
    std::vector<bool> chosen(size_t(calls) + 1, false);
    for (long k = 1; k <= calls; k += stride) chosen[size_t(k)] = true;
    for (long k = 1; k < calls; ++k)
        if (!(seen[size_t(k)] == seen[size_t(k - 1)]))  // changed by call k
            for (long j = std::max(1L, k - near); j <= std::min(calls, k + near); ++j) chosen[size_t(j)] = true;
    std::vector<long> out;
    for (long k = 1; k <= calls; ++k)
        if (chosen[size_t(k)]) out.push_back(k);
    return out;
}

std::string nameAt(pc::FarPtr p) {
    const char* name = pc::routineName(p);
    return pc::formatFar(p) + " (" + (name ? name : "no routine") + ")";
}

struct Ending {
    bool ended = false;  // by a program end, not by start-up running through
    std::string fault;   // a machine fault, during the run or at a tick after it
};

class StartUpBreak : public ::testing::Test {
protected:
    testing_support::ProgramFolder folder;
    BreakingHost host;
    pc::FarPtr timerBefore, callbackBefore;

    // Powers on and runs start-up with a break at call `breakAt` (none for -1).
    Ending startUpBreakingAt(bool resident, long breakAt) {
        pc::powerOn(host);
        if (resident) testing_support::installResidentTimer();
        timerBefore = pc::getVector(8);
        callbackBefore = pc::getVector(0x99);
        resetProgramState();
        host.seen.clear();
        host.breakAt = breakAt;
        Ending e;
        try {
            startUp();
        } catch (const pc::ProgramExit&) {
            e.ended = true;
        } catch (const pc::MachineFault& f) {
            e.fault = f.what();
        }
        return e;
    }
    // Runs start-up through, then the exit sequence with a break at its
    // call `breakAt`: the break handler's own exit runs inside the first.
    Ending exitBreakingAt(bool resident, long breakAt) {
        Ending e = startUpBreakingAt(resident, -1);
        if (e.ended || !e.fault.empty()) return e;
        host.seen.clear();
        host.breakAt = breakAt;
        try {
            exitSequence();
        } catch (const pc::ProgramExit&) {
            e.ended = true;
        } catch (const pc::MachineFault& f) {
            e.fault = f.what();
        }
        return e;
    }
    // Ends a start-up that ran through, and lets the timer tick after the end.
    void finish(Ending& e) {
        try {
            if (!e.ended && e.fault.empty()) exitSequence();
        } catch (const pc::ProgramExit&) {
        } catch (const pc::MachineFault& f) {
            e.fault = f.what();
        }
        host.breakAt = -1;
        try {
            // Back at the DOS prompt, with interrupts on.
            pc::enableInterrupts();
            pc::advanceClock(pc::inputClockHz / 5);
        } catch (const pc::MachineFault& f) {
            if (e.fault.empty()) e.fault = std::string("after the end: ") + f.what();
        }
    }
};

TEST_F(StartUpBreak, AtAnyCallTheTimerInterruptIsPutBack) {
    for (bool resident : {false, true}) {
        SCOPED_TRACE(resident ? "a resident timer service" : "no resident timer service");
        Ending whole = startUpBreakingAt(resident, -1);
        ASSERT_FALSE(whole.ended);
        ASSERT_EQ(whole.fault, "");
        const std::vector<BreakingHost::Timer> seen = host.seen;
        finish(whole);
        const std::vector<long> breaks = callsToBreakAt(seen);
        ASSERT_GT(seen.size(), 100u);

        for (long k : breaks) {
            Ending e = startUpBreakingAt(resident, k);
            finish(e);
            SCOPED_TRACE("break at call " + std::to_string(k) + " of " + std::to_string(seen.size()));
            EXPECT_TRUE(e.ended);
            EXPECT_EQ(e.fault, "");
            EXPECT_EQ(nameAt(pc::getVector(8)), nameAt(timerBefore));
            // The resident service's own callback comes back; without one the
            // service leaves its empty callback there, as a whole run does.
            if (resident) {
                EXPECT_EQ(nameAt(pc::getVector(0x99)), nameAt(callbackBefore));
            }
            if (HasFailure()) return;  // one call is enough to show it
        }
    }
}

// The exit sequence takes its handlers off whatever breaks it: a break at
// any of its calls runs the exit again from inside, and that one finishes
// what the first had begun.
TEST_F(StartUpBreak, DuringTheExitSequenceTheTimerInterruptIsPutBack) {
    for (bool resident : {false, true}) {
        SCOPED_TRACE(resident ? "a resident timer service" : "no resident timer service");
        Ending whole = exitBreakingAt(resident, -1);
        ASSERT_TRUE(whole.ended);
        ASSERT_EQ(whole.fault, "");
        const long calls = long(host.seen.size());
        ASSERT_GT(calls, 10);
        for (long k = 1; k <= calls; ++k) {
            Ending e = exitBreakingAt(resident, k);
            finish(e);
            SCOPED_TRACE("break at call " + std::to_string(k) + " of the exit's " + std::to_string(calls));
            EXPECT_TRUE(e.ended);
            EXPECT_EQ(e.fault, "");
            EXPECT_EQ(nameAt(pc::getVector(8)), nameAt(timerBefore));
            if (resident) {
                EXPECT_EQ(nameAt(pc::getVector(0x99)), nameAt(callbackBefore));
            }
            if (HasFailure()) return;
        }
    }
}

} // namespace
