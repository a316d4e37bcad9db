// Reading modules: the signature table, files cut short, the real modules
// of the test set-up, and where the kit keeps what it read.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/runtime.h"
#include "sound/kit_module.h"
#include "support/kit_fixture.h"
#include "support/test_module.h"

namespace {
using testing_support::buildModule;
using testing_support::KitTest;
using testing_support::ModuleShape;

// A result of 0 means that no row fits, so the rejected strings run through the same check as the
// good ones. In the rows with a digit the digit is the count: "6CHN" gives 6, "32CH" gives 32 and
// "TDZ1" gives 1.
TEST(ModuleSignature, EveryRowOfTheTableAndWhatFitsNone) {
    struct Case {
        const char* bytes;
        uint16_t channels;
    } cases[] = {
        {"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"OCTA", 8}, {"6CHN", 6}, {"8CHN", 8}, {"16CH", 16},
        {"32CH", 32}, {"TDZ4", 4}, {"TDZ1", 1},
        // Rejected: a count of 0, a non-digit where a digit belongs, case, near misses.
        {"0CHN", 0}, {"00CH", 0}, {"TDZ0", 0}, {"xCHN", 0}, {"1xCH", 0}, {"TDZx", 0}, {"m.k.", 0},
        {"M.K ", 0}, {"FLT8", 0}, {"6CHn", 0}, {"\0\0\0\0", 0}, {":CHN", 0},
    };
    for (const Case& c : cases) {
        uint8_t sig[4];
        // Copies exactly four bytes and leaves the terminator behind, because the signature is a
        // fixed field and not a C string.
        std::memcpy(sig, c.bytes, 4);
        EXPECT_EQ(moduleChannels(sig), c.channels) << c.bytes;
    }
}

// Each read goes through soundPlayModule, so a test sees what the whole program would: the exit
// code, the console line and the state of the machine afterwards.
class ModuleReader : public KitTest {
protected:
    // Plays the file through the program's operation; the console when it ended the program.
    std::string readEnding(const std::vector<uint8_t>& bytes) {
        folder.write("skyg1az.mod", bytes);
        startWith(noSound());
        // The exit code is checked here and the console is handed back, so a caller only has to
        // compare the message. The check does not stop the test, and the text is returned even
        // when the code is wrong.
        EXPECT_EQ(ending([] { soundPlayModule("skyg1az.mod"); }), 1);
        return host.console;
    }
};

TEST_F(ModuleReader, FailuresEndTheProgramWithTheKitsLineAndTheTimerBack) {
    std::vector<uint8_t> good = buildModule({});
    // The cuts are placed around the 1084-byte header. 1083 bytes leave it one byte short, 1084 +
    // 500 ends inside the first pattern, since a four-channel pattern takes 64 * 4 * 4 = 1024
    // bytes, and dropping the last byte of the file shortens only the sample data.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* line;
    } cases[] = {
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 1083), "Unexpected end of file"},
        {"cut inside the patterns", std::vector<uint8_t>(good.begin(), good.begin() + 1084 + 500), "Unexpected end of file"},
        {"cut inside the samples", std::vector<uint8_t>(good.begin(), good.end() - 1), "Unexpected end of file"},
        {"no row fits the signature", buildModule({.signature = "0CHN"}), "Invalid module file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before ended the program, so the machine starts afresh. The console belongs to
        // the host and is cleared separately, or the lines of earlier cases would stay in front.
        powerOn();
        host.console.clear();
        std::string console = readEnding(c.bytes);
        EXPECT_EQ(console, std::string("MIDAS Error: ") + c.line + "\r\n");
        EXPECT_EQ(pc::videoMode(), 0x03);
        // Vector 8 is the timer interrupt. It must point at the BIOS handler again, since a
        // program that ends with its own handler installed leaves the clock calling into freed
        // memory.
        EXPECT_EQ(pc::getVector(8), biosClock);
        EXPECT_EQ(pc::pitDivisor(), 23844u);
        pc::cpu.setAh(0x4B);  // what the kit took of expanded memory went back
        pc::interrupt(0x67);
        // Function 4Bh of the expanded memory manager returns the number of open handles in BX, so
        // 0 shows that no handle was left open.
        EXPECT_EQ(pc::cpu.bx(), 0);
    }
}

// Nothing is written to the folder first, so the open itself fails. This message differs from the
// one for a file that opens and is then too short.
TEST_F(ModuleReader, AMissingFileIsFileDoesNotExist) {
    startWith(noSound());
    EXPECT_EQ(ending([] { soundPlayModule("skyg1az.mod"); }), 1);
    EXPECT_EQ(host.console, "MIDAS Error: File does not exist\r\n");
    EXPECT_EQ(pc::getVector(8), biosClock);
}

// The song plays only patterns 0 and 1, but a later order entry names pattern 3, so the count must
// be 3 + 1 = 4 and not 2. A reader that stopped at the song length would take the start of the
// samples from the wrong place.
TEST_F(ModuleReader, PatternsCountTheHighestOfAll128OrderEntries) {
    // Order entries past the song length still count, as the format stores them.
    std::vector<uint8_t> bytes = buildModule({.orders = {0, 1}, .highestOrderEntry = 3});
    folder.write("skyg1az.mod", bytes);
    startWith(noSound());
    soundPlayModule("skyg1az.mod");
    EXPECT_EQ(musicModule->patterns, 4);
    // Puts the module together again from where the kit stored it. Equality with the file shows
    // that the patterns the song never plays were kept as well.
    EXPECT_EQ(kitModuleBytes(musicModule), bytes);
    // With no sound card in use, both the patterns and the samples sit in memory the kit
    // allocated. The UltraSound test below expects otherwise for the samples.
    EXPECT_TRUE(musicModule->patternData.allocated);
    EXPECT_TRUE(musicModule->sampleData.allocated);
    soundStop();
}

TEST_F(ModuleReader, RealModulesReadWithTheChannelsLibopenmptCounts) {
    std::vector<std::filesystem::path> files;
    for (const char* dir : {"/usr/share/games/freedroid/sound", "/usr/share/games/circuslinux/data/music"}) {
        // With an error code passed in, a folder that does not exist gives an empty loop instead
        // of an exception.
        std::error_code e;
        for (const auto& entry : std::filesystem::directory_iterator(dir, e))
            if (entry.path().extension() == ".mod") files.push_back(entry.path());
    }
    if (files.empty()) GTEST_SKIP() << "freedroid-data and circuslinux-data are not installed";
    int notFour = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration, and the
        // empty braces stand for the end-of-stream iterator.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        // An independent reader gives the expected channel count, so the test needs no table of
        // the installed files.
        openmpt::module reference(bytes);
        powerOn();
        folder.write("skyg1az.mod", bytes);
        startWith(noSound());
        soundPlayModule("skyg1az.mod");
        EXPECT_EQ(musicModule->channels, reference.get_num_channels());
        std::vector<uint8_t> stored = kitModuleBytes(musicModule);
        // Must stop the test when it fails: std::equal below takes its length from the stored
        // bytes and would run past the end of a shorter file. The file may be longer, and bytes
        // after the stored part are not compared.
        ASSERT_LE(stored.size(), bytes.size());
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), bytes.begin()));
        // The comparison adds 1 for each module that does not have four channels, so the last
        // check proves that the set held more than the common layout.
        notFour += musicModule->channels != 4;
        soundStop();
    }
    EXPECT_GE(files.size(), 13u);
    EXPECT_GE(notFour, 1);  // the six-channel one
}

// The two samples take 120000 bytes, far more than the 32768 of the first case. The faulty manager
// has 4 MiB, so there it is the manager and not the size that fails.
TEST_F(ModuleReader, MemoryThatRunsOut) {
    std::vector<uint8_t> bytes = buildModule({.sampleBytes = {60000, 60000}});
    auto ems = [](uint32_t bytes, bool faulty) {
        pc::MachineConfig config;
        config.emsBytes = bytes;
        config.emsFaulty = faulty;
        return config;
    };
    struct Case {
        const char* what;
        pc::MachineConfig config;
        const char* line;
    } cases[] = {
        {"expanded memory too small", ems(32768, false), "Out of EMS memory"},
        {"the manager fails", ems(4u << 20, true), "Expanded Memory Manager failure"},
        {"no manager at all", ems(0, false), "Expanded Memory Manager failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        powerOn(c.config);
        host.console.clear();
        EXPECT_EQ(readEnding(bytes), std::string("MIDAS Error: ") + c.line + "\r\n");
    }
    powerOn();
    host.console.clear();
    folder.write("skyg1az.mod", bytes);
    startWith(noSound());
    // The limit is set after the kit has started, so the start has the whole heap and only the
    // reading of the module runs short.
    rt::setHeapEnd(rt::heapPointer() + 512);  // no room for the header's record
    EXPECT_EQ(ending([] { soundPlayModule("skyg1az.mod"); }), 1);
    EXPECT_EQ(host.console, "MIDAS Error: Out of conventional memory\r\n");
}

TEST_F(ModuleReader, SamplesGoToTheUltraSoundsOwnMemory) {
    pc::MachineConfig config;
    config.ultraSound = pc::UltraSoundConfig{};
    SoundSettings gus;
    gus.deviceNumber = deviceUltraSound;
    gus.ioPort = 0x240;

    powerOn(config);
    std::vector<uint8_t> fits = buildModule({.sampleBytes = {60000, 60000}});
    folder.write("skyg1az.mod", fits);
    startWith(gus);
    soundPlayModule("skyg1az.mod");
    // The samples were moved to the card, so no copy stays allocated in main memory. The byte
    // comparison below then has to read them back from the card.
    EXPECT_TRUE(musicModule->samplesOnCard);
    EXPECT_FALSE(musicModule->sampleData.allocated);
    EXPECT_EQ(kitModuleBytes(musicModule), fits);
    soundStop();

    // The two samples add up to 262140 bytes, 4 fewer than the card's 262144, and the read still
    // has to fail. The bare sum of the lengths is therefore not enough to tell whether samples
    // fit.
    config.ultraSound->memoryBytes = 256 * 1024;
    powerOn(config);
    host.console.clear();
    folder.write("skyg1az.mod", buildModule({.sampleBytes = {131070, 131070}}));
    startWith(gus);
    EXPECT_EQ(ending([] { soundPlayModule("skyg1az.mod"); }), 1);
    EXPECT_EQ(host.console, "MIDAS Error: Out of soundcard memory\r\n");
}

} // namespace
