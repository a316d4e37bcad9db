// The timer chip's counter latch and catch-up, and the interrupt
// controller's mask.
#include <gtest/gtest.h>
#include <cstdint>
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/ports.h"
#include "support/vpc_fixture.h"

namespace {

class TimerChip : public VpcTest {};

// Power-on: divisor 65536, the first tick due at 65536 input clocks.
TEST_F(TimerChip, LatchedCountStaysFrozenUntilBothBytesAreRead) {
    pc::advanceClock(1000);    // 64536 = FC18h clocks left
    pc::out8(0x43, 0x00);      // channel 0, counter latch
    pc::advanceClock(0x123);
    EXPECT_EQ(pc::in8(0x40), 0x18);
    pc::advanceClock(0x123);   // still the latched count, not the live one
    EXPECT_EQ(pc::in8(0x40), 0xFC);
    // Both bytes read: the latch is gone, reads follow the count again.
    // 65536 - 1000 - 2 * 0x123 = 63954 = F9D2h.
    EXPECT_EQ(pc::in8(0x40), 0xD2);
    pc::advanceClock(0x300);   // unlatched, the high byte is the live one: F6D2h
    EXPECT_EQ(pc::in8(0x40), 0xF6);
}

TEST_F(TimerChip, LatchBetweenTheBytesOfANewCountLeavesItWhole) {
    pc::out8(0x43, 0x36);  // channel 0, low then high, mode 3
    pc::out8(0x40, 0x34);
    pc::out8(0x43, 0x00);  // a latch in between
    pc::out8(0x40, 0x12);
    EXPECT_EQ(pc::pitDivisor(), 0x1234u);
    EXPECT_EQ(pc::pitMode(), 3);
}

// The chip on its own: a due time a little behind re-arms from the time
// it was due (every tick comes, the phase kept); one far behind re-arms
// from now and fires once.
TEST_F(TimerChip, FarBehindReArmsInsteadOfFiringABurst) {
    struct Case {
        uint64_t now;
        int fires;
        uint64_t nextDue;
    } cases[] = {
        {65535, 0, 65536},
        {65536, 1, 131072},
        {3 * 65536 + 10, 3, 4 * 65536},
        {10 * uint64_t(pc::inputClockHz), 1, 10 * uint64_t(pc::inputClockHz) + 65536},
    };
    for (const Case& c : cases) {
        pc::powerOn(host);
        int fires = 0;
        while (fires < 1000 && pc::pitFire(c.now)) ++fires;
        EXPECT_EQ(fires, c.fires) << c.now;
        EXPECT_EQ(pc::pitNextDue(), c.nextDue) << c.now;
    }
}

int ticksSeen = 0;
void countingHandler() {
    ++ticksSeen;
    pc::out8(0x20, 0x20);
}

// Through the machine: a host clock up to two seconds behind has every
// tick delivered; further behind, the gap is dropped and one tick stands
// for it, the timer staying on its old phase.
TEST_F(TimerChip, HostClockFarBehindDeliversOneTickForTheGap) {
    const uint64_t second = pc::inputClockHz;
    struct Case {
        uint64_t behind;
        int ticks;
    } cases[] = {
        {second, 18},          // 1193182 / 65536 = 18.2
        {2 * second, 36},      // the limit itself still catches up
        {2 * second + 1, 1},
        {60 * second, 1},
    };
    for (const Case& c : cases) {
        pc::powerOn(host);
        ticksSeen = 0;
        pc::setVector(8, pc::installRoutine(pc::programCodeSegment, countingHandler, "counting"));
        pc::setClock(c.behind);
        pc::boundary();
        EXPECT_EQ(ticksSeen, c.ticks) << c.behind;
        EXPECT_EQ(pc::clockNow(), c.behind);
        EXPECT_GT(pc::nextTimerDue(), c.behind) << c.behind;
        EXPECT_LE(pc::nextTimerDue(), c.behind + 65536) << c.behind;
        EXPECT_EQ(pc::nextTimerDue() % 65536, 0u) << c.behind;
    }
}

class InterruptMask : public VpcTest {};

TEST_F(InterruptMask, OnlyBitZeroHoldsTheTimerBack) {
    struct Case {
        uint8_t mask;
        bool held;
    } cases[] = {{0x01, true}, {0xFF, true}, {0xFE, false}, {0x02, false}, {0x00, false}};
    for (const Case& c : cases) {
        pc::powerOn(host);
        pc::out8(0x21, c.mask);
        EXPECT_EQ(pc::in8(0x21), c.mask);
        pc::advanceClock(pc::inputClockHz);
        EXPECT_EQ(pc::biosTicks(), c.held ? 0u : 18u) << std::hex << int(c.mask);
        EXPECT_EQ(pc::picRequested(), c.held) << std::hex << int(c.mask);
    }
}

TEST_F(InterruptMask, UnmaskingDeliversTheHeldTickOnce) {
    pc::out8(0x21, 0x01);
    pc::advanceClock(pc::inputClockHz);  // 18 ticks came due; one request is latched
    EXPECT_EQ(pc::biosTicks(), 0u);
    pc::out8(0x21, 0x00);
    pc::boundary();
    EXPECT_EQ(pc::biosTicks(), 1u);
    EXPECT_FALSE(pc::picRequested());
    EXPECT_FALSE(pc::picInService());  // the BIOS clock acknowledged it
    // The timer runs on at its rate afterwards.
    pc::advanceClock(pc::inputClockHz);
    EXPECT_GE(pc::biosTicks(), 1u + 18u);
    EXPECT_LE(pc::biosTicks(), 1u + 19u);
}

} // namespace
