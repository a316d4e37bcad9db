// The two DMA controllers: registers through the byte flip-flop, the play
// position, terminal count, auto-init and the address math of both sizes.
#include <gtest/gtest.h>
#include <vector>
#include "platform/devices.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/sound_helpers.h"
#include "support/vpc_fixture.h"

namespace {

uint16_t readWord(uint16_t port) {
    uint8_t low = pc::in8(port);
    return uint16_t(low | pc::in8(port) << 8);
}

TEST_F(VpcTest, DmaCountsDownAndShowsWhereItIs) {
    for (uint32_t i = 0; i < 16; ++i) pc::memory[0x31000 + i] = uint8_t(i);
    EXPECT_TRUE(pc::dmaMasked(1));  // masked from power-on
    sb::programDma(1, 0x31000, 10, false);
    EXPECT_FALSE(pc::dmaMasked(1));
    uint8_t got[16] = {};
    EXPECT_EQ(pc::dmaRead(1, got, 4), 4u);
    pc::out8(0x0C, 0);
    EXPECT_EQ(readWord(0x02), 0x1004);  // address moved on
    EXPECT_EQ(readWord(0x03), 5);       // 6 bytes left, as count - 1
    EXPECT_EQ(pc::in8(0x08) & 2, 0);
    EXPECT_EQ(pc::dmaRead(1, got + 4, 12), 6u);  // stops at terminal count
    EXPECT_EQ(std::vector<uint8_t>(got, got + 10), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(pc::in8(0x08) & 2, 2);
    EXPECT_EQ(pc::in8(0x08) & 2, 0);  // cleared by the read
    EXPECT_TRUE(pc::dmaMasked(1));    // and the channel masked itself
    EXPECT_EQ(pc::dmaRead(1, got, 1), 0u);
}

TEST_F(VpcTest, DmaAutoInitStartsOverAndMasksStopIt) {
    for (uint32_t i = 0; i < 4; ++i) pc::memory[0x32000 + i] = uint8_t(10 + i);
    sb::programDma(3, 0x32000, 4, true);
    uint8_t got[10] = {};
    EXPECT_EQ(pc::dmaRead(3, got, 10), 10u);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 10), (std::vector<uint8_t>{10, 11, 12, 13, 10, 11, 12, 13, 10, 11}));
    pc::out8(0x0A, 4 | 3);
    EXPECT_EQ(pc::dmaRead(3, got, 1), 0u);
    pc::out8(0x0F, 0x00);  // all unmasked
    EXPECT_EQ(pc::dmaRead(3, got, 1), 1u);
    pc::out8(0x0D, 0);  // master clear
    EXPECT_TRUE(pc::dmaMasked(3));
    // Writing memory is no playback.
    pc::out8(0x0B, 0x44 | 3);
    pc::out8(0x0A, 3);
    EXPECT_EQ(pc::dmaRead(3, got, 1), 0u);
}

TEST_F(VpcTest, DmaWrapsWithinItsPage) {
    struct Case {
        int channel;
        uint8_t page;
        uint16_t address;       // as programmed: bytes, or words on 4-7
        uint32_t first, second;  // physical addresses of the first two units
    } cases[] = {
        {1, 0x02, 0xFFFF, 0x2FFFF, 0x20000},
        {2, 0x05, 0x1234, 0x51234, 0x51235},
        {5, 0x03, 0x8000, 0x30000, 0x30002},  // (page & FEh) << 16 | address << 1
        {5, 0x02, 0xFFFF, 0x3FFFE, 0x20000},  // 128 KiB pages
        {7, 0x04, 0x0001, 0x40002, 0x40004},
    };
    for (const Case& c : cases) {
        pc::powerOn(host);
        bool words = c.channel >= 4;
        pc::memory[c.first] = 0x11;
        pc::memory[c.second] = 0x22;
        if (words) {
            pc::memory[c.first + 1] = 0x33;
            pc::memory[c.second + 1] = 0x44;
        }
        static constexpr uint8_t pagePorts[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
        int n = c.channel & 3;
        uint16_t addressPort = uint16_t(words ? 0xC0 + n * 4 : n * 2);
        pc::out8(words ? 0xD6 : 0x0B, uint8_t(0x08 | n));
        pc::out8(words ? 0xD8 : 0x0C, 0);
        pc::out8(addressPort, uint8_t(c.address));
        pc::out8(addressPort, uint8_t(c.address >> 8));
        pc::out8(uint16_t(addressPort + (words ? 2 : 1)), 9);
        pc::out8(uint16_t(addressPort + (words ? 2 : 1)), 0);
        pc::out8(pagePorts[c.channel], c.page);
        pc::out8(words ? 0xD4 : 0x0A, uint8_t(n));
        uint8_t got[4] = {};
        EXPECT_EQ(pc::dmaRead(c.channel, got, words ? 4 : 2), words ? 4u : 2u) << c.channel;
        std::vector<uint8_t> expected = words ? std::vector<uint8_t>{0x11, 0x33, 0x22, 0x44}
                                              : std::vector<uint8_t>{0x11, 0x22};
        EXPECT_EQ(std::vector<uint8_t>(got, got + expected.size()), expected) << c.channel << " " << c.address;
    }
}

} // namespace
