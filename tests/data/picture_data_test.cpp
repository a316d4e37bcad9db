// The built picture is a logo strip that stays clear of the text and of the
// other layers' colours, and its generator turns ASCII art into exactly that.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "data/embedded.h"
#include "data/picture_tool_run.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// Skips the 4-byte header and reads one byte per pixel, row after row: pixel(4, 7) is byte 4 + 7 *
// 320 + 4 = 2248. There is no range check, so a test asserts the array's size before it calls
// this.
int pixel(int x, int y) { return backgroundPicture[4 + y * kWidth + x]; }

TEST(PictureData, HeaderGivesTheScreenSize) {
    // Four header bytes and 320 * 200 pixels. ASSERT rather than EXPECT, so the header bytes are
    // not read from an array of the wrong size.
    ASSERT_EQ(backgroundPicture_size, 64004u);
    EXPECT_EQ(backgroundPicture[0] | backgroundPicture[1] << 8, kWidth);
    EXPECT_EQ(backgroundPicture[2] | backgroundPicture[3] << 8, kHeight);
}

TEST(PictureData, LogoStaysInItsStripAndItsColours) {
    ASSERT_EQ(backgroundPicture_size, 64004u);
    int covered = 0;
    // Both start outside the picture, so the first covered pixel replaces them. A picture with no
    // covered pixel would leave 200 and -1 and fail the row checks at the end.
    int topRow = kHeight;
    int bottomRow = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int p = pixel(x, y);
            if (p == 0) continue;
            ++covered;
            topRow = std::min(topRow, y);
            bottomRow = std::max(bottomRow, y);
            // Columns 4 to 59 are the 56 characters of an art row moved right by four. The ASSERT
            // ends the test at the first stray pixel instead of reporting thousands.
            ASSERT_TRUE(x >= 4 && x <= 59) << "pixel " << p << " at row " << y << ", column " << x
                                           << " is outside the strip beside the text";
            ASSERT_TRUE(p >= 4 && p <= 126) << "pixel " << p << " at row " << y << ", column " << x
                                            << " is not one of the picture's colours";
        }
    // Roughly half of the strip's 56 * 200 = 11200 positions.
    EXPECT_GE(covered, 5400);
    EXPECT_LE(covered, 5900);
    // A strip down the whole edge, not a corner badge.
    EXPECT_LE(topRow, 10);
    EXPECT_GE(bottomRow, 180);
}

std::string art(int rows, const std::string& row) {
    std::string text;
    // Every row ends in a newline, so results can be joined directly and the row count equals the
    // line count.
    for (int i = 0; i < rows; ++i) text += row + "\n";
    return text;
}

const std::string kBlank(56, '.');

TEST(PictureGenerator, PlacesTheArtAtColumnFourThroughItsKey) {
    std::string marked = kBlank;
    marked[0] = 'a';
    marked[2] = 'c';
    marked[55] = '#';
    // The art is 7 + 1 + 192 = 200 rows, and the extra newline leaves one empty line after it,
    // which must not count as a row. The key "abc 10" numbers its characters upwards from 10, so
    // 'c' becomes 12.
    const ToolRun run = runDataTool("picturegen",
                                    "# a comment\n"
                                    "key . 0\n"
                                    "key abc 10\n"
                                    "key # 126\n"
                                    "art\n" +
                                        art(7, kBlank) + marked + "\n" + art(192, kBlank) + "\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.output.size(), 64004u);
    EXPECT_EQ(run.output[0] | run.output[1] << 8, kWidth);
    EXPECT_EQ(run.output[2] | run.output[3] << 8, kHeight);
    int covered = 0;
    // Starts behind the header, whose bytes are not pixels. A count of three, with the three
    // positions checked below, leaves no other pixel set.
    for (std::size_t i = 4; i < run.output.size(); ++i) covered += run.output[i] != 0;
    EXPECT_EQ(covered, 3);
    // Row 7 begins at byte 4 + 2240 = 2244. Art columns 0, 2 and 55 land on screen columns 4, 6
    // and 59.
    const std::size_t row7 = 4 + 7 * kWidth;
    EXPECT_EQ(run.output[row7 + 4], 10);
    EXPECT_EQ(run.output[row7 + 6], 12);
    EXPECT_EQ(run.output[row7 + 59], 126);
}

TEST(PictureGenerator, RejectsBadArtWithItsLineAndWritesNothing) {
    const std::string head = "key . 0\nkey # 4\nart\n";  // art starts on line 4
    std::string stray = kBlank;
    // Index 9 is column 10 in the message, which counts from one.
    stray[9] = 'x';
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"short row", head + art(2, kBlank) + kBlank.substr(1) + "\n" + art(197, kBlank),
         "source.txt:6: art row is 55 characters wide, expected 56"},
        {"character without a key", head + art(9, kBlank) + stray + "\n" + art(190, kBlank),
         "source.txt:13: column 10: 'x' has no key"},
        {"too few rows", head + art(199, kBlank), "the art has 199 rows after line 3, expected 200"},
        {"too many rows", head + art(201, kBlank), "source.txt:204: the art has more than 200 rows"},
        {"backdrop colour", "key . 0\nkey # 3\nart\n" + art(200, kBlank), "source.txt:2: entries 3..3 are outside"},
        {"key run into white", "key . 0\nkey #ab 125\nart\n" + art(200, kBlank),
         "source.txt:2: entries 125..127 are outside"},
        {"key given twice", "key . 0\nkey #. 4\nart\n" + art(200, kBlank),
         "source.txt:2: '.' is already a key on line 1"},
        {"no art", "key . 0\n", "no 'art' line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = runDataTool("picturegen", c.text);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        // The run empties its folder first, so an output file found here cannot be left over from
        // an earlier case.
        EXPECT_FALSE(run.wroteOutput);
    }
}

}  // namespace
