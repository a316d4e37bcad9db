// The devices and services of the virtual PC.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "platform/runtime.h"
#include "support/vpc_fixture.h"

namespace {

// Exercises the virtual PC from the program's side, through ports, software interrupts and the
// runtime's calls. Most tests load registers in pc::cpu, raise an interrupt and then look at the
// registers, at machine memory or at what the host object recorded. The machine is global state,
// which is why the tests that need it run on the VpcTest fixture; the DAC conversion needs none
// and is a plain test. Time passes when a test advances the clock, so tick counts are exact.
TEST(Dac, WidensEveryLevelToEightBits) {
    for (uint8_t v = 0; v < 64; ++v) {
        uint8_t wide = pc::dacLevelTo8(v);
        EXPECT_EQ(wide >> 2, v) << int(v);  // the top six bits are the level
        // The low two bits repeat the level's top two, which stretches the range to full scale: 32
        // becomes 128 + 2 = 130, and 63 becomes 252 + 3 = 255.
        EXPECT_EQ(wide & 3, v >> 4) << int(v);
    }
    EXPECT_EQ(pc::dacLevelTo8(0), 0);
    EXPECT_EQ(pc::dacLevelTo8(63), 255);
}

TEST_F(VpcTest, DacTakesRedGreenBlueAndAdvances) {
    // Writing starts at colour 254 and the index moves on after three components, so six values
    // fill colours 254 and 255.
    pc::out8(0x3C8, 254);
    for (uint8_t v : {1, 2, 3, 4, 5, 70}) pc::out8(0x3C9, v);  // 70 keeps its low six bits
    const uint8_t* p = pc::dacPalette();
    EXPECT_EQ(std::vector<uint8_t>(p + 254 * 3, p + 256 * 3), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // Reading has its own index port. Colour 255 took the fourth to sixth values, so its red is 4.
    pc::out8(0x3C7, 255);
    EXPECT_EQ(pc::in8(0x3C9), 4);
}

TEST_F(VpcTest, UnknownPortsReadAllOnes) {
    pc::out8(0x2F8, 0x55);
    EXPECT_EQ(pc::in8(0x2F8), 0xFF);
}

TEST_F(VpcTest, CallingAnEmptyVectorIsAMachineFault) {
    try {
        pc::interrupt(0x99);
        FAIL() << "no fault";
    } catch (const pc::MachineFault& fault) {
        // The fault's text must name the far address found in the vector, which is what tells a
        // maintainer that nothing was installed there.
        EXPECT_NE(std::string(fault.what()).find("0000:0000"), std::string::npos) << fault.what();
    }
}

// The BIOS clock on INT 8 at the power-on rate of 65536 input clocks a tick.
TEST_F(VpcTest, BiosClockCountsTicksAndAcknowledges) {
    EXPECT_EQ(pc::pitDivisor(), 65536u);
    // 1193182 clocks / 65536 = 18.2, so 18 whole ticks.
    pc::advanceClock(pc::inputClockHz);  // one second
    EXPECT_EQ(pc::biosTicks(), 18u);
    EXPECT_FALSE(pc::picInService());
}

TEST_F(VpcTest, TimerRateFollowsTheDivisor) {
    pc::out8(0x43, 0x36);
    pc::out8(0x40, 0x92);
    pc::out8(0x40, 0x2E);  // 11922: about 100 Hz
    EXPECT_EQ(pc::pitDivisor(), 11922u);
    pc::advanceClock(pc::inputClockHz);
    EXPECT_EQ(pc::biosTicks(), 100u);
    // No new control word is needed to load another divisor, and a divisor of 0 counts as 65536.
    pc::out8(0x40, 0);
    pc::out8(0x40, 0);
    EXPECT_EQ(pc::pitDivisor(), 65536u);
}

// A handler that never acknowledges holds every later timer interrupt back.
int unacknowledgedTicks = 0;
void silentHandler() { ++unacknowledgedTicks; }

TEST_F(VpcTest, UnacknowledgedInterruptHoldsBackTheNext) {
    // The handler is a plain function and can only count in a global, so each test has to start it
    // from zero.
    unacknowledgedTicks = 0;
    pc::setVector(8, pc::installRoutine(pc::programCodeSegment, silentHandler, "silent"));
    pc::advanceClock(pc::inputClockHz);
    EXPECT_EQ(unacknowledgedTicks, 1);
    // The end-of-interrupt command frees the controller. The ticks that came due meanwhile were
    // merged into one request, so a single clock later the count is 2, not 18.
    pc::out8(0x20, 0x20);
    pc::advanceClock(1);
    EXPECT_EQ(unacknowledgedTicks, 2);
}

TEST_F(VpcTest, InterruptsWaitWhileDisabled) {
    pc::disableInterrupts();
    pc::advanceClock(pc::inputClockHz);
    EXPECT_EQ(pc::biosTicks(), 0u);
    pc::enableInterrupts();
    // The held request is delivered by enabling interrupts itself; the clock does not move between
    // the two lines.
    EXPECT_GT(pc::biosTicks(), 0u);
}

// popf after a cli: the one request held meanwhile is taken at once, with
// no boundary and the clock standing; the ticks that fell due while it was
// pending are merged into it.
TEST_F(VpcTest, PopfTakesTheHeldTickAtOnce) {
    pc::disableInterrupts();
    // Three ticks fall due, at 65536, 131072 and 196608 clocks, and 100 clocks of the fourth
    // period have passed. Another 65536 clocks therefore cross just one more due time.
    pc::advanceClock(65536 * 3 + 100);
    EXPECT_EQ(pc::biosTicks(), 0u);
    uint64_t now = pc::clockNow();
    pc::restoreInterrupts(false);
    EXPECT_EQ(pc::biosTicks(), 0u) << "IF stays clear";
    pc::restoreInterrupts(true);
    EXPECT_EQ(pc::biosTicks(), 1u);
    EXPECT_EQ(pc::clockNow(), now);
    pc::advanceClock(65536);
    EXPECT_EQ(pc::biosTicks(), 2u) << "the period goes on from where it was";
}

TEST_F(VpcTest, KeyboardHoldsFifteenKeys) {
    int taken = 0;
    // Each accepted push adds 1, so the last five of the twenty add nothing.
    for (int i = 0; i < 20; ++i) taken += pc::keyboardPush(0x1E, 'a');
    EXPECT_EQ(taken, 15);
    EXPECT_EQ(pc::keyboardCount(), 15);
}

TEST_F(VpcTest, ExtendedKeyReadsAsZeroThenScanCode) {
    // Character 0 marks an extended key, which the runtime hands out in two reads although it
    // fills one place in the buffer.
    pc::keyboardPush(0x48, 0);
    pc::keyboardPush(0x1E, 'a');
    EXPECT_TRUE(rt::keyPressed());
    EXPECT_EQ(rt::readKey(), 0);
    EXPECT_TRUE(rt::keyPressed());  // the scan code still waits
    EXPECT_EQ(rt::readKey(), 0x48);
    EXPECT_EQ(rt::readKey(), 'a');
    EXPECT_FALSE(rt::keyPressed());
}

TEST_F(VpcTest, TextModeTeletypeAndCursor) {
    pc::cpu.setAx(0x0003);
    pc::interrupt(0x10);
    rt::write("Hi\r\nthere");
    EXPECT_EQ(host.console, "Hi\r\nthere");
    const uint8_t* text = pc::seg(pc::textSegment);
    EXPECT_EQ(text[0], 'H');
    // A row is 80 cells of two bytes, character and attribute, so row 1 starts at byte 160.
    EXPECT_EQ(text[160], 't');
    EXPECT_EQ(pc::textCursor().row, 1);
    EXPECT_EQ(pc::textCursor().column, 5);
    pc::cpu.setAh(0x01);
    // Bit 5 of CH, the cursor's start line, hides the cursor.
    pc::cpu.setCx(0x2000);
    pc::interrupt(0x10);
    EXPECT_FALSE(pc::textCursor().visible);
}

TEST_F(VpcTest, GraphicsModeClearsTheScreen) {
    // Leaves a mark first, so that the zero read after the mode change proves the clearing.
    pc::seg(pc::graphicsSegment)[100] = 7;
    pc::cpu.setAx(0x0013);
    pc::interrupt(0x10);
    EXPECT_EQ(pc::videoMode(), 0x13);
    EXPECT_EQ(pc::seg(pc::graphicsSegment)[100], 0);
    EXPECT_EQ(host.modes.back(), 0x13);
}

// Gives each test an empty directory as the current one, where the DOS calls look for their files.
// The process id in its name keeps test processes running side by side apart. TearDown must leave
// the folder before deleting it, as some systems refuse to remove a current directory.
class DosFiles : public VpcTest {
protected:
    std::filesystem::path previous, folder;
    void SetUp() override {
        VpcTest::SetUp();
        previous = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() / ("invite_dos_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }
    void TearDown() override {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }
    // INT 21h with a name in the data segment; returns AX, carry in `failed`.
    uint16_t call(uint8_t function, uint8_t al, const char* name, bool& failed) {
        // The name goes to offset 0 of the data segment with its closing zero, matching DX = 0
        // below, and overwrites whatever lay there.
        std::strcpy(reinterpret_cast<char*>(pc::seg(rt::dataSegment)), name);
        pc::cpu.setAh(function);
        pc::cpu.setAl(al);
        pc::cpu.ds = rt::dataSegment;
        pc::cpu.setDx(0);
        pc::interrupt(0x21);
        failed = pc::cpu.carry();
        return pc::cpu.ax();
    }
};

TEST_F(DosFiles, NamesMatchWithoutRegardToCase) {
    // The temporary stream closes at the end of this statement, so the three bytes are in the file
    // before DOS opens it.
    std::ofstream("SKYG1AZ.MOD") << "abc";
    bool failed = true;
    uint16_t handle = call(0x3D, 0, "skyg1az.mod", failed);
    ASSERT_FALSE(failed);
    pc::cpu.setAh(0x3F);
    pc::cpu.setBx(handle);
    pc::cpu.setCx(10);
    pc::cpu.ds = rt::dataSegment;
    // The buffer lies at 200h, clear of the file name at offset 0. Ten bytes are asked for and AX
    // returns the three there were.
    pc::cpu.setDx(0x200);
    pc::interrupt(0x21);
    EXPECT_EQ(pc::cpu.ax(), 3);
    EXPECT_EQ(std::memcmp(pc::seg(rt::dataSegment) + 0x200, "abc", 3), 0);
    pc::cpu.setAh(0x3E);  // closed, since Windows deletes no open file
    pc::interrupt(0x21);
    EXPECT_FALSE(pc::cpu.carry());
}

TEST_F(DosFiles, MissingFilesAndPathsAreRefused) {
    struct Case {
        const char* name;
        uint16_t error;
    } cases[] = {{"missing.cfg", 2}, {"../etc/passwd", 3}, {"sub/file", 3}, {"C:\\AUTOEXEC.BAT", 3}, {"", 3}};
    for (const Case& c : cases) {
        bool failed = false;
        uint16_t ax = call(0x3D, 0, c.name, failed);
        EXPECT_TRUE(failed) << c.name;
        EXPECT_EQ(ax, c.error) << c.name;
    }
}

TEST_F(VpcTest, HeapWorksInEightByteUnits) {
    uint32_t origin = rt::heapPointer();
    pc::FarPtr a = rt::getMem(1);
    pc::FarPtr b = rt::getMem(9);
    EXPECT_EQ(pc::linear(a), origin);
    EXPECT_EQ(pc::linear(b), origin + 8);
    EXPECT_EQ(b.offset, 8);  // normalised: offset 0 or 8
    // Sizes round up to multiples of eight: 1 takes 8 and 9 takes 16, 24 in all. Freeing in
    // reverse order brings the pointer back down step by step.
    EXPECT_EQ(rt::heapPointer(), origin + 24);
    rt::freeMem(b, 9);
    EXPECT_EQ(rt::heapPointer(), origin + 8);
    rt::freeMem(a, 1);
    EXPECT_EQ(rt::heapPointer(), origin);
}

int exitProcRuns = 0;
void countingExitProc() { ++exitProcRuns; }

TEST_F(VpcTest, ExhaustedHeapIsRuntimeError203AfterTheExitProcedures) {
    exitProcRuns = 0;
    rt::addExitProc(countingExitProc);
    // Leaves 1000 bytes, so the request for 2000 cannot be met. The program's end arrives as a
    // ProgramExit exception, by which time the exit procedure has run and the message is on the
    // console.
    rt::setHeapEnd(rt::heapPointer() + 1000);
    try {
        rt::getMem(2000);
        FAIL() << "the heap gave more than it has";
    } catch (const pc::ProgramExit& end) {
        EXPECT_EQ(end.code, 203);
    }
    EXPECT_EQ(exitProcRuns, 1);
    EXPECT_EQ(host.console, "Runtime error 203\r\n");
}

} // namespace
