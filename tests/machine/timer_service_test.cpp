// The timer service with and without a resident service.
#include <gtest/gtest.h>
#include <cstring>
#include "machine/timer_service.h"
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/runtime.h"
#include "support/vpc_fixture.h"

namespace {

int callbacks = 0;
void countingCallback() { ++callbacks; }
void clobberingCallback() {
    ++callbacks;
    pc::Registers& r = pc::cpu;
    r.eax = r.ebx = r.ecx = r.edx = r.esi = r.edi = r.ebp = 0xDEADBEEF;
    r.ds = r.es = 0xDEAD;
}
void residentIdle() {}

class TimerService : public VpcTest {
protected:
    void SetUp() override {
        VpcTest::SetUp();
        resetTimerService();
        callbacks = 0;
    }
    pc::FarPtr callback(pc::Routine r) { return pc::installRoutine(pc::programCodeSegment, r, "test callback"); }
    // A resident service's record at 2000:0000, published through vector 98h.
    pc::FarPtr publishRecord(uint8_t lengthByte) {
        uint32_t at = 0x20000;
        pc::poke8(at + 1, lengthByte);
        std::memcpy(pc::memory + at + 2, "TIMER!", 6);
        pc::pokeFar(at + 8, callback(residentIdle));
        pc::setVector(0x98, {0, 0x2000});
        return callback(residentIdle);
    }
};

TEST_F(TimerService, WithoutResidentBuildsItsOwnRecordAndHooksTheTimer) {
    pc::FarPtr bios = pc::getVector(8);
    timerAttach();
    EXPECT_EQ(pc::getVector(0x98), (pc::FarPtr{}));
    const uint8_t* record = pc::at(timerRecord);
    EXPECT_EQ(record[1], 6);
    EXPECT_EQ(std::memcmp(record + 2, "ITIMEL", 6), 0);
    EXPECT_EQ(pc::peek16(pc::linear(timerRecord) + 12), 255);
    EXPECT_EQ(pc::peek16(pc::linear(timerRecord) + 14), 255);
    EXPECT_FALSE(timerRecordResident());

    timerStart();
    EXPECT_EQ(pc::getVector(8), timerTickHandlerAddress());
    EXPECT_EQ(savedTimerVector, bios);
    EXPECT_EQ(pc::getVector(0x99), defaultTickCallbackAddress());
    EXPECT_EQ(pc::pitDivisor(), 11922u);

    timerStop();
    EXPECT_EQ(pc::getVector(8), bios);
    EXPECT_EQ(pc::pitDivisor(), 23844u);  // not the BIOS's 65536
    EXPECT_EQ(pc::getVector(0x99), defaultTickCallbackAddress());
}

TEST_F(TimerService, ResidentServiceKeepsTheTimer) {
    pc::FarPtr idle = publishRecord(6);
    pc::FarPtr bios = pc::getVector(8);
    uint32_t heap = rt::heapPointer();
    timerAttach();
    EXPECT_TRUE(timerRecordResident());
    EXPECT_EQ(rt::heapPointer(), heap);  // no record of its own
    timerStart();
    EXPECT_EQ(pc::getVector(8), bios);
    EXPECT_EQ(pc::pitDivisor(), 65536u);
    timerSetCallback(callback(countingCallback));
    EXPECT_EQ(pc::getVector(0x99), callback(countingCallback));
    timerStop();
    EXPECT_EQ(pc::getVector(0x99), idle);
    EXPECT_EQ(pc::getVector(8), bios);
    EXPECT_EQ(pc::pitDivisor(), 65536u);
}

TEST_F(TimerService, SignatureWithAnotherLengthIsNotResident) {
    for (uint8_t length : {0, 5, 7, 255}) {
        publishRecord(length);
        timerAttach();
        EXPECT_FALSE(timerRecordResident()) << int(length);
    }
}

// At divisor 11922 (about 100 Hz) every tick calls back and every second
// one goes on to the BIOS clock; the first of each pair is acknowledged by
// the service, the second by the BIOS, so none is left in service.
TEST_F(TimerService, CallsBackEveryTickAndPassesEverySecondOn) {
    constexpr uint64_t tick = 11922;
    struct Case {
        uint64_t clocks;
        int callbacks;
        uint32_t biosTicks;
    } cases[] = {
        {tick - 1, 0, 0},
        {tick, 1, 0},
        {2 * tick, 2, 1},
        {3 * tick, 3, 1},
        {2 * uint64_t(pc::inputClockHz), 200, 100},  // two seconds
    };
    for (const Case& c : cases) {
        pc::powerOn(host);
        resetTimerService();
        callbacks = 0;
        timerAttach();
        timerStart();
        timerSetCallback(callback(countingCallback));
        pc::advanceClock(c.clocks);
        EXPECT_EQ(callbacks, c.callbacks) << c.clocks << " clocks";
        EXPECT_EQ(pc::biosTicks(), c.biosTicks) << c.clocks << " clocks";
        EXPECT_FALSE(pc::picInService()) << c.clocks << " clocks";
    }
}

// Entered the way the kit's handler enters it (flags pushed, far call),
// nothing but the handler itself puts the interrupted code's registers
// back, on a tick it acknowledges and on one it passes on.
TEST_F(TimerService, TickPreservesTheFullRegisters) {
    timerAttach();
    timerStart();
    timerSetCallback(callback(clobberingCallback));
    pc::Registers interrupted;
    interrupted.eax = 0x12345678;
    interrupted.ebx = 0x9ABCDEF0;
    interrupted.ecx = 0x0F1E2D3C;
    interrupted.edx = 0x4B5A6978;
    interrupted.esi = 0x0BADF00D;
    interrupted.edi = 0xFEEDFACE;
    interrupted.ebp = 0x87654321;
    interrupted.ds = 0x1234;
    interrupted.es = 0x5678;
    for (const char* tick : {"acknowledged by the service", "passed on to the BIOS clock"}) {
        SCOPED_TRACE(tick);
        uint32_t biosTicks = pc::biosTicks();
        pc::cpu = interrupted;
        pc::callAsInterrupt(timerTickHandlerAddress());
        const pc::Registers& r = pc::cpu;
        EXPECT_EQ(r.eax, interrupted.eax);
        EXPECT_EQ(r.ebx, interrupted.ebx);
        EXPECT_EQ(r.ecx, interrupted.ecx);
        EXPECT_EQ(r.edx, interrupted.edx);
        EXPECT_EQ(r.esi, interrupted.esi);
        EXPECT_EQ(r.edi, interrupted.edi);
        EXPECT_EQ(r.ebp, interrupted.ebp);
        EXPECT_EQ(r.ds, interrupted.ds);
        EXPECT_EQ(r.es, interrupted.es);
        EXPECT_EQ(pc::biosTicks() - biosTicks, chainToggle == 0 ? 1u : 0u);
    }
    EXPECT_EQ(callbacks, 2);
}

} // namespace
