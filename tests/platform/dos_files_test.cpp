// DOS file services through INT 21h with real registers: create, write,
// truncate, seek, read, close, and the error codes a program sees.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>
#include "platform/cpu.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "support/temp_folder.h"
#include "support/vpc_fixture.h"

namespace {

using testing_support::TempFolder;

// Exercises the INT 21h file functions by loading registers, raising the interrupt and copying AX,
// DX and carry into an Answer. The helpers share one data segment, with names at its start and
// transferred bytes higher up, so a call overwrites what an earlier one left there. A test creates
// or opens a name, passes the handle it got to the later calls, and then compares the registers as
// well as the files in the current directory. The create and open helpers expect success, so tests
// of refusals use withName or dos directly.
struct Answer {
    uint16_t ax = 0, dx = 0;
    bool carry = false;
};

class DosFileService : public VpcTest {
protected:
    TempFolder folder;  // the current directory for the test's life
    // A name may take the 1024 bytes below 0400h, its closing zero included, before it would run
    // into the transfer buffer.
    static constexpr uint16_t nameOffset = 0x0000, bufferOffset = 0x0400;

    // One INT 21h call; carry is set beforehand so that a success must clear it.
    static Answer dos(uint8_t ah, uint8_t al, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        pc::cpu.setAh(ah);
        pc::cpu.setAl(al);
        pc::cpu.setBx(bx);
        pc::cpu.setCx(cx);
        pc::cpu.setDx(dx);
        // The functions take their pointers as DS:DX, so DS has to name the segment that data()
        // writes into.
        pc::cpu.ds = rt::dataSegment;
        pc::cpu.setFlag(pc::Registers::carryFlag, true);
        pc::interrupt(0x21);
        // The registers are copied out at once because the next interrupt reuses them.
        return {pc::cpu.ax(), pc::cpu.dx(), pc::cpu.carry()};
    }
    static uint8_t* data(uint16_t offset) { return pc::seg(rt::dataSegment) + offset; }
    // Leaves CX at zero, which for function 3Ch means a file with no special attributes. The
    // string is copied with its closing zero, as DOS expects.
    static Answer withName(uint8_t ah, uint8_t al, const char* name) {
        std::strcpy(reinterpret_cast<char*>(data(nameOffset)), name);
        return dos(ah, al, 0, 0, nameOffset);
    }
    // A failure is recorded but does not stop the test; the value returned is then the DOS error
    // code in place of a handle.
    static uint16_t create(const char* name) {
        Answer a = withName(0x3C, 0, name);
        EXPECT_FALSE(a.carry) << name << " error " << a.ax;
        return a.ax;
    }
    static uint16_t open(const char* name, uint8_t mode) {
        Answer a = withName(0x3D, mode, name);
        EXPECT_FALSE(a.carry) << name << " error " << a.ax;
        return a.ax;
    }
    // The length travels in CX, so the text has to stay below 64 KB. An empty text would send a
    // count of zero, which sets the file's size instead of writing.
    static Answer write(uint16_t handle, const std::string& text) {
        std::memcpy(data(bufferOffset), text.data(), text.size());
        return dos(0x40, 0, handle, uint16_t(text.size()), bufferOffset);
    }
    static std::string read(uint16_t handle, uint16_t count) {
        Answer a = dos(0x3F, 0, handle, count, bufferOffset);
        EXPECT_FALSE(a.carry) << "read error " << a.ax;
        // AX is the number of bytes really read, so the string is built from that count: stale
        // buffer bytes stay out and zero bytes inside the data are kept.
        return a.carry ? "" : std::string(reinterpret_cast<char*>(data(bufferOffset)), a.ax);
    }
    // The new position as DX:AX.
    static uint32_t seek(uint16_t handle, uint8_t from, int32_t distance) {
        // The signed distance becomes its two's complement before it is split: -5 is FFFFFFFBh,
        // sent as CX = FFFFh and DX = FFFBh.
        uint32_t d = uint32_t(distance);
        Answer a = dos(0x42, from, handle, uint16_t(d >> 16), uint16_t(d));
        EXPECT_FALSE(a.carry) << "seek error " << a.ax;
        // DX is widened before the shift so that its bits land in the upper half: DX = 1 and AX =
        // 2345h give 12345h.
        return uint32_t(a.dx) << 16 | a.ax;
    }
    // Reads the host's file without going through INT 21h, so a mistake shared by the DOS read and
    // write functions would still show.
    static std::string onDisk(const std::string& name) {
        std::vector<uint8_t> bytes = TempFolder::read(name);
        return {bytes.begin(), bytes.end()};
    }
    // Lists one level, so a subdirectory counts as one name and its contents are left out. The set
    // makes the host's listing order irrelevant.
    static std::set<std::string> entries() {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(".")) names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(DosFileService, CreateWriteSeekReadClose) {
    uint16_t handle = create("NOTES.TXT");
    EXPECT_GE(handle, 5);  // 0..4 are the standard devices
    EXPECT_EQ(entries(), std::set<std::string>{"NOTES.TXT"});
    Answer put = write(handle, "HELLO, WORLD");
    EXPECT_FALSE(put.carry);
    EXPECT_EQ(put.ax, 12);

    EXPECT_EQ(seek(handle, 0, 7), 7u);
    EXPECT_EQ(read(handle, 5), "WORLD");
    // The read of five bytes from 7 moved the position to 12, and 12 - 5 is 7 again.
    EXPECT_EQ(seek(handle, 1, -5), 7u);      // from the current position, backwards
    EXPECT_EQ(read(handle, 2), "WO");
    EXPECT_EQ(seek(handle, 2, 0), 12u);      // the end: the size
    EXPECT_EQ(seek(handle, 2, -2), 10u);
    // Ten of the twelve bytes lie before the position, so a request for 100 yields the last two.
    EXPECT_EQ(read(handle, 100), "LD");      // a short count at the end
    EXPECT_EQ(read(handle, 100), "");        // nothing past it, and no error
    // Moving the position does not change the size: the file still has its twelve bytes when it is
    // compared after the close.
    EXPECT_EQ(seek(handle, 0, 0x12345), 0x12345u);  // past the end, in DX:AX

    EXPECT_FALSE(dos(0x3E, 0, handle).carry);
    EXPECT_EQ(onDisk("NOTES.TXT"), "HELLO, WORLD");
}

// Function 40h with CX = 0 makes the current position the new size. Both directions are tried on
// one handle: from ten bytes down to four, then from four up to six.
TEST_F(DosFileService, WriteOfNothingCutsOrExtendsTheFileAtThePosition) {
    uint16_t handle = create("CUT.BIN");
    write(handle, "0123456789");
    EXPECT_EQ(seek(handle, 0, 4), 4u);
    Answer cut = dos(0x40, 0, handle, 0, bufferOffset);
    EXPECT_FALSE(cut.carry);
    EXPECT_EQ(cut.ax, 0);
    // A seek to the end reports the size, which shows that the cut has taken effect for the open
    // handle too.
    EXPECT_EQ(seek(handle, 2, 0), 4u);
    // The handle is still open here, so the new size must reach the host's file without waiting
    // for the close.
    EXPECT_EQ(onDisk("CUT.BIN"), "0123");
    // Past the end, the file grows to the position with zero bytes.
    EXPECT_EQ(seek(handle, 0, 6), 6u);
    EXPECT_FALSE(dos(0x40, 0, handle, 0, bufferOffset).carry);
    // The length is spelled out because a string built from the literal alone would stop at the
    // first zero byte.
    EXPECT_EQ(onDisk("CUT.BIN"), std::string("0123\0\0", 6));
    dos(0x3E, 0, handle);
}

TEST_F(DosFileService, CreateEmptiesAnExistingFileWhateverTheCaseOfItsName) {
    TempFolder::write("DATA.BIN", {1, 2, 3, 4});
    uint16_t handle = create("data.bin");
    dos(0x3E, 0, handle);
    // A single entry in its old spelling shows that the lower-case name found the existing file; a
    // second file would appear here on a host that tells cases apart.
    EXPECT_EQ(entries(), std::set<std::string>{"DATA.BIN"});
    EXPECT_EQ(onDisk("DATA.BIN"), "");
    // Mode 2 is read and write, and opening must match the name without regard to case just as
    // creating does.
    handle = open("Data.Bin", 2);
    EXPECT_EQ(write(handle, "xy").ax, 2);
    dos(0x3E, 0, handle);
    EXPECT_EQ(onDisk("DATA.BIN"), "xy");
}

TEST_F(DosFileService, OpenAndCreateRefuseWithTheirErrorCodes) {
    std::filesystem::create_directory("FOLDER");
    std::filesystem::create_directory("SUB");
    // The file in SUB exists, so error 3 for its path comes from the path in the name and not from
    // a missing file.
    TempFolder::write("SUB/FILE.DAT", {7});
    TempFolder::write("PLAIN.DAT", {8});
    struct Case {
        uint8_t function, mode;
        const char* name;
        uint16_t error;
    } cases[] = {
        {0x3D, 0, "NOFILE.DAT", 2},  // file not found
        {0x3D, 2, "nofile.dat", 2},
        {0x3D, 0, "SUB\\FILE.DAT", 3},  // a name with a path: path not found
        {0x3D, 0, "SUB/FILE.DAT", 3},
        {0x3D, 0, "C:FILE.DAT", 3},
        {0x3D, 0, "..", 3},
        {0x3C, 0, "SUB\\NEW.DAT", 3},
        {0x3C, 0, "../NEW.DAT", 3},
        {0x3C, 0, "", 3},
        {0x3D, 0, "FOLDER", 5},  // a directory: access denied
        {0x3D, 2, "folder", 5},
        {0x3C, 0, "FOLDER", 5},
        {0x3D, 3, "PLAIN.DAT", 12},  // no such access mode
    };
    // The cases share one directory and are expected to change nothing in it, so their order does
    // not matter.
    for (const Case& c : cases) {
        Answer a = withName(c.function, c.mode, c.name);
        EXPECT_TRUE(a.carry) << std::hex << int(c.function) << " " << c.name;
        EXPECT_EQ(a.ax, c.error) << std::hex << int(c.function) << " " << c.name;
    }
    // Nothing was made or lost along the way.
    EXPECT_EQ(entries(), (std::set<std::string>{"FOLDER", "PLAIN.DAT", "SUB"}));
    EXPECT_TRUE(std::filesystem::is_directory("FOLDER"));
    // The directory listing does not look inside SUB, so its file is checked separately.
    EXPECT_EQ(onDisk("SUB/FILE.DAT"), "\x07");
}

// Bytes as they are, whatever the host's text conventions: a ^Z ends no
// read and a line feed gains no carriage return (Windows' text mode would).
TEST_F(DosFileService, BytesPassUnchangedBothWays) {
    // Holds a ^Z in the middle and two at the end, a carriage return with a line feed, and a line
    // feed on its own.
    const std::string bytes("A\x1A\r\nB\n\x1A\x1A", 8);
    uint16_t handle = create("RAW.DAT");
    EXPECT_EQ(write(handle, bytes).ax, bytes.size());
    dos(0x3E, 0, handle);
    // Checking the host's file before reading it back keeps a conversion on writing from being
    // hidden by the opposite one on reading.
    EXPECT_EQ(onDisk("RAW.DAT"), bytes);
    handle = open("RAW.DAT", 0);
    EXPECT_EQ(read(handle, 100), bytes);
    dos(0x3E, 0, handle);
}

#ifndef _WIN32  // Windows has neither FIFOs nor /dev/null
// Opening a FIFO normally blocks until its other end is opened, so the DOS call runs on a second
// thread with a time limit. The main thread does not touch the emulated registers until that call
// has returned.
TEST_F(DosFileService, NoPlainFileUnderTheNameIsAccessDeniedWithoutWaiting) {
    ASSERT_EQ(mkfifo("PIPE.DAT", 0644), 0) << std::strerror(errno);
    std::filesystem::create_symlink("/dev/null", "DEVICE.DAT");
    struct Case {
        uint8_t function, mode;
        const char* name;
    } cases[] = {
        {0x3D, 0, "PIPE.DAT"},   {0x3D, 1, "pipe.dat"},   {0x3D, 2, "PIPE.DAT"}, {0x3C, 0, "PIPE.DAT"},
        {0x3D, 0, "DEVICE.DAT"}, {0x3D, 2, "DEVICE.DAT"}, {0x3C, 0, "DEVICE.DAT"},
    };
    for (const Case& c : cases) {
        char what[48];
        std::snprintf(what, sizeof what, "%02Xh mode %d %s", unsigned(c.function), int(c.mode), c.name);
        SCOPED_TRACE(what);
        std::future<Answer> call = std::async(std::launch::async, [c] { return withName(c.function, c.mode, c.name); });
        if (call.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            ADD_FAILURE() << "waits for the FIFO's other end";
            // Opening for both reading and writing supplies whichever end the stuck call is
            // waiting for, without blocking here. The descriptor stays open until that call has
            // returned, since a future from std::async would otherwise block in its destructor.
            int other = ::open("PIPE.DAT", O_RDWR | O_NONBLOCK);  // lets it go
            call.wait();
            if (other >= 0) ::close(other);
        }
        Answer a = call.get();
        EXPECT_TRUE(a.carry);
        EXPECT_EQ(a.ax, 5);
    }
    // Function 3Ch was tried on both names as well, and must not have replaced the FIFO or the
    // link with a plain file.
    EXPECT_TRUE(std::filesystem::is_fifo("PIPE.DAT"));
    EXPECT_EQ(std::filesystem::read_symlink("DEVICE.DAT"), "/dev/null");
}
#endif

TEST_F(DosFileService, FifteenHandlesThenTooManyOpenFiles) {
    TempFolder::write("SHARED.DAT", {'a'});
    // A set drops duplicates. Fifteen members with 5 as the smallest and 19 as the largest can
    // only be the handles 5 to 19.
    std::set<uint16_t> handles;
    for (int i = 0; i < 15; ++i) handles.insert(open("SHARED.DAT", 0));
    EXPECT_EQ(handles.size(), 15u);
    EXPECT_EQ(*handles.begin(), 5);
    EXPECT_EQ(*handles.rbegin(), 19);
    Answer more = withName(0x3D, 0, "SHARED.DAT");
    EXPECT_TRUE(more.carry);
    EXPECT_EQ(more.ax, 4);
    Answer made = withName(0x3C, 0, "OTHER.DAT");
    EXPECT_TRUE(made.carry);
    EXPECT_EQ(made.ax, 4);
    // The lack of a handle has to be noticed before the host's file is made, or a refused create
    // would leave an empty file behind.
    EXPECT_FALSE(TempFolder::exists("OTHER.DAT"));
    // A closed handle is free again.
    EXPECT_FALSE(dos(0x3E, 0, 9).carry);
    // With the other fourteen still open, 9 is the one handle that can be given out.
    EXPECT_EQ(open("SHARED.DAT", 0), 9);
}

TEST_F(DosFileService, HandlesThatAreNotOpenAreInvalid) {
    uint16_t handle = create("ONCE.DAT");
    EXPECT_FALSE(dos(0x3E, 0, handle).carry);
    // Covers a handle that was just closed, the last number in the table, the first number beyond
    // it and the largest value a register holds.
    for (uint16_t bad : {handle, uint16_t(19), uint16_t(20), uint16_t(0xFFFF)})
        for (uint8_t function : {0x3E, 0x3F, 0x40, 0x42}) {
            // The count is 1 so that function 40h is asked for a real write and not for a change
            // of size.
            Answer a = dos(function, 0, bad, 1, bufferOffset);
            EXPECT_TRUE(a.carry) << std::hex << int(function) << " handle " << bad;
            EXPECT_EQ(a.ax, 6) << std::hex << int(function) << " handle " << bad;
        }
}

TEST_F(DosFileService, TransfersAgainstTheOpenModeAreDenied) {
    TempFolder::write("MODE.DAT", {'k', 'e', 'e', 'p'});
    uint16_t readOnly = open("MODE.DAT", 0);
    // The text is as long as the file's contents, so a write that slipped through would show in
    // the bytes and not in the size.
    Answer w = write(readOnly, "lost");
    EXPECT_TRUE(w.carry);
    EXPECT_EQ(w.ax, 5);
    uint16_t writeOnly = open("MODE.DAT", 1);
    // Calls dos directly because the read helper would report the expected refusal as a failure.
    Answer r = dos(0x3F, 0, writeOnly, 4, bufferOffset);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 5);
    dos(0x3E, 0, readOnly);
    dos(0x3E, 0, writeOnly);
    EXPECT_EQ(onDisk("MODE.DAT"), "keep");
}

} // namespace
