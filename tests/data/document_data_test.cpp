// The built invitation keeps the layout the pager and the font expect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "backdrop/backdrop.h"
#include "data/embedded.h"
#include "pager/glyph_map.h"
#include "pager/pager.h"
#include "platform/memory.h"
#include "support/vpc_fixture.h"

namespace {

// The document's lines without their CR LF; fails the test on a stray CR or LF.
std::vector<std::string> documentLines() {
    std::vector<std::string> lines;
    const std::string_view text(reinterpret_cast<const char*>(documentText), documentText_size);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos || end + 1 >= text.size() || text[end] != '\r' || text[end + 1] != '\n') {
            ADD_FAILURE() << "line " << lines.size() + 1 << " does not end in CR LF";
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST(DocumentData, HasPagedLinesEndedByCrLf) {
    const std::vector<std::string> lines = documentLines();
    ASSERT_EQ(lines.size(), 431u);
    std::size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    EXPECT_EQ(longest, 61u);
    EXPECT_FALSE(lines[426].empty()) << "line 427 is the last with text";
    for (std::size_t n = 428; n <= 431; ++n) EXPECT_TRUE(lines[n - 1].empty()) << "line " << n;
}

TEST(DocumentData, TitlePageEndsWithADotFramedHint) {
    const std::vector<std::string> lines = documentLines();
    ASSERT_GE(lines.size(), 11u);
    const std::string& hint = lines[10];
    const std::size_t first = hint.find_first_not_of(' ');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(hint.substr(first, 3), "...") << hint;
    EXPECT_EQ(hint.substr(hint.size() - 3), "...") << hint;
    EXPECT_NE(hint.find("up"), std::string::npos);
    EXPECT_NE(hint.find("down"), std::string::npos);
}

// Every page drawn by the pager itself over a blank backdrop: text starts
// at column 60, so ink left of it has wrapped round from the row above,
// and no ink reaches column 319.
TEST_F(VpcTest, EveryPageDrawsInsideTheScreen) {
    loadFont(fontData);
    textTarget = {0, pc::graphicsSegment};
    backdropBuffer = 0x3000;
    std::memset(pc::seg(backdropBuffer), 0, 64000);
    const uint8_t* screen = pc::seg(pc::graphicsSegment);
    for (uint16_t page = 0; page <= lastPageIndex; ++page) {
        std::memset(pc::seg(pc::graphicsSegment), 0, 64000);
        showPage(page);
        int inked = 0;
        for (int row = 0; row < 110; ++row)
            for (int x = 0; x < 320; ++x) {
                uint8_t p = screen[row * 320 + x];
                if (p == 0) continue;
                ++inked;
                ASSERT_GE(x, 60) << "page " << page << ", row " << row << ": ink wrapped round";
                ASSERT_LT(x, 319) << "page " << page << ", row " << row;
            }
        EXPECT_GT(inked, 0) << "page " << page;
    }
}

// The ink rule on a made-up font: 'a' inks column 3 and advances 5, 'b'
// is empty; characters the font lacks draw nothing and do not move the pen.
TEST(DocumentData, InkEdgeFollowsThePenAcrossGlyphsSpacesAndUnknownCharacters) {
    std::vector<std::uint8_t> font(fontBytes, 0);
    const int a = glyphOf('a'), b = glyphOf('b');
    font[static_cast<std::size_t>(a - 1) * glyphCellBytes + 5 * glyphColumns + 3] = 0xFF;
    font[fontWidthsAt + static_cast<std::size_t>(a - 1)] = 5;
    font[fontWidthsAt + static_cast<std::size_t>(b - 1)] = 4;
    const struct {
        const char* line;
        int edge;
    } cases[] = {
        {"", -1},
        {"b", -1},
        {"a", 56 + 4 + 3},
        {"ba", 56 + 4 + 4 + 3},
        {"a a", 56 + 5 + 3 + 4 + 3},
        {"*-a", 56 + 4 + 3},
        {"ab", 56 + 4 + 3},
    };
    for (const auto& c : cases) EXPECT_EQ(inkEdge(font.data(), c.line, 56), c.edge) << '"' << c.line << '"';
}

} // namespace
