// The setup dialog and the first run, typed key by key, with the screen
// read back from text memory before each key is taken.
#include <gtest/gtest.h>
#include <array>
#include <functional>
#include <string_view>
#include "machine/timer_service.h"
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "sound/kit_devices.h"
#include "sound/setup_dialog.h"
#include "sound/sound.h"
#include "support/kit_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_folder.h"

namespace {
using testing_support::Key;
using testing_support::keyDown;
using testing_support::keyEnter;
using testing_support::keyEsc;
using testing_support::keyUp;
using testing_support::TempFolder;
using Bytes = std::vector<uint8_t>;
using Keys = std::vector<Key>;

// A key is a scan code followed by a character code. Extended keys such as Left and F1 have the
// character code 0 and can be told apart by the scan code alone.
constexpr Key keyBackspace{0x0E, 0x08}, keyLeft{0x4B, 0}, keyF1{0x3B, 0};
const char* const dialogTitle = "MIDAS Sound System v0.40a configuration";
const char* const helpLine = "Use arrows to select, Enter to confirm or Esc to cancel";

Keys typed(std::string_view text) {
    Keys keys;
    // Every character gets the same scan code, so the tests pass only if the dialog takes text
    // from the character code.
    for (char c : text) keys.push_back({0x02, uint8_t(c)});
    return keys;
}
// Joins two scripts, so a test can be written as the row of answers a user would give.
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Keys times(int n, Key k) { return Keys(size_t(n), k); }

// Text memory and the cursor as they stood.
struct Screen {
    // Text memory is 25 rows of 80 cells with two bytes each, the character first and its
    // attribute after it. Row r, column c starts at r * 160 + c * 2, so row 1 begins at byte 160.
    std::array<uint8_t, 4000> cells{};
    pc::Cursor cursor;

    // Copies the screen instead of pointing into it, because the program draws over text memory
    // before the test looks at it.
    static Screen now() {
        Screen s;
        std::memcpy(s.cells.data(), pc::seg(pc::textSegment), s.cells.size());
        s.cursor = pc::textCursor();
        return s;
    }
    std::string row(int r) const {
        std::string text;
        for (int c = 0; c < 80; ++c) text += char(cells[size_t(r * 160 + c * 2)]);
        return text;
    }
    uint8_t attribute(int r, int c) const { return cells[size_t(r * 160 + c * 2 + 1)]; }
    // Where a text stands, {-1, -1} when nowhere.
    std::pair<int, int> find(std::string_view text) const {
        // Searches one row at a time from the top and returns the first match, so text that runs
        // over from one row to the next is not found.
        for (int r = 0; r < 25; ++r)
            if (size_t at = row(r).find(text); at != std::string::npos) return {r, int(at)};
        return {-1, -1};
    }
    bool shows(std::string_view text) const { return find(text).first >= 0; }
    // The text of the highlighted row, trimmed.
    std::string highlighted() const {
        // Takes the first row with a highlighted cell and joins only the cells in that colour,
        // which leaves out the frame and the rest of the row.
        for (int r = 0; r < 25; ++r) {
            std::string text;
            for (int c = 0; c < 80; ++c)
                if (attribute(r, c) == highlightAttribute) text += row(r)[size_t(c)];
            if (!text.empty()) {
                // A highlight of blanks only gives an empty text: the first erase then clears
                // everything, and the second starts at npos + 1 = 0, which is valid on an empty
                // string.
                text.erase(0, text.find_first_not_of(' '));
                text.erase(text.find_last_not_of(' ') + 1);
                return text;
            }
        }
        return {};
    }
};

// Keeps the screen as it stood each time the program waits for a key.
class DialogHost : public testing_support::ScriptedHost {
public:
    // One screen is stored for each wait, so screens[n] is the picture after n keys have been
    // handled. The tests below work out their indexes from that.
    std::vector<Screen> screens;
    int breakAtWait = -1;  // at this wait (0 the first) a break comes instead of a key
    void waitForKey() override {
        screens.push_back(Screen::now());
        // The screen is stored before the check, so the number of this wait is the count minus
        // one. The default of -1 never matches. On a break the next scripted key is not taken.
        if (int(screens.size()) - 1 == breakAtWait) return pc::requestBreak();
        ScriptedHost::waitForKey();
    }
};

class SetupDialogTest : public ::testing::Test {
protected:
    TempFolder folder;
    DialogHost host;
    pc::FarPtr biosClock;

    // The machine up to where the program calls soundSetup: the timer service started.
    void powerOn(const pc::MachineConfig& config = {}) {
        // Keeps the timer vector from before the service started, so a test can check that the
        // program's end puts it back.
        biosClock = testing_support::powerOnToSoundSetup(host, config);
    }
    // With neither card described by a string, the tests find a Sound Blaster 16 at port 220h, IRQ
    // 5 and DMA channel 1.
    static pc::MachineConfig soundBlaster() { return pc::MachineConfig::withHostCards(nullptr, nullptr); }
    // The kit is shut down while the timer service is still there. The service is stopped only if
    // it runs, because a test that ended the program has stopped it already.
    void TearDown() override {
        kitShutdown();
        if (timerServiceRunning()) timerStop();
    }
    void script(const Keys& keys) { host.pending.insert(host.pending.end(), keys.begin(), keys.end()); }
    // soundSetup with the keys typed; the exit code, or -1 when it returned.
    int runSetup(const Keys& keys) {
        script(keys);
        try {
            soundSetup();
        } catch (const pc::ProgramExit& end) {
            return end.code;
        }
        return -1;
    }
};

// Six Enters accept the first highlight of six lists, so the file holds what detection found
// together with the default rate and mode. Output mode 9 is the 16-bit mono shown in the last
// list.
TEST_F(SetupDialogTest, EnterEverywhereWithASoundBlaster16) {
    powerOn(soundBlaster());
    EXPECT_EQ(runSetup(times(6, keyEnter)), -1);
    EXPECT_EQ(TempFolder::read("MIDAS.CFG"),
              (Bytes{0x03, 0x00, 0x05, 0x00, 0x20, 0x02, 0x05, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x09, 0x00}));
    EXPECT_EQ(host.console, "Configuration written to MIDAS.CFG\r\n");
    EXPECT_EQ(currentDevice, deviceSoundBlaster);  // the kit started from the file

    // Each list with its first highlight, in the order asked.
    const std::pair<const char*, const char*> lists[] = {
        {"Select Sound Card", "Sound Blaster 16 (DSP v4.00+)"},
        {"Select Sound Card I/O Port Address", "220h"},
        {"Select Sound Card IRQ Number", "5"},
        {"Select Sound Card DMA Channel Number", "1"},
        {"Select mixing rate", "44100Hz"},
        {"Select output mode", "16-bit mono"},
    };
    // Stops the test when the count is wrong, since the loop below indexes one screen for each
    // list.
    ASSERT_EQ(host.screens.size(), std::size(lists));
    for (size_t i = 0; i < std::size(lists); ++i) {
        const Screen& s = host.screens[i];
        EXPECT_TRUE(s.shows(lists[i].first)) << lists[i].first;
        EXPECT_EQ(s.highlighted(), lists[i].second);
        // The title has 39 characters, and (80 - 39) / 2 rounds down to column 20.
        EXPECT_EQ(s.find(dialogTitle), std::make_pair(0, 20)) << "centred on the top row";
        auto [helpRow, helpColumn] = s.find(helpLine);
        EXPECT_GE(helpRow, 20);
        // The line has 55 characters, so it cannot stand exactly in the middle. Column 12 gives 24
        // + 55 = 79 and column 13 gives 26 + 55 = 81, and either is accepted.
        EXPECT_NEAR(helpColumn * 2 + int(std::strlen(helpLine)), 80, 1);
        EXPECT_FALSE(s.cursor.visible);
    }
    const Screen& cards = host.screens[0];
    EXPECT_TRUE(cards.shows("Gravis UltraSound (GF1 hardware mixing)"));
    EXPECT_TRUE(cards.shows("No Sound"));
    auto [row, column] = cards.find("No Sound");
    // A row that is not the current one has the plain dialog colour. This shows that the highlight
    // covers a single row and not the whole list.
    EXPECT_EQ(cards.attribute(row, column), dialogAttribute);
    const Screen& ports = host.screens[1];
    for (const char* port : {"210h", "230h", "260h", "Other"}) EXPECT_TRUE(ports.shows(port)) << port;
}

// One Enter is the whole script, so a second question would wait for a key that is not there.
// Port, IRQ and DMA channel are saved as -1, the rate as 44100 and the output mode as 0.
TEST_F(SetupDialogTest, NoSoundAsksNothingMore) {
    powerOn();  // no cards: detection finds No Sound
    EXPECT_EQ(runSetup({keyEnter}), -1);
    EXPECT_EQ(TempFolder::read("MIDAS.CFG"),
              (Bytes{0x04, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x44, 0xAC, 0x00, 0x00}));
    EXPECT_EQ(host.console, "Configuration written to MIDAS.CFG\r\n");
    ASSERT_EQ(host.screens.size(), 1u);
    EXPECT_EQ(host.screens[0].highlighted(), "No Sound");
    EXPECT_EQ(currentDevice, deviceNoSound);
}

TEST_F(SetupDialogTest, UltraSoundAsksPortAndOutputModeOnly) {
    powerOn(pc::MachineConfig::withHostCards(nullptr, "240,1,1,11,5"));
    // The first two Enters take the card and the port, and Down then moves from 16-bit mono to
    // 16-bit stereo. That is mode 0x0A in the file, while IRQ and DMA channel stay -1 and the rate
    // keeps its default.
    EXPECT_EQ(runSetup({keyEnter, keyEnter, keyDown, keyEnter}), -1);
    EXPECT_EQ(TempFolder::read("MIDAS.CFG"),
              (Bytes{0x00, 0x00, 0x01, 0x00, 0x40, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x44, 0xAC, 0x0A, 0x00}));
    // Three lists but four screens, because Down leads to another wait in the mode list. Screen 2
    // shows that list before Down was pressed.
    ASSERT_EQ(host.screens.size(), 4u);
    EXPECT_EQ(host.screens[0].highlighted(), "Gravis UltraSound (GF1 hardware mixing)");
    EXPECT_EQ(host.screens[1].highlighted(), "240h");
    const Screen& modes = host.screens[2];
    EXPECT_TRUE(modes.shows("Select output mode"));
    EXPECT_EQ(modes.highlighted(), "16-bit mono");
    EXPECT_TRUE(modes.shows("16-bit stereo"));
    EXPECT_FALSE(modes.shows("8-bit mono"));
    EXPECT_FALSE(modes.shows("8-bit stereo"));
}

TEST_F(SetupDialogTest, EscInTheFirstListEndsWithoutAFile) {
    powerOn(soundBlaster());
    // Cancelling ends the program with code 0, not with the 1 of a kit error, and the timer has to
    // be handed back on this way out too.
    EXPECT_EQ(runSetup({keyEsc}), 0);
    EXPECT_EQ(host.console, "Error. Could not save MIDAS.CFG\r\n");
    EXPECT_FALSE(TempFolder::exists("MIDAS.CFG"));
    EXPECT_FALSE(timerServiceRunning());
    EXPECT_EQ(pc::getVector(8), biosClock);
    EXPECT_EQ(pc::pitDivisor(), 23844u);
}

// The program's own break handler: it ends the intro with the credits.
void creditsOnBreak() {
    // The dialog's own cancel also exits with 0, so the exit code would not show whether this
    // handler ran. The word on the console does.
    rt::writeLine("credits");
    rt::halt(0);
}

TEST_F(SetupDialogTest, ABreakInTheDialogIsEscThere) {
    // Nine Downs from the highlighted 220h reach "Other", the last row of the port list, and Enter
    // then opens the text entry.
    const Keys portOther = times(9, keyDown) + Keys{keyEnter};
    struct Case {
        const char* where;
        Keys before;  // typed before the break
    } cases[] = {
        {"the first list", {}},
        {"a later list", {keyEnter, keyEnter}},
        {"the port entry, which Esc alone does not end", Keys{keyEnter} + portOther + typed("2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        powerOn(soundBlaster());
        host.console.clear();
        // breakAtWait is compared with the number of stored screens, so that count has to start
        // from zero in each case.
        host.screens.clear();
        host.pending.clear();
        pc::FarPtr programBreak = pc::installRoutine(pc::programCodeSegment, creditsOnBreak, "creditsOnBreak");
        // Interrupt 23h is the DOS Ctrl-Break handler. The dialog has to keep the program's
        // routine from running while it is open.
        pc::setVector(0x23, programBreak);
        // Waits count from 0, so the break comes right after the typed keys. In the port entry
        // case these are 1 + 10 + 1 = 12 keys, and the break takes the place of key 12.
        host.breakAtWait = int(c.before.size());
        EXPECT_EQ(runSetup(c.before), 0);
        EXPECT_EQ(host.console, "Error. Could not save MIDAS.CFG\r\n");
        EXPECT_FALSE(TempFolder::exists("MIDAS.CFG"));
        EXPECT_FALSE(timerServiceRunning());
        EXPECT_EQ(pc::getVector(8), biosClock);
        // The program's handler must be in place again afterwards, even though the dialog was left
        // through a break.
        EXPECT_EQ(pc::getVector(0x23), programBreak);
    }
}

TEST_F(SetupDialogTest, ExistingFileSkipsTheDialog) {
    powerOn(soundBlaster());
    TempFolder::write("MIDAS.CFG", {0x04, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x44, 0xAC, 0x00, 0x00});
    // No keys are scripted, and any wait would have stored a screen. The file's No Sound wins over
    // the Sound Blaster that the machine has.
    EXPECT_EQ(runSetup({}), -1);
    EXPECT_TRUE(host.screens.empty());
    EXPECT_EQ(host.console, "");
    EXPECT_EQ(currentDevice, deviceNoSound);
}

// The answers the dialog leaves in the settings, on a PC with a Sound Blaster 16.
TEST_F(SetupDialogTest, AnswersAndEntries) {
    // From the card list's first highlight (row 9, the Sound Blaster 16): the
    // port list's "Other" is below 220h, the rate's "Other" below 44100Hz.
    const Keys sb16 = {keyEnter}, portOther = times(9, keyDown) + Keys{keyEnter}, rateOther = {keyDown, keyEnter};
    // Both are two Enters, but they answer different lists. The separate names let a script below
    // read in the order of the questions.
    const Keys irqDma = times(2, keyEnter), rateMode = times(2, keyEnter);
    // The keys are traced row by row. "2400" stops at "240", Backspace leaves "24", and "8" makes
    // it 0x248. 65536 is one more than 16 bits can hold and is refused, while 65535 is taken. In
    // the picked rows, Up from 220h gives 210h, Down from IRQ 5 gives 7, Up from DMA channel 1
    // gives 0 and Up from 44100 gives 38000.
    struct Case {
        const char* name;
        Keys keys;
        // 1 when the dialog was finished and 0 when it was cancelled. The settings are compared in
        // both cases, since answers given before a cancel stay.
        int16_t result;
        // A -1 is a value that was not asked for or not answered. In the last case Esc comes in
        // the DMA list, so port and IRQ are already stored while the DMA channel is still -1 and
        // the output mode still 0.
        std::vector<int> settings;  // deviceNumber, cardType, ioPort, irq, dmaChannel, mixingRate, outputMode
    } cases[] = {
        {"Esc in the port entry leaves the port and goes on", sb16 + portOther + Keys{keyEsc} + irqDma + rateMode, 1,
         {3, 5, -1, 5, 1, 44100, 9}},
        {"a port with a bad character is asked again",
         sb16 + portOther + typed("2G0") + Keys{keyEnter} + typed("24a") + Keys{keyEnter} + irqDma + rateMode, 1,
         {3, 5, 0x24A, 5, 1, 44100, 9}},
        {"the port entry stops at three characters",
         sb16 + portOther + typed("2400") + Keys{keyBackspace} + typed("8") + Keys{keyEnter} + irqDma + rateMode, 1,
         {3, 5, 0x248, 5, 1, 44100, 9}},
        {"an empty port is 0", sb16 + portOther + Keys{keyEnter} + irqDma + rateMode, 1, {3, 5, 0, 5, 1, 44100, 9}},
        {"a rate above 65535 or with a letter is asked again",
         sb16 + times(3, keyEnter) + rateOther + typed("65536") + Keys{keyEnter} + typed("6553a") + Keys{keyEnter} + typed("1b2") + Keys{keyEnter} +
             typed("65535") + Keys{keyEnter, keyEnter},
         1, {3, 5, 0x220, 5, 1, 65535, 9}},
        {"an empty rate is 0", sb16 + times(3, keyEnter) + rateOther + Keys{keyEnter, keyEnter}, 1,
         {3, 5, 0x220, 5, 1, 0, 9}},
        {"Esc in the rate entry leaves the rate", sb16 + times(3, keyEnter) + rateOther + Keys{keyEsc, keyEnter}, 1,
         {3, 5, 0x220, 5, 1, 44100, 9}},
        {"picked rows", sb16 + Keys{keyUp, keyEnter, keyDown, keyEnter, keyUp, keyEnter, keyUp, keyEnter, keyDown, keyEnter},
         1, {3, 5, 0x210, 7, 0, 38000, 10}},
        {"the Windows Sound System starts from its own resources", times(5, keyUp) + times(6, keyEnter), 1,
         {2, 1, 0x530, 9, 3, 44100, 9}},
        {"a card that is not there: its built-in port", times(9, keyUp) + times(3, keyEnter), 1,
         {0, 1, 0x220, -1, -1, 44100, 9}},
        {"Esc in a later list", sb16 + times(2, keyEnter) + Keys{keyEsc}, 0, {3, 5, 0x220, 5, -1, 44100, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        powerOn(soundBlaster());
        host.pending.clear();
        script(c.keys);
        // Calls the dialog directly, so a cancel comes back as 0 instead of ending the program as
        // it does through soundSetup.
        EXPECT_EQ(kitRunSetupDialog(), c.result);
        // A key left over means that a question was skipped or ended early, which the settings
        // alone might not show.
        EXPECT_TRUE(host.pending.empty()) << host.pending.size() << " keys not taken";
        const SoundSettings& s = soundSettings;
        EXPECT_EQ((std::vector<int>{s.deviceNumber, s.cardType, s.ioPort, s.irq, s.dmaChannel, s.mixingRate, s.outputMode}),
                  c.settings);
        // Detection's finding stays as it was when the user picks another card. Only currentDevice
        // follows the choice.
        EXPECT_EQ(detectedDevice, deviceSoundBlaster);
        EXPECT_EQ(currentDevice, c.settings[0]);
    }
}

TEST_F(SetupDialogTest, ChosenCardIsDetectedBeforeItsPortIsAsked) {
    // The UltraSound is found first; the Sound Blaster's own detection then
    // finds it where BLASTER says, and its lists start there.
    powerOn(pc::MachineConfig::withHostCards("A240 I7 D3 H5 T6", "260,1,1,11,5"));
    // Nine Downs lead from the UltraSound in the first row to the Sound Blaster 16 in row 9. The
    // six Enters then take the card, port, IRQ, DMA channel, rate and mode.
    script(times(9, keyDown) + times(6, keyEnter));
    EXPECT_EQ(kitRunSetupDialog(), 1);
    EXPECT_EQ(detectedDevice, deviceUltraSound);
    // 9 + 6 = 15 keys give 15 screens. Screen 9 is the card list after the last Down, and screens
    // 10 to 12 are the port, IRQ and DMA lists.
    ASSERT_EQ(host.screens.size(), 15u);
    EXPECT_EQ(host.screens[9].highlighted(), "Sound Blaster 16 (DSP v4.00+)");
    // BLASTER gives A240, I7 and D3, and the three lists start on these values. They do not start
    // on the UltraSound's port 260h or on the 220h, 5 and 1 seen in the other tests.
    EXPECT_EQ(host.screens[10].highlighted(), "240h");
    EXPECT_EQ(host.screens[11].highlighted(), "7");
    EXPECT_EQ(host.screens[12].highlighted(), "3");
    const SoundSettings& s = soundSettings;
    EXPECT_EQ((std::vector<int>{s.deviceNumber, s.cardType, s.ioPort, s.irq, s.dmaChannel, s.mixingRate, s.outputMode}),
              (std::vector<int>{3, 5, 0x240, 7, 3, 44100, 9}));
}

TEST_F(SetupDialogTest, EntryAsksAgainEmptyWithTheCursorAfterTheText) {
    powerOn(soundBlaster());
    // The keys number the screens. The card and port lists take 0 to 10, "2G0" with its Enter 11
    // to 14, "24a" with its Enter 15 to 18, and the last Esc meets the IRQ list on screen 19.
    script(Keys{keyEnter} + times(9, keyDown) + Keys{keyEnter} + typed("2G0") + Keys{keyEnter} + typed("24a") +
           Keys{keyEnter} + Keys{keyEsc});
    EXPECT_EQ(kitRunSetupDialog(), 0);
    // Screens: 1 card list, 10 port list, then the entry before each key.
    ASSERT_EQ(host.screens.size(), 20u);
    const Screen& first = host.screens[11];
    EXPECT_TRUE(first.shows("Enter Sound Card I/O Port Address (in HEXADECIMAL)"));
    EXPECT_TRUE(first.cursor.visible);
    // The cursor of the empty entry marks where the field begins, so the checks below hold
    // wherever the dialog places its box.
    const int fieldRow = first.cursor.row, fieldColumn = first.cursor.column;
    // Stored before the third key, so two characters are in the field and the cursor stands two
    // columns further on.
    const Screen& typedTwo = host.screens[13];
    EXPECT_EQ(typedTwo.row(fieldRow).substr(size_t(fieldColumn), 2), "2G");
    EXPECT_EQ(typedTwo.cursor.column, fieldColumn + 2);
    const Screen& again = host.screens[15];
    EXPECT_TRUE(again.shows("Enter Sound Card I/O Port Address (in HEXADECIMAL)"));
    // The refused text must be wiped from the screen as well as from the entry, or "2G0" would
    // still show under the new input.
    EXPECT_EQ(again.row(fieldRow).substr(size_t(fieldColumn), 3), "   ");
    EXPECT_EQ(again.cursor.column, fieldColumn);
    EXPECT_TRUE(again.cursor.visible);
    // After the port: the IRQ list, the cursor hidden again.
    EXPECT_TRUE(host.screens[19].shows("Select Sound Card IRQ Number"));
    EXPECT_FALSE(host.screens[19].cursor.visible);
}

std::vector<std::string> numberedRows(int count) {
    std::vector<std::string> rows;
    // Numbers below 10 get a leading zero. Without it a search for "Row 1" would also find "Row
    // 10" and the rows after it.
    for (int i = 0; i < count; ++i) rows.push_back((i < 10 ? "Row 0" : "Row ") + std::to_string(i));
    return rows;
}

TEST_F(SetupDialogTest, LongListScrollsToKeepTheCurrentRowInView) {
    powerOn();
    const std::vector<std::string> rows = numberedRows(20);
    // Up at the first row, then down past the fourteen rows in view.
    script(Keys{keyUp} + times(15, keyDown) + Keys{keyEnter});
    // Up at the first row does nothing, so the fifteen Downs end on row 15. One more screen than
    // the number of Downs lies before it: screen n shows row n - 1 as current.
    EXPECT_EQ(chooseFromList("Pick one", rows, 0), 15);
    ASSERT_EQ(host.screens.size(), 17u);
    const Screen& start = host.screens[0];
    EXPECT_TRUE(start.shows("Pick one"));
    EXPECT_EQ(start.highlighted(), "Row 00");
    EXPECT_TRUE(start.shows("Row 13"));
    EXPECT_FALSE(start.shows("Row 14"));
    EXPECT_EQ(host.screens[1].highlighted(), "Row 00");
    EXPECT_EQ(host.screens[14].highlighted(), "Row 13");
    EXPECT_TRUE(host.screens[14].shows("Row 00"));  // no scrolling while in view
    // Two rows past the view move it by two, so it now runs from row 02 to row 15.
    const Screen& scrolled = host.screens[16];
    EXPECT_EQ(scrolled.highlighted(), "Row 15");
    EXPECT_FALSE(scrolled.shows("Row 01"));
    EXPECT_TRUE(scrolled.shows("Row 02"));
    EXPECT_FALSE(scrolled.shows("Row 16"));
    EXPECT_EQ(scrolled.find("Row 15").first, start.find("Row 13").first) << "the current row at the bottom of the view";
}

TEST_F(SetupDialogTest, ListStopsAtItsEndsAndScrollsBackUp) {
    powerOn();
    const std::vector<std::string> rows = numberedRows(20);
    // Nineteen of the 25 Downs reach the last row and the other six do nothing. Fourteen Ups then
    // lead to 19 - 14 = 5.
    script(times(25, keyDown) + times(14, keyUp) + Keys{keyEnter});
    EXPECT_EQ(chooseFromList("Pick one", rows, 0), 5);
    EXPECT_EQ(host.screens[19].highlighted(), "Row 19");
    EXPECT_EQ(host.screens[25].highlighted(), "Row 19") << "Down at the last row";
    // The last screen is the one before Enter. At the bottom the view held rows 06 to 19, and only
    // the step up to row 05 moved it, so it now runs from 05 to 18.
    const Screen& back = host.screens.back();
    EXPECT_EQ(back.highlighted(), "Row 05");
    EXPECT_EQ(back.find("Row 05").first, host.screens[0].find("Row 00").first) << "at the top of the view";
    EXPECT_TRUE(back.shows("Row 18"));
    EXPECT_FALSE(back.shows("Row 19"));
}

TEST_F(SetupDialogTest, ListKeys) {
    powerOn();
    const std::vector<std::string> rows = {"one", "two", "three", "four"};
    struct Case {
        Keys keys;
        // Rows count from 0. Esc gives -1 whichever row is current, which keeps it apart from
        // picking the first row.
        int16_t first, result;
    } cases[] = {
        {{keyEnter}, 2, 2},
        {{keyEsc}, 0, -1},
        {{keyDown, keyEsc}, 0, -1},
        {typed("a ") + Keys{keyF1, keyLeft, keyBackspace, keyEnter}, 1, 1},
        {{keyDown, keyDown, keyUp, keyEnter}, 0, 1},
    };
    for (const Case& c : cases) {
        script(c.keys);
        EXPECT_EQ(chooseFromList("Numbers", rows, c.first), c.result);
        EXPECT_TRUE(host.pending.empty());
        // A case that failed may leave keys behind, and the next case would take them as its own
        // input.
        host.pending.clear();
    }
}

TEST_F(SetupDialogTest, TextEntryKeys) {
    powerOn();
    struct Case {
        const char* name;
        Keys keys;
        // An empty optional stands for Esc. Enter on an empty field gives an empty string instead,
        // so a caller can tell a cancel from an empty answer.
        std::optional<std::string> result;
    } cases[] = {
        {"plain", typed("abc") + Keys{keyEnter}, "abc"},
        {"up to the limit", typed("abcd") + Keys{keyEnter}, "abc"},
        {"backspace", Keys{keyBackspace} + typed("ab") + Keys{keyBackspace} + typed("c") + Keys{keyEnter}, "ac"},
        {"space and codes above 127", Keys{{0x39, ' '}, {0x00, 0xE1}, {0x00, 0xFF}, keyEnter}, " \xE1\xFF"},
        {"control codes and extended keys add nothing", Keys{{0x1E, 0x01}, keyF1, keyLeft, {0x0F, 0x09}, keyEnter}, ""},
        {"Esc", typed("ab") + Keys{keyEsc}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.keys);
        // The 3 is the most characters the field takes. A fourth is dropped without ending the
        // entry, so "abcd" gives "abc", and Backspace in an empty field does nothing.
        EXPECT_EQ(enterText("Enter something", 3), c.result);
        EXPECT_TRUE(host.pending.empty());
        // The entry shows the cursor while it waits for keys and has to hide it again on both ways
        // out, Enter and Esc.
        EXPECT_FALSE(pc::textCursor().visible);
        host.pending.clear();
    }
}

} // namespace
