// The built palette keeps the index ranges each screen layer draws in, and
// its generator refuses a text it cannot turn into exactly 256 colours.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "data/embedded.h"
#include "data/picture_tool_run.h"

namespace {

using Rgb = std::array<int, 3>;

// Checks the embedded 256-colour palette entry by entry, then runs the palettegen tool on short
// texts to check its ramps and error messages. entry() picks three bytes out of basePalette
// without a range check, so the palette tests assert the size of 768 before calling it. The
// generator tests need no palette data and work through runDataTool, which reports the exit code,
// the output and the errors.
Rgb entry(int index) {
    const unsigned char* p = basePalette + 3 * index;
    return {p[0], p[1], p[2]};
}

// The plain sum of the three levels, 0 to 189 for levels up to 63; it serves here just to put
// entries in order.
int brightness(const Rgb& c) { return c[0] + c[1] + c[2]; }

TEST(PaletteData, KeepsTheFixedEntriesOfEveryLayer) {
    ASSERT_EQ(basePalette_size, 768u);
    // Levels run from 0 to 63, not 255. The assertion stops at the first byte above that.
    for (std::size_t i = 0; i < basePalette_size; ++i) ASSERT_LE(basePalette[i], 63) << "byte " << i;

    EXPECT_EQ(entry(40), (Rgb{50, 31, 35})) << "the text colour";
    for (int i = 127; i <= 176; ++i) EXPECT_EQ(entry(i), (Rgb{63, 63, 63})) << "entry " << i;
    EXPECT_EQ(entry(192), (Rgb{21, 4, 6})) << "the rim of the highlight";
    EXPECT_EQ(entry(255), (Rgb{42, 42, 42})) << "the centre of the highlight";
}

TEST(PaletteData, BackdropColoursAreDarkRedBrownsFromDarkestToLightest) {
    ASSERT_EQ(basePalette_size, 768u);
    for (int i = 0; i <= 3; ++i) {
        const Rgb c = entry(i);
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_LE(c[0], 16) << "the backdrop must stay quiet behind the text";
        EXPECT_GE(c[0], c[1]);
        EXPECT_GE(c[0], c[2]);
        // Entry 0 has no predecessor, so the comparison starts at entry 1. It is strict: two equal
        // neighbours would fail.
        if (i > 0) {
            EXPECT_GT(brightness(c), brightness(entry(i - 1)));
        }
    }
}

TEST(PaletteData, RampsRunOneWayOnly) {
    ASSERT_EQ(basePalette_size, 768u);
    // White to light grey: every component falls or stays.
    EXPECT_EQ(entry(177), (Rgb{63, 63, 63}));
    // Equal neighbours are allowed, because whole levels repeat when a ramp has more steps than
    // levels to cross. In the second ramp red goes from 21 to 42, 21 levels in 63 steps.
    for (int i = 178; i <= 191; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_LE(entry(i)[k], entry(i - 1)[k]) << "entry " << i << ", component " << k;
    const Rgb grey = entry(191);
    EXPECT_TRUE(grey[0] == grey[1] && grey[1] == grey[2] && grey[0] >= 40 && grey[0] < 63)
        << "entry 191 is " << grey[0] << " " << grey[1] << " " << grey[2] << ", not a light grey";

    // Dark red to grey: every component rises or stays, so the highlight
    // brightens steadily towards the centre of the texture.
    for (int i = 193; i <= 255; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_GE(entry(i)[k], entry(i - 1)[k]) << "entry " << i << ", component " << k;
}

// The added line gives the entries 0 to 255 and comes last, so the lines under test keep their own
// line numbers.
std::string allBlackBut(const std::string& lines) { return lines + "0..255: 0 0 0\n"; }

TEST(PaletteGenerator, BuildsRoundedRampsFromItsText) {
    const ToolRun run = runDataTool("palettegen",
                                    "# comment\n"
                                    "0..3: 0 10 63 -> 3 0 60   # trailing comment\n"
                                    "4..254: 7 7 7\n"
                                    "255: 1 2 3\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.output.size(), 768u);
    // Four entries make three steps. The middle component falls from 10 to 0 through 6.67 and
    // 3.33, which round to 7 and 3, and both end colours are met exactly.
    const std::array<int, 12> ramp = {0, 10, 63, 1, 7, 62, 2, 3, 61, 3, 0, 60};
    for (std::size_t i = 0; i < ramp.size(); ++i) EXPECT_EQ(run.output[i], ramp[i]) << "byte " << i;
    // Entry 200 lies within the plain range 4..254, and the next check reads the very last byte of
    // the palette.
    EXPECT_EQ(run.output[3 * 200], 7);
    EXPECT_EQ(run.output[3 * 255 + 2], 3);
}

TEST(PaletteGenerator, RejectsBadTextWithItsLineAndWritesNothing) {
    struct Case {
        const char* what;
        std::string text;
        // A fragment to look for in the error output. An entry that is not given has no line to
        // point to, so that message carries the file name alone.
        std::string message;
    };
    const Case cases[] = {
        {"level above 63", "0..255: 0 64 0\n", "source.txt:1: level 64 is above 63"},
        {"entry given twice", "7: 1 1 1\n0..255: 0 0 0\n", "source.txt:2: entry 7 is already given on line 1"},
        {"entry missing", "0..254: 0 0 0\n", "source.txt: entry 255 is not given"},
        {"range backwards", allBlackBut("\n9..8: 0 0 0\n"), "source.txt:2: range 9..8 runs backwards"},
        {"entry past 255", "0..256: 0 0 0\n", "source.txt:1: entry numbers run from 0 to 255"},
        {"two levels only", "0..255: 0 0\n", "source.txt:1: expected three levels"},
        {"text after the colour", "0..255: 0 0 0 0\n", "source.txt:1: unexpected text"},
        {"ramp of one entry", "0: 0 0 0 -> 1 1 1\n1..255: 0 0 0\n", "source.txt:1: a ramp needs a range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = runDataTool("palettegen", c.text);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        // A refused text must leave no output at all, besides failing with its message.
        EXPECT_FALSE(run.wroteOutput);
    }
}

}  // namespace
