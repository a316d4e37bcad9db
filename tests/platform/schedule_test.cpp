// The device schedule: a card plays in virtual time, interleaved with the
// timer interrupts in time order, whatever steps the host's clock takes.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/ports.h"
#include "platform/sound_helpers.h"
#include "support/vpc_fixture.h"

namespace {

// A Sound Blaster plays a ring of 4096 bytes at 22050 Hz, 8-bit mono. On
// every tick the handler writes the tick's number into exactly the frames
// the card will play before the next tick; the card must hand the host
// exactly those numbers, in order.
constexpr uint32_t ringBytes = 4096;
constexpr uint32_t ringAddress = 0x40000;
constexpr uint32_t rate_hz = 22050;
constexpr uint16_t divisor = 11932;  // about 100 Hz
uint64_t startClock = 0, firstTick = 0;
uint32_t tickNumber = 0;

uint64_t frameAt(uint64_t clock) { return (clock - startClock) * rate_hz / pc::inputClockHz; }

void fillingHandler() {
    ++tickNumber;
    uint64_t now = pc::clockNow();
    for (uint64_t f = frameAt(now); f < frameAt(now + divisor); ++f)
        pc::memory[ringAddress + f % ringBytes] = uint8_t(tickNumber);
    pc::out8(0x20, 0x20);
}

class Schedule : public VpcTest {
protected:
    // Runs one second in host clock steps of the given lengths, in turn.
    std::vector<uint8_t> run(const std::vector<uint64_t>& steps) {
        pc::MachineConfig config;
        config.soundBlaster = pc::SoundBlasterConfig{};
        host.audio.clear();
        powerOn(config);
        tickNumber = 0;
        pc::setVector(8, pc::installRoutine(pc::programCodeSegment, fillingHandler, "filling"));
        pc::out8(0x43, 0x36);
        pc::out8(0x40, uint8_t(divisor));
        pc::out8(0x40, uint8_t(divisor >> 8));
        // Until the first tick the ring holds a marker.
        for (uint32_t i = 0; i < ringBytes; ++i) pc::memory[ringAddress + i] = 0xEE;
        sb::programDma8(1, ringAddress, ringBytes, true);
        sb::resetDsp();
        sb::dsp(0x41);
        sb::dsp(uint8_t(rate_hz >> 8));
        sb::dsp(uint8_t(rate_hz));
        sb::dsp(0xC6);  // 8-bit, auto-init
        sb::dsp(0x00);  // mono, unsigned
        sb::dsp(0xFF);
        sb::dsp(0x07);
        startClock = pc::clockNow();
        firstTick = pc::nextTimerDue();
        uint64_t end = startClock + pc::inputClockHz;
        for (size_t i = 0; pc::clockNow() < end; ++i) {
            pc::setClock(std::min(end, pc::clockNow() + steps[i % steps.size()]));
            pc::boundary();
        }
        return host.audio[pc::AudioCard::soundBlaster].bytes;
    }
};

TEST_F(Schedule, CardPlaysWhatEachTickWroteWhateverTheHostSteps) {
    std::vector<uint8_t> even = run({ms(1)});
    std::vector<uint8_t> jittery = run({ms(3), ms(47), 7, ms(120), ms(9), 1, ms(33)});
    ASSERT_EQ(even.size(), rate_hz);
    EXPECT_EQ(jittery, even);  // the same samples for the same virtual time
    // Every frame carries the number of the tick before it was played.
    std::vector<uint8_t> expected(rate_hz, 0xEE);
    for (uint32_t k = 0; firstTick + uint64_t(k) * divisor < startClock + pc::inputClockHz; ++k) {
        uint64_t tick = firstTick + uint64_t(k) * divisor;
        for (uint64_t f = frameAt(tick); f < std::min<uint64_t>(frameAt(tick + divisor), rate_hz); ++f)
            expected[f] = uint8_t(k + 1);
    }
    EXPECT_EQ(even, expected);
}

// A held tick does not hold the clock or the cards: both reach the target.
int heldRuns = 0;
void silentHandler() { ++heldRuns; }

TEST_F(Schedule, HeldTickLetsTheClockAndTheCardGoOn) {
    pc::MachineConfig config;
    config.soundBlaster = pc::SoundBlasterConfig{};
    powerOn(config);
    heldRuns = 0;
    pc::setVector(8, pc::installRoutine(pc::programCodeSegment, silentHandler, "silent"));
    sb::programDma8(1, ringAddress, ringBytes, true);
    sb::resetDsp();
    sb::dsp(0x40);
    sb::dsp(256 - 100);  // 10000 Hz
    sb::dsp(0x48);
    sb::dsp(0xFF);
    sb::dsp(0x0F);
    sb::dsp(0x1C);
    pc::setClock(pc::clockNow() + pc::inputClockHz);
    pc::boundary();
    EXPECT_EQ(heldRuns, 1);
    EXPECT_EQ(host.audio[pc::AudioCard::soundBlaster].bytes.size(), 10000u);
    pc::out8(0x20, 0x20);
    pc::boundary();
    EXPECT_EQ(heldRuns, 2);  // the held tick comes at the next chance
}

// A host that comes back from a long stop: the missed time is dropped,
// not played in a rush, and the timer goes on from the new present.
TEST_F(Schedule, FarBehindTheHostClockSkipsTheGap) {
    pc::MachineConfig config;
    config.soundBlaster = pc::SoundBlasterConfig{};
    powerOn(config);
    sb::programDma8(1, ringAddress, ringBytes, true);
    sb::resetDsp();
    sb::dsp(0x40);
    sb::dsp(256 - 100);  // 10000 Hz
    sb::dsp(0x1C);
    uint64_t stop = pc::clockNow() + 10 * uint64_t(pc::inputClockHz);
    pc::setClock(stop);
    pc::boundary();
    EXPECT_EQ(pc::clockNow(), stop);
    EXPECT_TRUE(host.audio[pc::AudioCard::soundBlaster].bytes.empty());
    EXPECT_GT(pc::nextTimerDue(), stop);
    EXPECT_LE(pc::nextTimerDue(), stop + 65536);
    EXPECT_EQ(pc::biosTicks(), 1u);  // the missed ticks fold into one
    pc::setClock(stop + pc::inputClockHz / 10);
    pc::boundary();
    EXPECT_EQ(host.audio[pc::AudioCard::soundBlaster].bytes.size(), pc::inputClockHz / 10 * 10000 / pc::inputClockHz);
}

} // namespace
