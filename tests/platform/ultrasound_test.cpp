// The Gravis UltraSound: its DRAM through the GF1's ports and a voice that
// loops 16-bit samples at the 14-voice rate.
#include <gtest/gtest.h>
#include <vector>
#include "platform/cpu.h"
#include "platform/ports.h"
#include "support/vpc_fixture.h"

namespace {

constexpr uint16_t port = 0x240;

void select(uint8_t index) { pc::out8(port + 0x103, index); }
void set8(uint8_t index, uint8_t v) {
    select(index);
    pc::out8(port + 0x105, v);
}
void set16(uint8_t index, uint16_t v) {
    select(index);
    pc::out8(port + 0x104, uint8_t(v));
    pc::out8(port + 0x105, uint8_t(v >> 8));
}
uint16_t get16(uint8_t index) {
    select(index);
    uint8_t low = pc::in8(port + 0x104);
    return uint16_t(low | pc::in8(port + 0x105) << 8);
}
void poke(uint32_t address, uint8_t v) {
    set16(0x43, uint16_t(address));
    set8(0x44, uint8_t(address >> 16));
    pc::out8(port + 0x107, v);
}
uint8_t peek(uint32_t address) {
    set16(0x43, uint16_t(address));
    set8(0x44, uint8_t(address >> 16));
    return pc::in8(port + 0x107);
}
// An address register pair: high bits 12-0 = address 19-7, low bits 15-9 = 6-0.
void setAddress(uint8_t highIndex, uint32_t address) {
    set16(highIndex, uint16_t(address >> 7 & 0x1FFF));
    set16(uint8_t(highIndex + 1), uint16_t((address & 0x7F) << 9));
}

class UltraSound : public VpcTest {
protected:
    void powerOnWith(uint32_t memoryBytes) {
        pc::MachineConfig config;
        config.ultraSound = pc::UltraSoundConfig{};
        config.ultraSound->memoryBytes = memoryBytes;
        powerOn(config);
        pc::disableInterrupts();
    }
    void SetUp() override {
        VpcTest::SetUp();
        powerOnWith(1u << 20);
    }
    testing_support::ScriptedHost::CardAudio& played() { return host.audio[pc::AudioCard::ultraSound]; }
};

TEST_F(UltraSound, DramTakesAndGivesBytesAndWrapsAtOneMegabyte) {
    set8(0x4C, 1);
    poke(0x12345, 0x5A);
    poke(0xFFFFF, 0xA5);
    EXPECT_EQ(peek(0x12345), 0x5A);
    EXPECT_EQ(peek(0xFFFFF), 0xA5);
    poke(0x100000, 0x77);  // bit 20 is not there: address 0
    EXPECT_EQ(peek(0), 0x77);
    EXPECT_EQ(pc::in8(port + 0x104 + 0x100), 0xFF);  // nothing at P+204h
}

TEST_F(UltraSound, MissingMemoryReadsZeroAndKeepsNothing) {
    powerOnWith(256u << 10);
    poke(0x3FFFF, 0x11);
    poke(0x40000, 0x22);
    EXPECT_EQ(peek(0x3FFFF), 0x11);
    EXPECT_EQ(peek(0x40000), 0);
    EXPECT_EQ(peek(0), 0);  // and did not land elsewhere
}

TEST_F(UltraSound, NotThereWithoutTheConfig) {
    pc::powerOn(host);
    EXPECT_EQ(pc::in8(port + 0x107), 0xFF);
    EXPECT_EQ(pc::in8(port + 0x105), 0xFF);
}

// Voice 0 loops 100 16-bit samples at step 1 and half gain, full left.
TEST_F(UltraSound, LoopingSixteenBitVoiceAtFortyFourKilohertz) {
    set8(0x4C, 0);
    set8(0x4C, 1);
    std::vector<int16_t> ramp(101);
    for (int i = 0; i < 101; ++i) {
        ramp[i] = int16_t(i * 600 - 30000);
        poke(uint32_t(i) * 2, uint8_t(ramp[i]));  // the voice's byte address is twice its sample's
        poke(uint32_t(i) * 2 + 1, uint8_t(uint16_t(ramp[i]) >> 8));
    }
    set8(0x0E, 0xCD);  // 14 voices
    pc::out8(port + 0x102, 0);
    setAddress(0x02, 0);
    setAddress(0x04, 100);
    setAddress(0x0A, 0);
    set16(0x01, 1024);    // one sample a frame
    set16(0x09, 0xF000);  // e = 15, m = 0: gain 1/2
    set8(0x0C, 0);
    set8(0x00, 0x0C);     // 16-bit, looping, running
    set8(0x4C, 3);
    pc::advanceClock(pc::inputClockHz);
    ASSERT_EQ(played().formats.size(), 1u);
    EXPECT_EQ(played().formats[0], (pc::AudioFormat{44100, 2, 16}));
    const std::vector<uint8_t>& bytes = played().bytes;
    ASSERT_EQ(bytes.size(), 44100u * 4);
    for (size_t f = 0; f < 44100; ++f) {
        auto left = int16_t(uint16_t(bytes[f * 4] | bytes[f * 4 + 1] << 8));
        auto right = int16_t(uint16_t(bytes[f * 4 + 2] | bytes[f * 4 + 3] << 8));
        ASSERT_EQ(left, ramp[f % 100] >> 1) << "frame " << f;
        ASSERT_EQ(right, 0) << "frame " << f;
    }
    // The play position: 44100 samples on, within the loop.
    EXPECT_EQ(get16(0x8A) << 7 | get16(0x8B) >> 9, 44100 % 100);
    select(0x80);
    EXPECT_EQ(pc::in8(port + 0x105) & 1, 0);  // still running
    set8(0x0E, 0xDF);  // 32 voices: the output opens again at the slower rate
    ASSERT_EQ(played().formats.size(), 2u);
    EXPECT_EQ(played().formats[1], (pc::AudioFormat{19294, 2, 16}));
    set8(0x4C, 0);
    EXPECT_EQ(played().closes, 1);
}

// Half a step a frame: every other frame lies halfway between two samples.
TEST_F(UltraSound, EightBitVoiceInterpolatesAndStopsAtItsEnd) {
    set8(0x4C, 1);
    for (uint32_t i = 0; i < 5; ++i) poke(0x1000 + i, uint8_t(int8_t(i * 20)));
    pc::out8(port + 0x102, 3);
    setAddress(0x02, 0x1000);
    setAddress(0x04, 0x1004);
    setAddress(0x0A, 0x1000);
    set16(0x01, 512);
    set16(0x09, 0xF000);
    set8(0x0C, 15);  // full right
    set8(0x00, 0x00);
    set8(0x4C, 3);
    pc::advanceClock(pc::inputClockHz / 100);  // 441 frames
    const std::vector<uint8_t>& bytes = played().bytes;
    ASSERT_GE(bytes.size(), 40u);
    std::vector<int16_t> right;
    for (size_t f = 0; f < 10; ++f) right.push_back(int16_t(uint16_t(bytes[f * 4 + 2] | bytes[f * 4 + 3] << 8)));
    // 8-bit samples count 256 to a step; half gain.
    EXPECT_EQ(right, (std::vector<int16_t>{0, 1280, 2560, 3840, 5120, 6400, 7680, 8960, 0, 0}));
    select(0x80);
    EXPECT_EQ(pc::in8(port + 0x105) & 1, 1);  // stopped at the end
}

} // namespace
