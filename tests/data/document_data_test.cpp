// The built invitation keeps the layout the pager and the font expect.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "data/embedded.h"
#include "pager/glyph_map.h"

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

// Screen column of the rightmost ink pixel of a line drawn with its pen at
// x = 56 (-1 when the line draws nothing), from the embedded font.
int rightmostInk(const std::string& line) {
    int pen = 56, edge = -1;
    for (char c : line) {
        if (c == ' ') {
            pen += 3;
            continue;
        }
        const int glyph = glyphOf(static_cast<unsigned char>(c));
        if (glyph == 0) continue; // no glyph: no ink, no advance
        const std::size_t g = static_cast<std::size_t>(glyph - 1);
        for (int row = 0; row < 11; ++row)
            for (int column = 0; column < 8; ++column)
                if (fontData[g * 88 + static_cast<std::size_t>(row * 8 + column)] != 0)
                    edge = std::max(edge, pen + 4 + column);
        pen += fontData[68 * 88 + g];
    }
    return edge;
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

TEST(DocumentData, EveryLineIsDrawableAndFitsTheScreen) {
    ASSERT_EQ(fontData_size, 6052u);
    const std::vector<std::string> lines = documentLines();
    for (std::size_t n = 0; n < lines.size(); ++n) {
        for (char c : lines[n])
            EXPECT_TRUE(glyphOf(static_cast<unsigned char>(c)) != 0 || c == '*' || c == '-')
                << "line " << n + 1 << ": byte " << static_cast<int>(static_cast<unsigned char>(c)) << " has no glyph";
        EXPECT_LE(rightmostInk(lines[n]), 318) << "line " << n + 1 << ": " << lines[n];
    }
}

} // namespace
