// The Sound Blaster 16: its DSP, its mixer and its transfers in virtual time.
#include <gtest/gtest.h>
#include <vector>
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/ports.h"
#include "platform/sound_helpers.h"
#include "support/vpc_fixture.h"

namespace {

// Drives the sound card through its ports and compares what the host receives with the bytes in
// machine memory. SetUp fits a machine with the card at its default settings and turns interrupts
// off, so no handler disturbs the status bits between steps. A transfer test fills memory,
// programs a DMA channel, resets the DSP and sends rate, format and length last. Only then does
// advanceClock move virtual time, and the sound, its format and its closes appear in played().
class SoundBlaster : public VpcTest {
protected:
    void SetUp() override {
        VpcTest::SetUp();
        pc::MachineConfig config;
        config.soundBlaster = pc::SoundBlasterConfig{};
        powerOn(config);
        pc::disableInterrupts();  // no timer handlers between the steps of a test
    }
    testing_support::ScriptedHost::CardAudio& played() { return host.audio[pc::AudioCard::soundBlaster]; }
    void fill(uint32_t address, uint32_t bytes) {
        // Bytes run 3, 10, 17 and so on. As 7 is odd, the pattern passes through all 256 values
        // before it repeats, so a skipped or doubled byte shows up at once.
        for (uint32_t i = 0; i < bytes; ++i) pc::memory[address + i] = uint8_t(i * 7 + 3);
    }
};

TEST_F(SoundBlaster, ResetVersionSpeakerAndInvert) {
    EXPECT_FALSE(pc::in8(sb::base + 0xE) & 0x80);  // nothing to read before a reset
    ASSERT_TRUE(sb::resetDsp());
    EXPECT_FALSE(pc::in8(sb::base + 0xC) & 0x80);  // ready for a command
    sb::dsp(0xE1);
    EXPECT_EQ(sb::readDsp(), 4);
    EXPECT_EQ(sb::readDsp(), 5);
    // D8h reports the speaker: 00h after a reset, FFh once D1h has turned it on.
    sb::dsp(0xD8);
    EXPECT_EQ(sb::readDsp(), 0x00);
    sb::dsp(0xD1);
    sb::dsp(0xD8);
    EXPECT_EQ(sb::readDsp(), 0xFF);
    sb::dsp(0xE0);
    sb::dsp(0x5A);
    EXPECT_EQ(sb::readDsp(), 0xA5);
}

TEST_F(SoundBlaster, MixerShowsTheCardsResourcesAndKeepsVolumes) {
    EXPECT_EQ(sb::mixer(0x80), 0x02);         // IRQ 5
    EXPECT_EQ(sb::mixer(0x81), 0x02 | 0x20);  // DMA 1, high DMA 5
    sb::setMixer(0x22, 0x99);
    sb::setMixer(0x30, 0xF8);
    EXPECT_EQ(sb::mixer(0x22), 0x99);
    EXPECT_EQ(sb::mixer(0x30), 0xF8);
    EXPECT_EQ(sb::mixer(0x82), 0);
    // F2h raises the card's 8-bit interrupt request without a transfer. Bit 0 of mixer register
    // 82h shows it until port base + Eh is read.
    sb::dsp(0xF2);
    EXPECT_EQ(sb::mixer(0x82) & 1, 1);
    pc::in8(sb::base + 0xE);  // acknowledges
    EXPECT_EQ(sb::mixer(0x82) & 1, 0);
}

TEST_F(SoundBlaster, ElsewhereAndWithoutTheCardThePortsAreEmpty) {
    EXPECT_EQ(pc::in8(0x24A), 0xFF);
    // Powering on without a config builds a machine that has no card, so its own ports must now
    // read FFh as well.
    pc::powerOn(host);
    EXPECT_EQ(pc::in8(sb::base + 0xE), 0xFF);
    EXPECT_EQ(pc::in8(sb::base + 0xA), 0xFF);
}

TEST_F(SoundBlaster, AutoInitEightBitPlaysTheRingAtItsRate) {
    constexpr uint32_t address = 0x30000, bytes = 1000;
    fill(address, bytes);
    sb::programDma(1, address, bytes, true);
    ASSERT_TRUE(sb::resetDsp());
    sb::dsp(0x40);
    sb::dsp(256 - 45);  // 1,000,000 / 45 = 22222 Hz
    sb::dsp(0x48);
    // Lengths are sent less one, low byte first: 499 means blocks of 500 bytes, two to each round
    // of the 1000-byte ring.
    sb::dsp(uint8_t(499));
    sb::dsp(uint8_t(499 >> 8));
    sb::dsp(0x1C);
    pc::advanceClock(pc::inputClockHz);
    ASSERT_EQ(played().formats.size(), 1u);
    EXPECT_EQ(played().formats[0], (pc::AudioFormat{22222, 1, 8}));
    ASSERT_EQ(played().bytes.size(), 22222u);
    for (size_t i = 0; i < played().bytes.size(); ++i)
        ASSERT_EQ(played().bytes[i], pc::memory[address + i % bytes]) << i;
    EXPECT_EQ(sb::mixer(0x82) & 1, 1);  // a block ended
    // Exit after this block: the rest of the current 500 bytes, then silence.
    sb::dsp(0xDA);
    pc::advanceClock(pc::inputClockHz);
    // 22222 bytes are 44 whole blocks and 222 bytes of the next. The exit command lets the
    // remaining 278 play, so the total stops at 22500.
    EXPECT_EQ(played().bytes.size(), 22222u + (500 - 22222 % 500));
    EXPECT_EQ(played().closes, 1);
}

TEST_F(SoundBlaster, SixteenBitStereoOnTheHighChannel) {
    constexpr uint32_t address = 0x40000, bytes = 4096;
    fill(address, bytes);
    sb::programDma(5, address, bytes, true);
    ASSERT_TRUE(sb::resetDsp());
    sb::dsp(0x41);
    // The rate goes high byte first, ACh then 44h, while the block length further down goes low
    // byte first.
    sb::dsp(44100 >> 8);
    sb::dsp(44100 & 0xFF);
    sb::dsp(0xB6);  // 16-bit, auto-init
    sb::dsp(0x30);  // signed stereo
    // The length counts 16-bit samples, not bytes or frames: 2048 samples are 4096 bytes, exactly
    // one round of the ring.
    sb::dsp(uint8_t(2047));
    sb::dsp(uint8_t(2047 >> 8));
    pc::advanceClock(pc::inputClockHz / 2);
    ASSERT_EQ(played().formats.size(), 1u);
    EXPECT_EQ(played().formats[0], (pc::AudioFormat{44100, 2, 16}));
    ASSERT_EQ(played().bytes.size(), 22050u * 4);  // half a second of frames
    for (size_t i = 0; i < played().bytes.size(); ++i)
        ASSERT_EQ(played().bytes[i], pc::memory[address + i % bytes]) << i;
    EXPECT_EQ(sb::mixer(0x82) & 2, 2);
    pc::in8(sb::base + 0xF);
    EXPECT_EQ(sb::mixer(0x82) & 2, 0);
}

// Bit 4 of the mode byte marks signed samples. Where memory and host format differ, the top bit of
// each sample is flipped: signed byte 7Fh is heard as FFh, and unsigned word 0034h as 8034h,
// stored as 34h 80h.
TEST_F(SoundBlaster, HostGetsUnsignedBytesAndSignedWords) {
    struct Case {
        uint8_t command, mode;
        int channel;
        std::vector<uint8_t> memory, heard;
    } cases[] = {
        {0xC0, 0x10, 1, {0x00, 0x7F, 0x80, 0xFF}, {0x80, 0xFF, 0x00, 0x7F}},  // signed 8-bit
        {0xC0, 0x00, 1, {0x00, 0x7F, 0x80, 0xFF}, {0x00, 0x7F, 0x80, 0xFF}},
        {0xB0, 0x00, 5, {0x34, 0x00, 0x00, 0x80}, {0x34, 0x80, 0x00, 0x00}},  // unsigned 16-bit
        {0xB0, 0x10, 5, {0x34, 0x00, 0x00, 0x80}, {0x34, 0x00, 0x00, 0x80}},
    };
    for (const Case& c : cases) {
        powerOn([] {
            pc::MachineConfig config;
            config.soundBlaster = pc::SoundBlasterConfig{};
            return config;
        }());
        // The host object outlives the power-on, so the previous case's bytes and close count have
        // to be dropped here.
        host.audio.clear();
        std::copy(c.memory.begin(), c.memory.end(), pc::memory + 0x20000);
        sb::programDma(c.channel, 0x20000, 4, false);
        sb::resetDsp();
        sb::dsp(0x41);
        sb::dsp(44100 >> 8);
        sb::dsp(44100 & 0xFF);
        sb::dsp(c.command);
        sb::dsp(c.mode);
        // The four bytes hold two 16-bit samples or four 8-bit ones.
        uint16_t samples = c.command == 0xB0 ? 2 : 4;
        sb::dsp(uint8_t(samples - 1));
        sb::dsp(0);
        // A hundredth of a second is 441 frames at this rate, far more than the block's two or
        // four, so the end is surely reached.
        pc::advanceClock(pc::inputClockHz / 100);
        EXPECT_EQ(played().bytes, c.heard) << std::hex << int(c.command) << " " << int(c.mode);
        EXPECT_EQ(played().closes, 1);  // single cycle: stops at the block's end
    }
}

TEST_F(SoundBlaster, TransferOnAnotherChannelPlaysNothing) {
    fill(0x30000, 1000);
    sb::programDma(3, 0x30000, 1000, true);  // the card is on DMA 1
    ASSERT_TRUE(sb::resetDsp());
    sb::dsp(0x40);
    sb::dsp(256 - 45);
    // Single-cycle 8-bit playback with its length in the command: 03E7h is 999, so 1000 bytes.
    sb::dsp(0x14);
    sb::dsp(0xE7);
    sb::dsp(0x03);
    pc::advanceClock(pc::inputClockHz);
    EXPECT_TRUE(played().bytes.empty());
}

} // namespace
