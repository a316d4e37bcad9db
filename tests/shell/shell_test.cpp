// Start-up, the frame loop's keys, the exit sequence and the other ends.
#include <gtest/gtest.h>
#include <cstring>
#include <sstream>
#include "data/embedded.h"
#include "machine/memory_services.h"
#include "machine/timer_service.h"
#include "pager/pager.h"
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "shell/program.h"
#include "backdrop/backdrop.h"
#include "pager/pager.h"
#include "render3d/render_state.h"
#include "shell/shell_state.h"
#include "support/kit_fixture.h"
#include "support/program_end.h"
#include "support/vpc_fixture.h"

namespace {
using testing_support::Key;

// Each test begins with the program already started. The folder member is built with the fixture,
// before SetUp runs startUp.
class ShellTest : public VpcTest {
protected:
    testing_support::ProgramFolder folder;
    pc::FarPtr biosClock;
    void SetUp() override {
        VpcTest::SetUp();
        // Vector 8 has to be read between the machine's power-on and startUp, which puts its own
        // handler there. The tests that end the program compare the vector with this value
        // afterwards.
        biosClock = pc::getVector(8);
        resetProgramState();
        startUp();
    }
    const uint8_t* screen() const { return pc::seg(pc::graphicsSegment); }
    // The first 32000 of the screen's 64000 bytes, rows 0 to 99. It is a copy, so a test can hold
    // one and compare it after the screen has changed.
    std::vector<uint8_t> upperHalf() const { return {screen(), screen() + 32000}; }
    void type(Key k) { pc::keyboardPush(k.scanCode, k.ascii); }
    template <typename F> int ending(F&& f) { return testing_support::exitCodeOf(std::forward<F>(f)); }
};

TEST_F(ShellTest, StartUpShowsPageZeroInGraphicsMode) {
    EXPECT_EQ(pc::videoMode(), 0x13);
    EXPECT_EQ(pageIndex, 0);
    EXPECT_EQ(std::memcmp(pc::dacPalette(), basePalette, 768), 0);
    int text = 0;
    // Counts the pixels in the text colour. The floor of 100 shows that text was drawn without
    // tying the test to the wording of the page.
    for (uint8_t p : upperHalf()) text += p == defaultTextColour;
    EXPECT_GT(text, 100);
    // The sound kit's timer stands in front of the timer service.
    EXPECT_STREQ(pc::routineName(pc::getVector(8)), "kitTimerHandler");
    EXPECT_EQ(animClock, 0);
}

TEST_F(ShellTest, AnimationTickAddsThreePerTick) {
    // With the kit's timer the tick comes once per 65,536 input clocks.
    pc::advanceClock(65536 * 10 + 32768);
    // Ten and a half tick periods have passed, and ten ticks of three steps make 30. The extra
    // half period keeps the count away from the moment a tick falls due.
    EXPECT_EQ(animClock, 30);
}

TEST_F(ShellTest, OnePageKeyPerFrameAndABurstTurnsOnePage) {
    type(testing_support::keyDown);
    frameLoopPass();
    EXPECT_EQ(pageIndex, 1);
    for (int i = 0; i < 5; ++i) type(testing_support::keyDown);
    type(testing_support::keyEsc);  // waiting behind page keys: discarded with them
    // One pass takes the first Down and empties the queue, so the page goes from 1 to 2 and not to
    // 6.
    frameLoopPass();
    EXPECT_EQ(pageIndex, 2);
    EXPECT_TRUE(pc::keyboardEmpty());
    // A further pass without a key shows that nothing of the burst was carried over, neither a
    // page turn nor the Esc.
    frameLoopPass();
    EXPECT_EQ(pageIndex, 2);
    EXPECT_EQ(quitRequested, 0);
    type(testing_support::keyUp);
    frameLoopPass();
    EXPECT_EQ(pageIndex, 1);
}

TEST_F(ShellTest, KeysOtherThanUpDownAndEscChangeNothing) {
    std::vector<uint8_t> before = upperHalf();
    // An F-key, an extended key whose scan code is 1Bh, and plain keys.
    for (Key k : {testing_support::keyF1, Key{0x1B, 0}, Key{0x1E, 'a'}, testing_support::keyEnter}) {
        type(k);
        frameLoopPass();
        EXPECT_TRUE(pc::keyboardEmpty());
        EXPECT_FALSE(rt::keyPressed()) << "a scan code was left to read";
    }
    EXPECT_EQ(quitRequested, 0);
    EXPECT_EQ(pageIndex, 0);
    EXPECT_EQ(upperHalf(), before);
}

TEST_F(ShellTest, LimitsRedrawNothing) {
    // Any drawing of the page would overwrite this fill of 7. The lower half is left out because
    // the objects are drawn there on each pass.
    std::memset(pc::seg(pc::graphicsSegment), 7, 32000);
    type(testing_support::keyUp);
    frameLoopPass();
    EXPECT_EQ(upperHalf(), std::vector<uint8_t>(32000, 7));
    // Set directly, without drawing the page, so the fill is still on the screen when Down is
    // pressed.
    pageIndex = lastPageIndex;
    type(testing_support::keyDown);
    frameLoopPass();
    EXPECT_EQ(pageIndex, lastPageIndex);
    EXPECT_EQ(upperHalf(), std::vector<uint8_t>(32000, 7));
}

TEST_F(ShellTest, EscFrameIsStillPresented) {
    animClock = 57;
    type(testing_support::keyEsc);
    frameLoopPass();
    EXPECT_EQ(quitRequested, 1);
    // The objects reached the screen; the work buffer is clean again.
    EXPECT_NE(std::memcmp(screen() + 32000, pc::seg(backdropBuffer) + 32000, 32000), 0);
    // Offset 32000 is the start of row 100. Screen and backdrop differ below it while the work
    // buffer equals the backdrop, so the objects were copied out before they were erased.
    EXPECT_EQ(std::memcmp(pc::seg(workBuffer) + 32000, pc::seg(backdropBuffer) + 32000, 32000), 0);
}

// Text after the last line end is dropped, so a count of 15 also shows that the last credit line
// was ended. Empty lines are kept as empty strings.
std::vector<std::string> lines(const std::string& console) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = console.find("\r\n", start)) != std::string::npos; start = at + 2)
        out.push_back(console.substr(start, at - start));
    return out;
}

TEST_F(ShellTest, ExitSequencePutsTheMachineBackAndPrintsTheCredits) {
    EXPECT_EQ(ending([] { exitSequence(); }), 0);
    EXPECT_EQ(pc::videoMode(), 0x03);
    EXPECT_EQ(pc::getVector(8), biosClock);
    EXPECT_EQ(pc::pitDivisor(), 23844u);
    std::vector<std::string> credits = lines(host.console);
    // Two heading lines, a blank, seven labelled lines at 3 to 9, a blank, the copying line at 11,
    // a blank, the closing line at 13 and a last blank.
    ASSERT_EQ(credits.size(), 15u);
    EXPECT_EQ(credits[0][0], ' ');
    EXPECT_NE(credits[0].find("1996"), std::string::npos);
    EXPECT_EQ(credits[1][0], ' ');
    EXPECT_EQ(credits[1].back(), ':');
    for (int i : {2, 10, 12, 14}) EXPECT_EQ(credits[i], "") << i;
    const char* labels[] = {"Music", "Background", "Logo", "Code", "Add. Code", "Design", "Sound System"};
    for (int i = 0; i < 7; ++i) {
        const std::string& line = credits[3 + i];
        // The label must begin at column 0, which also tells Code from Add. Code.
        EXPECT_EQ(line.substr(0, 13).find(labels[i]), 0u) << line;
        EXPECT_EQ(line.substr(13, 2), "- ") << line;
        // The name starts at column 15, after 13 for the label and 2 for the dash. 15 + 7 = 22 and
        // 22 + 6 = 28, so columns 21 and 27 are the blanks that end the first two fields. The
        // seventh line names no person and is left out.
        if (i < 6) {  // people: first name in 7, initials in 6, then the surname
            EXPECT_NE(line[15], ' ') << line;
            EXPECT_EQ(line[21], ' ') << line;
            EXPECT_NE(line[22], ' ') << line;
            EXPECT_EQ(line[22 + 5], ' ') << line;
            EXPECT_NE(line[28], ' ') << line;
        }
    }
    EXPECT_EQ(credits[11], " - Copy and spread it freely - ");
    EXPECT_EQ(credits[13], "Please do respect the opening hours!");
    // The credits stand at the top of the cleared text screen.
    EXPECT_EQ(pc::seg(pc::textSegment)[0], ' ');
    // Text memory holds a character and an attribute for each cell, so byte 2 is the character in
    // the second column.
    EXPECT_EQ(pc::seg(pc::textSegment)[2], credits[0][1]);
}

TEST_F(ShellTest, BreakEndsTheWayEscDoes) {
    // This only asks for the break; the program ends when the next pass of the frame loop meets
    // it.
    pc::requestBreak();
    EXPECT_EQ(ending([] { frameLoopPass(); }), 0);
    EXPECT_EQ(pc::getVector(8), biosClock);
    EXPECT_EQ(lines(host.console).size(), 15u);
}

TEST_F(ShellTest, ExhaustedHeapStopsTheTimerBeforeRuntimeError203) {
    // With the heap's end moved down to its current top no byte is free, so even a request for 100
    // fails.
    rt::setHeapEnd(rt::heapPointer());
    EXPECT_EQ(ending([] { allocSegment(100); }), 203);
    EXPECT_EQ(pc::getVector(8), biosClock);
    EXPECT_EQ(pc::pitDivisor(), 23844u);
    EXPECT_EQ(pc::videoMode(), 0x03);
    // The whole console is compared, so this also shows that no credits are printed on this way
    // out.
    EXPECT_EQ(host.console, "Runtime error 203\r\n");
}

} // namespace
