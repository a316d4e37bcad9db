// Segment-aligned blocks, the palette port, and the fatal exit.
#include <gtest/gtest.h>
#include <cstring>
#include "machine/memory_services.h"
#include "machine/timer_service.h"
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "support/vpc_fixture.h"

namespace {

TEST_F(VpcTest, AllocSegmentSkipsAMisalignedStart) {
    rt::getMem(8);  // the next free position is now at offset 8
    uint32_t misaligned = rt::heapPointer();
    ASSERT_EQ(misaligned % 16, 8u);
    pc::FarPtr block = allocSegment(100);
    EXPECT_EQ(block.offset, 0);
    EXPECT_EQ(pc::linear(block), misaligned + 8);  // the next paragraph
    // The 8-byte filler stays allocated just below the block.
    EXPECT_EQ(rt::heapPointer(), misaligned + 8 + 104);
    rt::freeMem(block, 100);
    EXPECT_EQ(rt::heapPointer(), misaligned + 8);
}

TEST_F(VpcTest, AllocSegmentOfAWholeSegment) {
    rt::getMem(8);
    pc::FarPtr a = allocSegment(65535), b = allocSegment(65535);
    EXPECT_EQ(a.offset, 0);
    EXPECT_EQ(b.segment - a.segment, 0x1000);  // each fills its 64 KiB
}

TEST_F(VpcTest, SetDacEntryWritesIndexThenComponents) {
    setDacEntry(0x128, 10, 20, 0x13F);  // only the low bytes are taken
    const uint8_t* p = pc::dacPalette() + 0x28 * 3;
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 63);
}

TEST_F(VpcTest, FatalExitLeavesTextModeWithTheMessage) {
    resetTimerService();
    pc::FarPtr bios = pc::getVector(8);
    timerAttach();
    timerStart();
    setGraphicsMode();
    const char message[] = "MIDAS Error: File does not exist";
    std::memcpy(pc::seg(rt::dataSegment) + 0x800, message, sizeof message);
    try {
        fatalExit({0x800, rt::dataSegment});
    } catch (const pc::ProgramExit& end) {
        EXPECT_EQ(end.code, 1);
    }
    EXPECT_EQ(pc::videoMode(), 0x03);
    EXPECT_EQ(pc::getVector(8), bios);
    EXPECT_EQ(pc::pitDivisor(), 23844u);
    const uint8_t* text = pc::seg(pc::textSegment);
    for (size_t i = 0; i + 1 < sizeof message; ++i) EXPECT_EQ(text[i * 2], uint8_t(message[i])) << i;
    EXPECT_EQ(pc::textCursor().row, 1);
    EXPECT_EQ(host.console, std::string(message) + "\r\n");
}

} // namespace
