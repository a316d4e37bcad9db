// The expanded memory manager: how it is found, its functions and errors,
// and pages that keep their bytes through the frame.
#include <gtest/gtest.h>
#include <cstring>
#include "platform/cpu.h"
#include "support/vpc_fixture.h"

namespace {

// Drives the expanded memory manager through INT 67h and checks the status in AH, where zero means
// success. Results in BX, DX and AL stay in pc::cpu until the next call, so a test must fetch a
// new handle from DX at once. Pages allocated with function 43h are mapped with 44h into a frame
// of four 16384-byte windows, which the tests access directly as memory, and are given back with
// 45h. Tests of other configurations power the machine on again first.
class Ems : public VpcTest {
protected:
    // INT 67h; returns AH.
    uint8_t emm(uint8_t function, uint16_t bx = 0, uint16_t dx = 0, uint8_t al = 0) {
        pc::cpu.setAh(function);
        pc::cpu.setAl(al);
        pc::cpu.setBx(bx);
        pc::cpu.setDx(dx);
        pc::interrupt(0x67);
        return pc::cpu.ah();
    }
    // The vector's segment alone is used, and the name is looked for at offset 0Ah, where a DOS
    // device header keeps it. It has no closing zero, hence the fixed eight bytes.
    bool signature() { return std::memcmp(pc::seg(pc::getVector(0x67).segment) + 0x0A, "EMMXXXX0", 8) == 0; }
    uint8_t* frame() { return pc::seg(0xE000); }
};

TEST_F(Ems, FoundThroughItsVectorWithFourMegabytes) {
    ASSERT_TRUE(signature());
    EXPECT_EQ(emm(0x40), 0);
    EXPECT_EQ(emm(0x41), 0);
    EXPECT_EQ(pc::cpu.bx(), 0xE000);
    EXPECT_EQ(emm(0x42), 0);
    // 256 pages of 16 KB make the four megabytes; BX counts the free pages and DX the total.
    EXPECT_EQ(pc::cpu.bx(), 256);
    EXPECT_EQ(pc::cpu.dx(), 256);
    EXPECT_EQ(emm(0x46), 0);
    EXPECT_EQ(pc::cpu.al(), 0x40);
    EXPECT_EQ(emm(0x99), 0x84);
}

TEST_F(Ems, PagesKeepTheirBytesThroughTheFrame) {
    ASSERT_EQ(emm(0x43, 3), 0);
    uint16_t handle = pc::cpu.dx();
    EXPECT_EQ(emm(0x42), 0);
    EXPECT_EQ(pc::cpu.bx(), 253);
    EXPECT_EQ(emm(0x4C, 0, handle), 0);
    EXPECT_EQ(pc::cpu.bx(), 3);
    EXPECT_EQ(emm(0x4B), 0);
    EXPECT_EQ(pc::cpu.bx(), 1);
    // Each logical page gets its own bytes through physical page 0 ...
    for (uint16_t page = 0; page < 3; ++page) {
        ASSERT_EQ(emm(0x44, page, handle, 0), 0);
        std::memset(frame(), 'a' + page, 16384);
    }
    // ... and shows them again wherever it is mapped.
    ASSERT_EQ(emm(0x44, 0, handle, 3), 0);
    ASSERT_EQ(emm(0x44, 1, handle, 0), 0);
    // Window 0 has shown other pages since page 0 was filled, so the 'a' in window 3 must come
    // from the page itself.
    EXPECT_EQ(frame()[3 * 16384 + 100], 'a');
    EXPECT_EQ(frame()[16383], 'b');
    ASSERT_EQ(emm(0x44, 2, handle, 1), 0);
    EXPECT_EQ(frame()[16384 + 5], 'c');
    ASSERT_EQ(emm(0x44, 0xFFFF, handle, 1), 0);  // unmapped
    ASSERT_EQ(emm(0x44, 2, handle, 2), 0);
    EXPECT_EQ(frame()[2 * 16384], 'c');
    EXPECT_EQ(emm(0x45, 0, handle), 0);
    EXPECT_EQ(emm(0x42), 0);
    EXPECT_EQ(pc::cpu.bx(), 256);
}

TEST_F(Ems, ErrorsAsTheManagerReportsThem) {
    EXPECT_EQ(emm(0x43, 0), 0x89);
    EXPECT_EQ(emm(0x43, 257), 0x87);
    // Leaves 6 of 256 pages free. Asking for 7 then gives 88h, too few free, while 257 gave 87h,
    // more than exist.
    ASSERT_EQ(emm(0x43, 250), 0);
    uint16_t handle = pc::cpu.dx();
    EXPECT_EQ(emm(0x43, 7), 0x88);
    EXPECT_EQ(emm(0x44, 0, uint16_t(handle + 1), 0), 0x83);
    EXPECT_EQ(emm(0x44, 250, handle, 0), 0x8A);
    EXPECT_EQ(emm(0x44, 0, handle, 4), 0x8B);
    EXPECT_EQ(emm(0x4C, 0, 0), 0x83);
    // The pages must be back before handles are counted; with six left, the loop would run out of
    // pages first.
    EXPECT_EQ(emm(0x45, 0, handle), 0);
    EXPECT_EQ(emm(0x45, 0, handle), 0x83);
    int handles = 0;
    while (emm(0x43, 1) == 0) ++handles;
    EXPECT_EQ(pc::cpu.ah(), 0x85);
    EXPECT_EQ(handles, 63);
}

TEST_F(Ems, FaultyManagerFailsEveryRequest) {
    pc::MachineConfig config;
    config.emsFaulty = true;
    powerOn(config);
    // The signature is still there, so a program finds the manager and meets the fault on its
    // first request.
    ASSERT_TRUE(signature());
    for (uint8_t function : {0x40, 0x41, 0x42, 0x43, 0x46})
        EXPECT_EQ(emm(function, 1), 0x80) << std::hex << int(function);
}

TEST_F(Ems, NoManagerWithoutExpandedMemory) {
    pc::MachineConfig config;
    config.emsBytes = 0;
    powerOn(config);
    EXPECT_FALSE(signature());
}

} // namespace
