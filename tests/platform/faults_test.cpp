// End of interrupt in all its forms, and DOS transfers at the edge of a segment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/ports.h"
#include "support/vpc_fixture.h"

namespace {

// Checks which commands to port 20h let the next timer tick through, and how INT 21h transfers
// behave at a segment's end and on a full disk. The interrupt handler takes no arguments, so the
// command it sends and the count of its runs are shared through two globals, set afresh for each
// case. The DOS tests work in a folder of their own and compare emulated memory with host files.
uint8_t endOfInterrupt = 0;
int handlerRuns = 0;
void acknowledgingHandler() {
    ++handlerRuns;
    pc::out8(0x20, endOfInterrupt);
}

TEST_F(VpcTest, OnlyAnEndOfInterruptForIrq0ReleasesTheNextTick) {
    struct Case {
        uint8_t command;
        bool ends;
    } cases[] = {
        {0x20, true},   // non-specific
        {0x60, true},   // specific, IRQ 0
        {0x61, false},  // specific, IRQ 1: not ours
        {0x67, false},
        {0xE0, true},   // rotate on specific EOI, IRQ 0
        {0x28, false},  // OCW3
        {0x30, false},  // ICW1
        {0x00, false},
    };
    for (const Case& c : cases) {
        // A command that does not end the interrupt leaves it in service, so each case needs a
        // fresh machine.
        pc::powerOn(host);
        endOfInterrupt = c.command;
        handlerRuns = 0;
        // Vector 8 is where the timer's IRQ 0 arrives.
        pc::setVector(8, pc::installRoutine(pc::programCodeSegment, acknowledgingHandler, "acknowledging"));
        pc::advanceClock(pc::pitDivisor() * 3);
        // Three timer periods pass. Without a valid end of interrupt the first tick stays in
        // service and holds back the other two, so the handler runs once.
        EXPECT_EQ(handlerRuns, c.ends ? 3 : 1) << std::hex << int(c.command);
        EXPECT_EQ(pc::picInService(), !c.ends) << std::hex << int(c.command);
    }
}

class DosEdges : public VpcTest {
protected:
    std::filesystem::path previous, folder;
    void SetUp() override {
        VpcTest::SetUp();
        previous = std::filesystem::current_path();
        // The process number keeps test processes running at the same time out of each other's
        // folder.
        folder = std::filesystem::temp_directory_path() / ("invite_edges_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }
    void TearDown() override {
        // The folder is left before it is removed, since Windows refuses to delete a current
        // directory.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }
    // Returns AX alone; the carry flag stays in pc::cpu, to be checked before the next call.
    uint16_t dos(uint8_t function, uint8_t al, uint16_t bx, uint16_t cx, uint16_t ds, uint16_t dx) {
        pc::cpu.setAh(function);
        pc::cpu.setAl(al);
        pc::cpu.setBx(bx);
        pc::cpu.setCx(cx);
        pc::cpu.ds = ds;
        pc::cpu.setDx(dx);
        pc::interrupt(0x21);
        return pc::cpu.ax();
    }
    uint16_t open(const char* name, bool create) {
        // The name gets a segment of its own, away from the bytes the tests place around segment
        // 2000h.
        std::strcpy(reinterpret_cast<char*>(pc::seg(0x5000)), name);
        uint16_t handle = dos(create ? 0x3C : 0x3D, 2, 0, 0, 0x5000, 0);
        EXPECT_FALSE(pc::cpu.carry()) << name;
        return handle;
    }
};

TEST_F(DosEdges, ReadPastTheSegmentEndWrapsToItsStart) {
    std::vector<uint8_t> bytes(0x20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(0xA0 + i);
    std::ofstream("DATA.BIN", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 0x20);
    uint16_t handle = open("DATA.BIN", false);
    // From offset FFF0h, 16 bytes fit below the segment's end. The other 16 continue at offset 0,
    // linear 20000h, and not at 30000h.
    EXPECT_EQ(dos(0x3F, 0, handle, 0x20, 0x2000, 0xFFF0), 0x20);
    EXPECT_FALSE(pc::cpu.carry());
    EXPECT_EQ(std::memcmp(pc::memory + 0x2FFF0, bytes.data(), 0x10), 0);
    EXPECT_EQ(std::memcmp(pc::memory + 0x20000, bytes.data() + 0x10, 0x10), 0);
    EXPECT_EQ(pc::memory[0x30000], 0);  // nothing beyond the segment
    dos(0x3E, 0, handle, 0, 0, 0);  // Windows deletes no open file
}

TEST_F(DosEdges, LargestReadAtTheTopStaysInsideMemory) {
    std::vector<char> bytes(0xFFFF, 'x');
    std::ofstream("BIG.BIN", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    uint16_t handle = open("BIG.BIN", false);
    // The first byte lands at offset FFFFh, linear 10FFEFh, and the other 65534 wrap to offset 0,
    // linear FFFF0h. Without the wrap the read would run on past 10FFEFh.
    EXPECT_EQ(dos(0x3F, 0, handle, 0xFFFF, 0xFFFF, 0xFFFF), 0xFFFF);
    EXPECT_EQ(pc::memory[0x10FFEF], 'x');  // FFFF:FFFF, then from FFFF:0000 on
    EXPECT_EQ(pc::memory[0xFFFF0], 'x');
    dos(0x3E, 0, handle, 0, 0, 0);
}

TEST_F(DosEdges, WritePastTheSegmentEndTakesItsStart) {
    std::memcpy(pc::memory + 0x2FFF8, "ABCDEFGH", 8);
    std::memcpy(pc::memory + 0x20000, "IJKL", 4);
    uint16_t handle = open("OUT.BIN", true);
    // Eight bytes come from offsets FFF8h to FFFFh and the last four from offset 0.
    EXPECT_EQ(dos(0x40, 0, handle, 12, 0x2000, 0xFFF8), 12);
    dos(0x3E, 0, handle, 0, 0, 0);
    std::ifstream in("OUT.BIN", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ABCDEFGHIJKL");
}

#ifndef _WIN32  // Linux's /dev/full and /proc
// The DOS handle's file is swapped for /dev/full, a disk with no room left.
TEST_F(DosEdges, FullDiskIsAShortCountNotAnError) {
    uint16_t handle = open("FULL.BIN", true);
    // The links under /proc/self/fd hold absolute paths, so the name is resolved fully before it
    // is compared.
    std::string path = std::filesystem::canonical("FULL.BIN");
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    bool swapped = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target == path) {
            // dup2 puts /dev/full under the same descriptor number, so the DOS handle leads to it
            // without knowing of the change.
            ASSERT_GE(dup2(full, std::stoi(entry.path().filename())), 0);
            swapped = true;
        }
    }
    ::close(full);
    // Without the swap the write would go to an ordinary file and the check below would test
    // something else.
    ASSERT_TRUE(swapped);
    // The host refuses the write for lack of space; DOS reports that as zero bytes written with
    // carry clear.
    EXPECT_EQ(dos(0x40, 0, handle, 100, 0x2000, 0), 0);
    EXPECT_FALSE(pc::cpu.carry());
}
#endif

} // namespace
