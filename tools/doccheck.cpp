// doccheck FONT.bin DOCUMENT.txt STAMP: checks that the invitation can be
// shown by the pager with this font, and touches STAMP when it can.
// Every line must end in CR LF, hold only characters the font can draw
// (plus the space and the '*' and '-' bullets, which draw nothing), and
// keep its ink left of screen column 319. Lists every failing line.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "pager/glyph_map.h"

namespace {

constexpr int penStart = 56; // where the pager starts every line
constexpr int lastColumn = 318;
constexpr int pagedLines = 39 * 11; // the pager reads this many lines, unchecked

std::vector<unsigned char> readAll(const char* path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: doccheck FONT.bin DOCUMENT.txt STAMP\n");
        return 2;
    }
    bool ok = false;
    const std::vector<unsigned char> font = readAll(argv[1], ok);
    if (!ok || font.size() != fontBytes) {
        std::fprintf(stderr, "doccheck: %s is not a %zu-byte font\n", argv[1], fontBytes);
        return 1;
    }
    const std::vector<unsigned char> text = readAll(argv[2], ok);
    if (!ok) {
        std::fprintf(stderr, "doccheck: cannot read %s\n", argv[2]);
        return 1;
    }

    int failures = 0;
    auto fail = [&](int line, const std::string& reason) {
        std::fprintf(stderr, "%s:%d: %s\n", argv[2], line, reason.c_str());
        ++failures;
    };

    int line = 1;
    bool broken = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        if (end + 1 >= text.size() || text[end] != '\r' || text[end + 1] != '\n') {
            fail(line, "line does not end in CR LF");
            broken = true;
            break;
        }
        if (end - start > 254) fail(line, "longer than 254 characters");
        for (std::size_t i = start; i < end; ++i) {
            const unsigned char c = text[i];
            if (glyphOf(c) == 0 && c != '*' && c != '-') {
                char what[64];
                std::snprintf(what, sizeof what, "column %zu: byte %02Xh has no glyph", i - start + 1, c);
                fail(line, what);
            }
        }
        const std::string_view chars(reinterpret_cast<const char*>(text.data()) + start, end - start);
        const int edge = inkEdge(font.data(), chars, penStart);
        if (edge > lastColumn)
            fail(line, "ink reaches screen column " + std::to_string(edge) + ", past " + std::to_string(lastColumn));
        start = end + 2;
        ++line;
    }
    if (!broken && line - 1 < pagedLines)
        fail(line - 1, "only " + std::to_string(line - 1) + " lines, the pager shows " + std::to_string(pagedLines));

    if (failures > 0) return 1;
    std::FILE* stamp = std::fopen(argv[3], "w");
    if (!stamp || std::fclose(stamp) != 0) {
        std::fprintf(stderr, "doccheck: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
