// The settings file: its bytes, the file test, and every way a save or a
// load can fail.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include "platform/dos.h"
#include "platform/runtime.h"
#include "sound/kit_devices.h"
#include "sound/kit_settings.h"
#include "support/program_end.h"
#include "support/temp_folder.h"
#include "support/vpc_fixture.h"

namespace {
using testing_support::TempFolder;
using Bytes = std::vector<uint8_t>;

// Seven 16-bit words, low byte first, in the order that fields() lists them. The port 0x20, 0x02
// is 0x220 and the rate 0x44, 0xAC is 0xAC44 = 44100.
const Bytes soundBlaster16 = {0x03, 0x00, 0x05, 0x00, 0x20, 0x02, 0x05, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x0A, 0x00};
// A word of 0xFFFF is -1, which marks port, IRQ and DMA channel as not set.
const Bytes noSound = {0x04, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x44, 0xAC, 0x00, 0x00};

// Lists the settings in the order of the file, so one comparison covers them all and a mismatch
// prints every value.
std::vector<int> fields(const SoundSettings& s) {
    return {s.deviceNumber, s.cardType, s.ioPort, s.irq, s.dmaChannel, s.mixingRate, s.outputMode};
}

class SettingsTest : public VpcTest {
protected:
    TempFolder folder;
    // The simulated machine is set up first and the kit's state is reset on top of it, so no
    // settings carry over from an earlier test.
    void SetUp() override {
        VpcTest::SetUp();
        resetSoundKit();
    }
    // The console output of a step that must end the program as a failure (exit code 1).
    std::string ending(const std::function<void()>& step) {
        // Checks the code without stopping, so the caller still gets the console text to compare.
        EXPECT_EQ(testing_support::exitCodeOf(step), 1);
        return host.console;
    }
};

// The last case uses values at the edges of their fields. The rate 65535 and the device -1 are the
// same two bytes in the file, so the load has to read the rate as unsigned and the device as
// signed.
TEST_F(SettingsTest, SavedBytesLoadBackAsTheSameSettings) {
    struct Case {
        SoundSettings settings;
        Bytes file;
    } cases[] = {
        {{3, 5, 0x220, 5, 1, 44100, 10}, soundBlaster16},
        {{4, 1, -1, -1, -1, 44100, 0}, noSound},
        {{-1, -1, 0xFFF, 15, 7, 65535, 5},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x0F, 0x00, 0x07, 0x00, 0xFF, 0xFF, 0x05, 0x00}},
    };
    uint32_t heap = rt::maxAvail();
    for (const Case& c : cases) {
        soundSettings = c.settings;
        kitSaveSettings(settingsFileName);
        EXPECT_EQ(TempFolder::read("MIDAS.CFG"), c.file);
        // Clears the settings between save and load, so that the values compared below can only
        // have come from the file.
        kitResetSettings();
        kitLoadSettings(settingsFileName);
        EXPECT_EQ(fields(soundSettings), fields(c.settings));
        // Each case has to create its file anew, since a save over an existing file keeps whatever
        // it does not overwrite.
        std::filesystem::remove("MIDAS.CFG");
    }
    EXPECT_EQ(rt::maxAvail(), heap) << "the file records and buffers go back to the heap";
}

TEST_F(SettingsTest, LoadReadsTheFirstFourteenBytesOnly) {
    Bytes longer = noSound;
    // The six extra bytes begin like another, different record. If the load read on past byte 14,
    // or took the last bytes of the file, the settings would change.
    for (uint8_t b : {0x03, 0x00, 0x05, 0x00, 0x20, 0x02}) longer.push_back(b);
    for (const Bytes& file : {noSound, longer}) {
        TempFolder::write("midas.cfg", file);  // DOS names match whatever the case
        kitLoadSettings(settingsFileName);
        EXPECT_EQ(fields(soundSettings), (std::vector<int>{4, 1, -1, -1, -1, 44100, 0}));
    }
}

// The order of the cases matters: the last one removes the file that the one before it left
// behind. A file that is too short and a file that is gone must give different messages.
TEST_F(SettingsTest, ShortOrMissingFileEndsTheLoad) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* line;
    } cases[] = {
        {"13 bytes", [] { TempFolder::write("MIDAS.CFG", Bytes(noSound.begin(), noSound.end() - 1)); },
         "MIDAS Error: Unexpected end of file\r\n"},
        {"empty", [] { TempFolder::write("MIDAS.CFG", {}); }, "MIDAS Error: Unexpected end of file\r\n"},
        {"gone since the test", [] { std::filesystem::remove("MIDAS.CFG"); }, "MIDAS Error: File does not exist\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.console.clear();
        c.prepare();
        EXPECT_EQ(ending([] { kitLoadSettings(settingsFileName); }), c.line);
        EXPECT_EQ(pc::videoMode(), 0x03);
    }
}

TEST_F(SettingsTest, SavingOverALongerFileKeepsItsTail) {
    TempFolder::write("MIDAS.CFG", Bytes(20, 0xEE));
    soundSettings = {4, 1, -1, -1, -1, 44100, 0};
    kitSaveSettings(settingsFileName);
    Bytes expected = noSound;
    // The save overwrites the first 14 of the 20 bytes and does not cut the file, so the last six
    // stay 0xEE.
    expected.resize(20, 0xEE);
    EXPECT_EQ(TempFolder::read("MIDAS.CFG"), expected);
}

TEST_F(SettingsTest, FileTestAnswersWhetherTheFileOpens) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        uint16_t exists;
    } cases[] = {
        {"missing", [] {}, 0},
        {"present, lower case", [] { TempFolder::write("midas.cfg", noSound); }, 1},
        {"present, empty", [] { TempFolder::write("MIDAS.CFG", {}); }, 1},
        {"a link to nowhere", [] { std::filesystem::create_symlink("nowhere/MIDAS.CFG", "MIDAS.CFG"); }, 0},
        {"a folder", [] { std::filesystem::create_directory("MIDAS.CFG"); }, 0},
    };
    uint32_t heap = rt::maxAvail();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both spellings are removed because the host's file system tells them apart, while the
        // DOS lookup would find either. remove_all is needed for the case that makes a folder.
        std::filesystem::remove_all("MIDAS.CFG");
        std::filesystem::remove_all("midas.cfg");
        c.prepare();
        // Starts at a value that is neither answer, so a call that leaves the result untouched
        // fails the check.
        uint16_t exists = 7;
        // A missing file is an answer and not an error: the call returns ok and reports 0 through
        // the second argument.
        EXPECT_EQ(kitFileExists(settingsFileName, exists), KitError::ok);
        EXPECT_EQ(exists, c.exists);
        // The record used to try the open must go back to the heap whether the open worked or not.
        EXPECT_EQ(rt::maxAvail(), heap);
    }
}

TEST_F(SettingsTest, FileThatNeitherOpensNorCanBeMadeIsUnwritable) {
    std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a link into a missing folder", [] { std::filesystem::create_symlink("nowhere/MIDAS.CFG", "MIDAS.CFG"); }},
        {"a folder of that name", [] { std::filesystem::create_directory("MIDAS.CFG"); }},
    };
    if (geteuid() != 0)  // root writes into read-only folders
        cases.emplace_back("a read-only folder", [this] {
            // Without the write permission the folder can still be entered and searched, but no
            // file can be made in it.
            std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        });
    for (const auto& [name, prepare] : cases) {
        SCOPED_TRACE(name);
        host.console.clear();
        // Removing an entry needs write permission on its folder, so the permission comes back
        // before the clean-up. The cases can then run in any order.
        std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
        std::filesystem::remove_all("MIDAS.CFG");
        prepare();
        EXPECT_EQ(ending([] { kitSaveSettings(settingsFileName); }), "MIDAS Error: Unable to write file\r\n");
        // The save must not create the missing folder that the link points into.
        EXPECT_FALSE(std::filesystem::exists("nowhere"));
    }
}

TEST_F(SettingsTest, FullDiskFailsTheWrite) {
    // A one-page file system filled to the brim; needs the right to mount.
    std::filesystem::create_directory("small");
    const std::filesystem::path small = std::filesystem::absolute("small");
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0) GTEST_SKIP() << "cannot mount a small tmpfs here";
    // The destructor runs on every way out, also when an ASSERT returns early, and before the
    // fixture's folder is destroyed. MNT_DETACH lets the unmount succeed even while the current
    // folder is still inside it.
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    std::filesystem::current_path("small");
    {
        int fd = ::open("filler", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        char page[4096] = {};
        // Writes whole pages until the system refuses one. The file system holds 4096 bytes, so no
        // block is left for the settings.
        while (::write(fd, page, sizeof page) > 0) {}
        ::close(fd);
    }
    // The expected line differs from "Unable to write file" above: here the file can be created,
    // and it is the write of its bytes that fails.
    std::string console = ending([] {
        soundSettings = {4, 1, -1, -1, -1, 44100, 0};
        kitSaveSettings(settingsFileName);
    });
    // Steps out of the small file system before it is unmounted.
    std::filesystem::current_path("..");
    EXPECT_EQ(console, "MIDAS Error: Invalid file handle\r\n");
}

TEST_F(SettingsTest, NoRoomForTheFileRecords) {
    TempFolder::write("MIDAS.CFG", noSound);
    // The end of the heap is moved down to the first free byte, so that even the smallest
    // allocation fails.
    rt::setHeapEnd(rt::heapPointer());
    uint16_t exists = 0;
    for (const std::function<void()>& step : std::vector<std::function<void()>>{
             [] { kitSaveSettings(settingsFileName); }, [] { kitLoadSettings(settingsFileName); },
             [&exists] { kitFileExists(settingsFileName, exists); }}) {
        host.console.clear();
        EXPECT_EQ(ending(step), "MIDAS Error: Out of conventional memory\r\n");
    }
    // The save has to fail before it touches the file, so the old settings survive.
    EXPECT_EQ(TempFolder::read("MIDAS.CFG"), noSound);
}

} // namespace
