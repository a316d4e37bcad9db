// The BIOS keyboard buffer: 16 slots at 0040:001E..003D, head at 001Ah and
// tail at 001Ch, one slot always free, so 15 keys; both wrap around.
#include <gtest/gtest.h>
#include <cstdint>
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/memory.h"
#include "support/vpc_fixture.h"

namespace {

class KeyboardBuffer : public VpcTest {
protected:
    static uint16_t head() { return pc::peek16(0x41A); }
    static uint16_t tail() { return pc::peek16(0x41C); }
    // Key number n: scan code n, character 'a' + n.
    static bool push(int n) { return pc::keyboardPush(uint8_t(n), uint8_t('a' + n)); }
    static uint16_t readKey() {
        pc::cpu.setAh(0x00);
        pc::interrupt(0x16);
        return pc::cpu.ax();
    }
    static uint16_t key(int n) { return uint16_t(n << 8 | ('a' + n)); }
};

TEST_F(KeyboardBuffer, FifteenKeysThenTheSixteenthIsRefused) {
    EXPECT_EQ(head(), 0x1E);
    EXPECT_EQ(tail(), 0x1E);
    for (int n = 0; n < 15; ++n) ASSERT_TRUE(push(n)) << n;
    EXPECT_EQ(tail(), 0x3C);  // the last slot, 3Ch, stays free
    EXPECT_FALSE(push(15));
    EXPECT_EQ(tail(), 0x3C);
    EXPECT_EQ(pc::keyboardCount(), 15);
    EXPECT_EQ(pc::peek16(0x41E), key(0));
    EXPECT_EQ(pc::peek16(0x43A), key(14));
}

TEST_F(KeyboardBuffer, HeadAndTailWrapAroundInOrder) {
    for (int n = 0; n < 15; ++n) push(n);
    for (int n = 0; n < 5; ++n) EXPECT_EQ(readKey(), key(n));
    EXPECT_EQ(head(), 0x28);
    for (int n = 15; n < 20; ++n) ASSERT_TRUE(push(n)) << n;
    EXPECT_EQ(pc::peek16(0x43C), key(15));  // the last slot...
    EXPECT_EQ(pc::peek16(0x41E), key(16));  // ...then the first again
    EXPECT_EQ(tail(), 0x26);
    EXPECT_FALSE(push(20));                 // full again, across the wrap
    EXPECT_EQ(pc::keyboardCount(), 15);

    // INT 16h function 01h shows the head key without taking it.
    pc::cpu.setAh(0x01);
    pc::interrupt(0x16);
    EXPECT_FALSE(pc::cpu.zero());
    EXPECT_EQ(pc::cpu.ax(), key(5));

    for (int n = 5; n < 20; ++n) ASSERT_EQ(readKey(), key(n)) << n;
    EXPECT_EQ(head(), 0x26);
    EXPECT_TRUE(pc::keyboardEmpty());
    pc::cpu.setAh(0x01);
    pc::interrupt(0x16);
    EXPECT_TRUE(pc::cpu.zero());
}

} // namespace
