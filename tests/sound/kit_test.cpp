// The kit started and shut down: its timer in front of the timer service,
// the devices and their failures, the card variants, playback.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include "machine/timer_service.h"
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/ports.h"
#include "sound/kit_driver.h"
#include "sound/kit_module.h"
#include "sound/kit_player.h"
#include "support/kit_fixture.h"
#include "support/test_module.h"

namespace {
using testing_support::buildModule;
using testing_support::KitTest;

// Kept outside the tests because the callback is a plain function without arguments. A test that
// counts sets it to 0 first, or it would start from the count of the test before.
int ticks = 0;
void countTick() { ++ticks; }

// A PC with the card at its default settings, which the detection test finds at port 220h, IRQ 5,
// DMA channel 1 and card type 5.
pc::MachineConfig withBlaster() {
    pc::MachineConfig config;
    config.soundBlaster = pc::SoundBlasterConfig{};
    return config;
}

// Settings that match the card of withBlaster: device, card type, port, IRQ, DMA channel, rate and
// mode. Mode 10 asks for 16-bit stereo.
SoundSettings blaster16(int16_t mode = 10, uint16_t rate = 44100) {
    return {deviceSoundBlaster, 5, 0x220, 5, 1, rate, mode};
}

class Kit : public KitTest {
protected:
    // Goes from a module in memory to a playing song. The file must be written before
    // soundPlayModule, which is given nothing but its name.
    void play(const SoundSettings& settings, const std::vector<uint8_t>& module = buildModule({})) {
        folder.write("skyg1az.mod", module);
        startWith(settings);
        soundPlayModule("skyg1az.mod");
    }
};

TEST_F(Kit, TheTimerServiceTicksAbout18Point2ASecondWhileTheKitRuns) {
    ticks = 0;
    timerSetCallback(pc::installRoutine(pc::programCodeSegment, countTick, "count"));
    play(noSound());
    // The handler belongs to the program but is not the timer service's own, so the kit has put
    // its handler in front.
    EXPECT_EQ(pc::getVector(8).segment, pc::programCodeSegment);
    EXPECT_NE(pc::getVector(8), timerTickHandlerAddress());
    pc::advanceClock(seconds(60));
    // 60 * 18.2065 is about 1092 ticks. The margin of 2 leaves room for where the first and last
    // tick fall, but not for a rate that drifts.
    EXPECT_NEAR(ticks, 60 * 18.2065, 2);
    uint32_t biosTicks = pc::biosTicks();
    EXPECT_NEAR(biosTicks, 60 * 18.2065 / 2, 2);  // the service still chains every second tick

    soundStop();
    // The two are taken off in the reverse of the order they were put on: soundStop gives vector 8
    // back to the service, and the later timerStop gives it back to the BIOS.
    EXPECT_EQ(pc::getVector(8), timerTickHandlerAddress());
    EXPECT_EQ(pc::pitDivisor(), 65536u);
    EXPECT_EQ(pc::pitMode(), 3);
    soundStop();  // a second time: nothing
    EXPECT_EQ(pc::getVector(8), timerTickHandlerAddress());
    timerStop();
    EXPECT_EQ(pc::getVector(8), biosClock);
    EXPECT_EQ(pc::pitDivisor(), 23844u);
}

TEST_F(Kit, NoSoundPlaysOnAndComesBackToOrderZero) {
    // Two short orders at speed 1: the song lasts 128 rows of 20 ms.
    play(noSound(), buildModule({.orders = {0, 1}, .speed = 1}));
    EXPECT_EQ(kitDeviceOutput().mode, 0);
    // A wrap is seen as the order going down from 1 to 0. The position is read each 0.05 s and an
    // order lasts 1.28 s, so none is missed between two reads.
    int wraps = 0, last = 0;
    for (int step = 0; step < 200; ++step) {
        pc::advanceClock(seconds(0.05));
        PlayerPosition p = kitPlayerPosition();
        ASSERT_TRUE(p.playing);
        if (p.order < last) ++wraps;
        last = p.order;
    }
    // 128 rows of 20 ms are 2.56 s, and 200 steps of 0.05 s are 10 s, which holds three full songs
    // and most of a fourth.
    EXPECT_GE(wraps, 3);  // 10 s of a 2.6 s song
}

// The orders the player enters over `seconds`, one after another: "1" for
// order 1 from its first row, "1.16" for order 1 from row 16.
std::string ordersEntered(double seconds, size_t most) {
    std::string trace;
    // Order -1 matches no real order, so the first one read is entered in the trace too.
    PlayerPosition last{-1, -1, false};
    size_t entered = 0;
    // A step of 5 ms is a quarter of a 20 ms row, so the row read on a change of order is still
    // the one it was entered at. The trace ends at the given number of entries or when the time is
    // up.
    for (double t = 0; t < seconds && entered < most; t += 0.005) {
        pc::advanceClock(uint64_t(0.005 * pc::inputClockHz));
        PlayerPosition p = kitPlayerPosition();
        // An order that follows itself is not seen as a new entry. If the player stops, its order
        // is added again at each step, so a song that ends fills the trace and fails the
        // comparison.
        if (p.order == last.order && p.playing) continue;
        last = p;
        if (!trace.empty()) trace += ' ';
        trace += std::to_string(p.order);
        if (p.row != 0) trace += "." + std::to_string(p.row);
        ++entered;
    }
    return trace;
}

TEST_F(Kit, TheSongFollowsItsOwnJumpsAndGoesBackToOrderZeroWhereItEnds) {
    using testing_support::CellEffect;
    // An effect cell gives pattern, row, channel, command and parameter. The parameter of a break
    // is read as two decimal digits, so 16h is row 16 and not 22. Together with a jump to order 1
    // on the same row it enters order 1 at row 16, written 1.16 in the trace.
    constexpr uint8_t jump = 0xB, patternBreak = 0xD, setSpeed = 0xF;
    struct Case {
        const char* what;
        uint8_t restart;
        std::vector<CellEffect> effects;
        const char* orders;
    } cases[] = {
        {"no jump", 0x7F, {}, "0 1 2 0 1 2 0"},
        {"no jump, and the restart byte is not used", 1, {}, "0 1 2 0 1 2 0"},
        {"a jump back to order 1 at the song's last row", 0x7F, {{2, 63, 0, jump, 1}}, "0 1 2 1 2 1 2"},
        {"the jump, whatever the restart byte says", 2, {{2, 63, 0, jump, 1}}, "0 1 2 1 2 1 2"},
        {"a jump back from the middle of a pattern", 0x7F, {{1, 10, 0, jump, 0}}, "0 1 0 1 0 1 0"},
        // The tempo command (125 BPM, as it was) keeps libopenmpt from taking the
        // module for NoiseTracker's, whose breaks have no row.
        {"a jump and a break on one row", 0x7F,
         {{2, 63, 0, jump, 1}, {2, 63, 1, patternBreak, 0x16}, {0, 0, 2, setSpeed, 125}},
         "0 1 2 1.16 2 1.16 2"},
        {"a jump past the song's end", 1, {{2, 63, 0, jump, 5}}, "0 1 2 0 1 2 0"},
        {"a break in the last pattern ends the song", 1, {{2, 40, 0, patternBreak, 0}}, "0 1 2 0 1 2 0"},
    };
    // Each case gets a freshly powered PC and its own module, so no position or jump is left from
    // the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        powerOn();
        // Three orders at speed 1: 1.28 s each.
        play(noSound(), buildModule({.orders = {0, 1, 2}, .speed = 1, .restart = c.restart, .effects = c.effects}));
        // Seven whole orders take 7 * 1.28 = 8.96 s, so 12 s is enough for every case, and the
        // jumps and breaks only shorten it.
        EXPECT_EQ(ordersEntered(12, 7), c.orders);
        soundStop();
    }
}

TEST_F(Kit, StartFailures) {
    // The first three cases each change one value of settings that would work with this card: port
    // 220h, IRQ 5 or DMA channel 1. A device that is known but does not answer is a hardware
    // failure, while a number outside the device table is an invalid argument.
    struct Case {
        const char* what;
        pc::MachineConfig config;
        SoundSettings settings;
        const char* line;
    } cases[] = {
        {"no card at the port", withBlaster(), {3, 5, 0x240, 5, 1, 44100, 10}, "Sound Device hardware failure"},
        {"the card is not on that IRQ", withBlaster(), {3, 5, 0x220, 7, 1, 44100, 10}, "Sound Device hardware failure"},
        {"the card is not on that DMA channel", withBlaster(), {3, 5, 0x220, 5, 3, 44100, 10},
         "Sound Device hardware failure"},
        {"no Sound Blaster in the PC", {}, blaster16(), "Sound Device hardware failure"},
        {"Pro Audio Spectrum", withBlaster(), {1, 3, 0x388, 15, 5, 44100, 10}, "Sound Device hardware failure"},
        {"Windows Sound System", withBlaster(), {2, 1, 0x530, 9, 3, 44100, 10}, "Sound Device hardware failure"},
        {"no UltraSound", withBlaster(), {0, 1, 0x240, -1, -1, 44100, 10}, "Sound Device hardware failure"},
        {"device number out of range", withBlaster(), {5, 1, -1, -1, -1, 44100, 0}, "Invalid function arguments"},
        {"negative device number", withBlaster(), {-2, 1, -1, -1, -1, 44100, 0}, "Invalid function arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        powerOn(c.config);
        // The same host serves all cases, and the console is compared as a whole, so the line of
        // the case before must go.
        host.console.clear();
        // A failed start does not return to its caller: it prints its line and ends the program
        // with code 1.
        EXPECT_EQ(ending([&] { startWith(c.settings); }), 1);
        EXPECT_EQ(host.console, std::string("MIDAS Error: ") + c.line + "\r\n");
        EXPECT_EQ(pc::getVector(8), biosClock);
        // Device number 5 is refused, and this checks that it was not left behind as an index past
        // the end of the device table.
        EXPECT_EQ(currentDevice < deviceCount, true);
    }
}

TEST_F(Kit, DetectionFindsTheCardsOfTheEnvironment) {
    powerOn();
    // In a PC without cards the search ends at No Sound, so it yields a usable device here too.
    EXPECT_EQ(kitDetectDevice(), deviceNoSound);
    powerOn(withBlaster());
    EXPECT_EQ(kitDetectDevice(), deviceSoundBlaster);
    // A reference into the device table, not a copy: the checks after the next detection read the
    // new values through it.
    const SoundDeviceEntry& sb = soundDevices[deviceSoundBlaster];
    EXPECT_EQ(sb.ioPort, 0x220);
    EXPECT_EQ(sb.irq, 5);
    EXPECT_EQ(sb.dmaChannel, 1);
    EXPECT_EQ(sb.cardType, 5);
    // The strings have the form of the BLASTER and ULTRASND variables. A240 I7 D3 stands for port
    // 240h, IRQ 7 and DMA channel 3, and the first field of the other string is port 250h.
    pc::MachineConfig both = pc::MachineConfig::withHostCards("A240 I7 D3 H6 T6", "250,1,1,11,5");
    powerOn(both);
    // With both cards present the UltraSound is chosen ahead of the Sound Blaster.
    EXPECT_EQ(kitDetectDevice(), deviceUltraSound);
    EXPECT_EQ(soundDevices[deviceUltraSound].ioPort, 0x250);
    // Asks for one device by number, and fills in that device's table entry from the environment
    // when it is there.
    EXPECT_TRUE(detectDevice(deviceSoundBlaster));
    EXPECT_EQ(sb.ioPort, 0x240);
    EXPECT_EQ(sb.irq, 7);
    EXPECT_EQ(sb.dmaChannel, 3);
    EXPECT_FALSE(detectDevice(deviceWindowsSound));
    EXPECT_FALSE(detectDevice(deviceProAudio));
}

TEST_F(Kit, DeviceMinusOneIsDetectedAtStart) {
    powerOn(withBlaster());
    play({-1, -1, -1, -1, -1, 44100, 0});
    EXPECT_EQ(currentDevice, deviceSoundBlaster);
    // The number found replaces the -1 in the settings, so later readers see a real device.
    EXPECT_EQ(soundSettings.deviceNumber, deviceSoundBlaster);
    // Mode 0 asks for nothing in particular, and the card then gets the best it can play.
    EXPECT_EQ(kitDeviceOutput().mode, modeStereo | mode16Bit);
    soundStop();
}

TEST_F(Kit, AFailingShutdownHasItsOwnLine) {
    play(noSound());
    // The failure is handed in directly instead of being provoked. The error text is the one a
    // failed start prints, and the words before it tell the two apart.
    EXPECT_EQ(ending([] { kitShutdownFailure(KitError::hardwareFailure); }), 1);
    EXPECT_EQ(host.console, "FATAL MIDAS uninitialization failure: Sound Device hardware failure\r\n");
    EXPECT_EQ(pc::videoMode(), 0x03);
}

TEST_F(Kit, SettingsAllMinusOneRunTheDevicesOwnDetection) {
    powerOn(pc::MachineConfig::withHostCards("A240 I7 D3 H6 T6", nullptr));
    play({deviceSoundBlaster, -1, -1, -1, -1, 22050, 9});
    // Port 240h can only have come from the environment string, since the settings named no port.
    EXPECT_EQ(soundDevices[deviceSoundBlaster].ioPort, 0x240);
    EXPECT_EQ(kitDeviceOutput().rate_hz, 22050u);
    soundStop();
}

TEST_F(Kit, EachVariantPlaysOnlyWhatItCould) {
    // Types 1 to 4 get rates that divide 1,000,000 by a whole number: 1000000 / 45 = 22222 and
    // 1000000 / 23 = 43478, with half of that, 21739, for stereo on type 4. Type 5 plays the rate
    // asked for, held between 5000 and 44100, so 65535 gives 44100 and 0 gives 5000. A mode beyond
    // the card is lowered, as when mode 10 becomes 8-bit mono on type 1.
    struct Case {
        int16_t cardType, mode;
        uint16_t rate;
        uint32_t rate_hz;
        uint8_t played;
    } cases[] = {
        {1, 10, 44100, 22222, modeMono | mode8Bit},    {2, 10, 44100, 22222, modeMono | mode8Bit},
        {3, 10, 44100, 43478, modeMono | mode8Bit},    {3, 5, 22050, 22222, modeMono | mode8Bit},
        {4, 10, 44100, 21739, modeStereo | mode8Bit},  {4, 9, 44100, 43478, modeMono | mode8Bit},
        {5, 10, 44100, 44100, modeStereo | mode16Bit}, {5, 5, 11025, 11025, modeMono | mode8Bit},
        {5, 0, 44100, 44100, modeStereo | mode16Bit},  {5, 10, 65535, 44100, modeStereo | mode16Bit},
        {5, 10, 0, 5000, modeStereo | mode16Bit},      {1, 5, 0, 4000, modeMono | mode8Bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.cardType << " mode " << c.mode << " rate " << c.rate);
        powerOn(withBlaster());
        // The host keeps what earlier cases played, and an old format there could hide a card that
        // was given none this time.
        host.audio.clear();
        play({deviceSoundBlaster, c.cardType, 0x220, 5, 1, c.rate, c.mode});
        EXPECT_EQ(kitDeviceOutput().rate_hz, c.rate_hz);
        EXPECT_EQ(kitDeviceOutput().mode, c.played);
        pc::advanceClock(seconds(0.5));
        // Looks at what reached the card itself, so the kit's report of its mode is checked
        // against the real output. The half second gives the card time to be programmed.
        auto& card = host.audio[pc::AudioCard::soundBlaster];
        ASSERT_FALSE(card.formats.empty());
        EXPECT_EQ(card.formats.back().channels, c.played & modeStereo ? 2 : 1);
        EXPECT_EQ(card.formats.back().bits, c.played & mode16Bit ? 16 : 8);
        soundStop();
    }
}

// What the Sound Blaster 16 played in two seconds of virtual time.
std::vector<uint8_t> twoSecondsOfMusic(testing_support::ScriptedHost& host) {
    pc::advanceClock(uint64_t(2 * pc::inputClockHz));
    // Returned by value, so the bytes outlast the clearing of the host's record before the second
    // run.
    return host.audio[pc::AudioCard::soundBlaster].bytes;
}

TEST_F(Kit, TheMusicReachesTheCardAndTheSameRunGivesTheSameSamples) {
    std::vector<uint8_t> first;
    // Both runs start from power-on with the same settings and module, so any difference comes
    // from state that outlived the first run or from a source outside the virtual clock.
    for (int run = 0; run < 2; ++run) {
        powerOn(withBlaster());
        host.audio.clear();
        play(blaster16());
        std::vector<uint8_t> bytes = twoSecondsOfMusic(host);
        soundStop();
        // 16-bit stereo at 44100 Hz, about two seconds of it.
        EXPECT_NEAR(double(bytes.size()) / 4, 2 * 44100, 44100 * 0.02);
        const int16_t* s = reinterpret_cast<const int16_t*>(bytes.data());
        size_t frames = bytes.size() / 4, loud = 0, differ = 0;
        // A frame is four bytes: the left sample at i * 2 and the right one at i * 2 + 1. The loud
        // count rules out silence, and the differ count rules out one channel copied to both
        // sides.
        for (size_t i = 0; i < frames; ++i) {
            loud += std::abs(s[i * 2]) > 1000;
            differ += s[i * 2] != s[i * 2 + 1];
        }
        EXPECT_GT(loud, frames / 10);
        EXPECT_GT(differ, frames / 10);
        if (run == 0) first = bytes;
        else {
            EXPECT_EQ(bytes.size(), first.size());
            // Ends as the index of the first unequal byte, so a failure names the place. The loop
            // stops at the shorter run, so unequal lengths are harmless to it.
            size_t at = 0;
            while (at < bytes.size() && at < first.size() && bytes[at] == first[at]) ++at;
            EXPECT_EQ(at, bytes.size()) << "the runs part at byte " << at << " of " << bytes.size();
        }
    }
}

TEST_F(Kit, TheUltraSoundPlaysThroughItsVoices) {
    pc::MachineConfig config;
    config.ultraSound = pc::UltraSoundConfig{};
    powerOn(config);
    // The IRQ and DMA channel stay at -1; the start succeeds with the port alone.
    play({deviceUltraSound, 1, 0x240, -1, -1, 44100, 10});
    EXPECT_EQ(kitDeviceOutput().rate_hz, 44100u);
    pc::advanceClock(seconds(1));
    auto& card = host.audio[pc::AudioCard::ultraSound];
    ASSERT_FALSE(card.formats.empty());
    EXPECT_EQ(card.formats.back(), (pc::AudioFormat{44100, 2, 16}));
    const int16_t* s = reinterpret_cast<const int16_t*>(card.bytes.data());
    size_t frames = card.bytes.size() / 4, loud = 0;
    for (size_t i = 0; i < frames; ++i) loud += std::abs(s[i * 2]) > 1000;
    // One second at 44100 Hz, give or take 2 percent.
    EXPECT_NEAR(double(frames), 44100, 44100 * 0.02);
    EXPECT_GT(loud, frames / 10);
    soundStop();
}

// Points the UltraSound's DRAM port (base + 0x107) at AT.
void selectUltraSoundAddress(uint16_t port, uint32_t at) {
    // Select 43h takes the low 16 bits of the address through base + 104h and 105h, and select 44h
    // takes the bits above them through base + 105h. For 12345h the writes are 45h, 23h and then
    // 01h.
    pc::out8(uint16_t(port + 0x103), 0x43);
    pc::out8(uint16_t(port + 0x104), uint8_t(at));
    pc::out8(uint16_t(port + 0x105), uint8_t(at >> 8));
    pc::out8(uint16_t(port + 0x103), 0x44);
    pc::out8(uint16_t(port + 0x105), uint8_t(at >> 16));
}

// The UltraSound's DRAM as it stands, read through its ports.
std::vector<uint8_t> ultraSoundMemory(uint16_t port, uint32_t from, uint32_t count) {
    std::vector<uint8_t> bytes;
    // The address is set again for each byte, as it does not move on by itself. A kit interrupt
    // between the select and the read would change it, so the callers here set clocksPerAccess to
    // 0 first, which keeps the clock still.
    for (uint32_t at = from; at < from + count; ++at) {
        selectUltraSoundAddress(port, at);
        bytes.push_back(pc::in8(uint16_t(port + 0x107)));
    }
    return bytes;
}

void fillUltraSoundMemory(uint16_t port, uint32_t from, uint32_t count, uint8_t value) {
    for (uint32_t at = from; at < from + count; ++at) {
        selectUltraSoundAddress(port, at);
        pc::out8(uint16_t(port + 0x107), value);
    }
}

// Gives an empty string for equal vectors, so a test can compare the result with one and print a
// short summary instead of thousands of bytes. If just the lengths differ the text reports 0
// bytes, but it is not empty and the comparison still fails.
std::string firstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        if (got[i] != want[i] && differ++ == 0) first = i;
    if (differ == 0 && got.size() == want.size()) return "";
    return ::testing::PrintToString(differ) + " bytes differ, the first at " + ::testing::PrintToString(first);
}

// The UltraSound started with a clock that moves on at every port access,
// as a real machine's does, so that the kit's interrupt lands inside the
// DRAM sequences of the upload and the read-back.
class UltraSoundUpload : public Kit {
protected:
    static constexpr uint16_t port = 0x240;
    static constexpr uint32_t ringBytes = 4 * 2048;  // two 16-bit rings of 2048 samples
    // 62000 bytes of samples, enough for the transfer to last through many of the kit's
    // interrupts.
    std::vector<uint8_t> file = buildModule({.sampleBytes = {30000, 20000, 12000}});

    // Powers on a PC with the UltraSound and starts the kit, but plays nothing; each test reads
    // the module itself.
    void SetUp() override {
        pc::MachineConfig config;
        config.ultraSound = pc::UltraSoundConfig{};
        powerOn(config);
        folder.write("skyg1az.mod", file);
        startWith({deviceUltraSound, 1, port, -1, -1, 44100, 10});
        // Set after the start, so the clock begins to move with the port accesses once the kit and
        // its interrupt are in place.
        host.clocksPerAccess = 3;
    }
    // The first test marks the ring at this address before the upload and checks it there
    // afterwards, so it relies on the value staying the same while samples are loaded.
    uint32_t ringAt() const { return currentDriver().cardMemoryFree(); }
};

// The kit's interrupt refills the ring through the same GF1 selects and
// DRAM address as the upload and the read-back of the samples.
TEST_F(UltraSoundUpload, KeepsTheSamplesWhileTheRingIsRefilled) {
    // The ring, which holds silence, is marked first: only the interrupt's
    // refills put silence back, and nothing plays yet.
    host.clocksPerAccess = 0;
    // The mark must not be 0, since zeros are how the interrupt's refills are recognised.
    fillUltraSoundMemory(port, ringAt(), ringBytes, 0x5A);
    host.clocksPerAccess = 3;
    // Read without being played, so the ring gets nothing but silence from the interrupt, and any
    // sample byte found in it was misplaced.
    KitModule* module = kitReadModule("skyg1az.mod", &modPlayer, nullptr);
    ASSERT_TRUE(module->samplesOnCard);
    // The samples are the last part of a module file, so the expected bytes are cut from its end.
    std::vector<uint8_t> samples(file.end() - ptrdiff_t(module->sampleBytes), file.end());
    std::vector<uint8_t> readBack = kitModuleBytes(module);
    // kitModuleBytes gives back more than the samples. Dropping all but the tail leaves the part
    // that had to come back from the card.
    readBack.erase(readBack.begin(), readBack.end() - ptrdiff_t(module->sampleBytes));
    EXPECT_EQ(firstDifference(readBack, samples), "") << "read back from the card";

    // The mark plays for one pass of the ring at most; after it, only the
    // silence the interrupt wrote, with no byte of the samples among it.
    host.clocksPerAccess = 0;
    const std::vector<uint8_t>& played = host.audio[pc::AudioCard::ultraSound].bytes;
    // 4410 * 4 = 17640 bytes is more than the ring's 8192, so skipping one pass of the ring below
    // stays inside what was played.
    ASSERT_GT(played.size(), 4410u * 4) << "a tenth of a second at least";
    size_t stray = size_t(std::count_if(played.begin() + ringBytes, played.end(), [](uint8_t b) { return b != 0; }));
    EXPECT_EQ(stray, 0u) << "of " << played.size() - ringBytes << " bytes played after the first pass of the ring";
    // All zeros means that the refills went round the whole ring and replaced each marked byte.
    EXPECT_EQ(firstDifference(ultraSoundMemory(port, ringAt(), ringBytes), std::vector<uint8_t>(ringBytes, 0)), "")
        << "in the ring, refilled by the interrupt";

    // Taken before soundStop, so the check after it does not have to touch the module.
    uint32_t cardAddress = module->cardAddress;
    soundStop();
    // A refill that went to the address of an upload in progress would have written silence over
    // the samples. This compares the card's memory directly, without the kit's own read-back.
    EXPECT_EQ(firstDifference(ultraSoundMemory(port, cardAddress, uint32_t(samples.size())), samples), "")
        << "in the card's memory";
}

// Each DRAM access holds interrupts off for a few port accesses: a tick
// that falls due then comes as soon as they are on again, never lost, so
// the upload and the read-back get the ticks their time holds.
TEST_F(UltraSoundUpload, TicksHeldByTheDramAccessesComeLateNotNever) {
    ticks = 0;
    timerSetCallback(pc::installRoutine(pc::programCodeSegment, countTick, "count"));
    uint64_t from = pc::clockNow();
    KitModule* module = kitReadModule("skyg1az.mod", &modPlayer, nullptr);
    ASSERT_TRUE(module->samplesOnCard);
    // Virtual seconds, moved on by the port accesses themselves, so the length follows from the
    // work done and not from the speed of the machine running the test.
    double upload_s = double(pc::clockNow() - from) / pc::inputClockHz;
    // 0.3 s holds at least five ticks, so losing them would exceed the margin of 1, which is there
    // for the part periods at both ends.
    ASSERT_GT(upload_s, 0.3);
    EXPECT_NEAR(ticks, upload_s * 18.2065, 1) << "during the upload, " << upload_s << " s";

    ticks = 0;
    from = pc::clockNow();
    // The bytes are not needed here; the call is made for the port accesses and the time they
    // take.
    kitModuleBytes(module);
    double readBack_s = double(pc::clockNow() - from) / pc::inputClockHz;
    ASSERT_GT(readBack_s, 0.3);
    EXPECT_NEAR(ticks, readBack_s * 18.2065, 1) << "during the read-back, " << readBack_s << " s";
    host.clocksPerAccess = 0;
    soundStop();
}

} // namespace
