// doccheck FONT.bin DOCUMENT.txt STAMP: checks that the invitation can be
// shown by the pager with this font, and touches STAMP when it can.
// Every line must end in CR LF, hold only characters the font can draw
// (plus the space and the '*' and '-' bullets, which draw nothing), and
// keep its ink left of screen column 319. Lists every failing line.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pager/glyph_map.h"
#include "tool_common.h"

namespace {

constexpr int penStart = 56; // where the pager starts every line
constexpr int lastColumn = 318;
constexpr int pagedLines = 39 * 11; // the pager reads this many lines, unchecked

// Reports every line the pager could not show as written.
void checkDocument(const std::vector<unsigned char>& font, const std::vector<unsigned char>& text,
                   tool::ErrorList& errors) {
    int line = 1;
    bool broken = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        if (end + 1 >= text.size() || text[end] != '\r' || text[end + 1] != '\n') {
            errors.at(line, "line does not end in CR LF");
            broken = true;
            break;
        }
        if (end - start > 254) errors.at(line, "longer than 254 characters");
        for (std::size_t i = start; i < end; ++i) {
            const unsigned char c = text[i];
            if (glyphOf(c) == 0 && c != '*' && c != '-') {
                char what[64];
                std::snprintf(what, sizeof what, "column %zu: byte %02Xh has no glyph", i - start + 1, c);
                errors.at(line, what);
            }
        }
        const std::string_view chars(reinterpret_cast<const char*>(text.data()) + start, end - start);
        const int edge = inkEdge(font.data(), chars, penStart);
        if (edge > lastColumn)
            errors.at(line, "ink reaches screen column " + std::to_string(edge) + ", past " + std::to_string(lastColumn));
        start = end + 2;
        ++line;
    }
    if (!broken && line - 1 < pagedLines)
        errors.at(line - 1, "only " + std::to_string(line - 1) + " lines, the pager shows " + std::to_string(pagedLines));
}

} // namespace

int main(int argc, char** argv) {
    tool::start(argc, 3, "doccheck FONT.bin DOCUMENT.txt STAMP");
    const std::vector<unsigned char> font = tool::readBytes(argv[1]);
    if (font.size() != fontBytes) tool::fail(std::string(argv[1]) + " is not a " + std::to_string(fontBytes) + "-byte font");
    const std::vector<unsigned char> text = tool::readBytes(argv[2]);

    tool::ErrorList errors(argv[2]);
    checkDocument(font, text, errors);
    if (errors.count() > 0) return 1;
    tool::writeFile(argv[3], nullptr, 0);
    return 0;
}
