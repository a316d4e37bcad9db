// fontgen FONT.txt OUT.bin: turns the ASCII-art font into the program's
// font block: 68 cells of 11 rows x 8 bytes (00h empty, FFh ink), then
// 68 advance widths. Cell k holds the character at position k of the
// glyph map; the last cell is the space. Rejects bad art with file:line.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pager/glyph_map.h"
#include "tool_common.h"

namespace {

// Parses the art into an array of glyphs indexed by slot, then writes that array in slot order, so
// the order of blocks in the text does not matter. The parser takes one block at a time, a header
// and its rows, and stops at the first error, leaving the line and reason for main to report.
// Output starts only after the parser has found every slot filled. Slots count from 0 and glyph
// numbers from 1, hence the subtraction here.
constexpr int spaceSlot = spaceGlyph - 1;

// The header line is kept so that a duplicate can point back to the first definition.
struct Glyph {
    bool defined = false;
    int headerLine = 0;
    int width = 0;
    std::array<std::string, glyphRows> rows{};
};

using Failure = tool::LineError;

// Gives the slot for a header's character, or a negative value that the caller reports as having
// no place. The space has to be spelled as a word because headers are split at blanks.
int slotOf(const std::string& name) {
    if (name == "space") return spaceSlot;
    if (name.size() != 1) return -1;
    return glyphOf(static_cast<unsigned char>(name[0])) - 1;
}

std::string describe(int slot) {
    return slot == spaceSlot ? std::string("space") : "'" + std::string(1, glyphMap[static_cast<std::size_t>(slot)]) + "'";
}

// Reads all glyph blocks; returns the first failure, if any.
bool parseFont(const std::vector<std::string>& lines, std::array<Glyph, glyphCount>& glyphs, Failure& failure) {
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string& line = lines[i];
        const int lineNo = static_cast<int>(i) + 1;
        if (line.empty() || line[0] == ';') {
            ++i;
            continue;
        }
        // Header: "glyph C W".
        std::vector<std::string> words;
        std::size_t p = 0;
        while (p < line.size()) {
            while (p < line.size() && line[p] == ' ') ++p;
            std::size_t start = p;
            while (p < line.size() && line[p] != ' ') ++p;
            if (p > start) words.push_back(line.substr(start, p - start));
        }
        if (words.size() != 3 || words[0] != "glyph") {
            failure = {lineNo, "expected a header \"glyph C WIDTH\""};
            return false;
        }
        const int slot = slotOf(words[1]);
        if (slot < 0) {
            failure = {lineNo, "'" + words[1] + "' has no place in the glyph map"};
            return false;
        }
        Glyph& glyph = glyphs[static_cast<std::size_t>(slot)];
        if (glyph.defined) {
            failure = {lineNo, describe(slot) + " already defined at line " + std::to_string(glyph.headerLine)};
            return false;
        }
        const std::optional<long long> parsed = tool::parseInteger(words[2], 0, 99);
        if (!parsed) {
            failure = {lineNo, "width '" + words[2] + "' is not a number"};
            return false;
        }
        const int width = static_cast<int>(*parsed);
        // The space is the exception with width 0, so the ink check below would reject a '#' in
        // its rows.
        if (slot == spaceSlot ? width != 0 : (width < 2 || width > 8)) {
            failure = {lineNo, slot == spaceSlot ? "the space is stored with width 0"
                                                 : "width " + std::to_string(width) + " outside 2..8"};
            return false;
        }
        glyph.defined = true;
        glyph.headerLine = lineNo;
        glyph.width = width;
        for (int r = 0; r < glyphRows; ++r) {
            const std::size_t at = i + 1 + static_cast<std::size_t>(r);
            const int rowLine = static_cast<int>(at) + 1;
            if (at >= lines.size()) {
                failure = {rowLine, describe(slot) + " ends after " + std::to_string(r) + " of 11 rows"};
                return false;
            }
            const std::string& row = lines[at];
            if (row.size() != glyphColumns || row.find_first_not_of(".#") != std::string::npos) {
                failure = {rowLine, "row of " + describe(slot) + " must be 8 characters of '.' and '#'"};
                return false;
            }
            if (row[0] == '#') {
                failure = {rowLine, describe(slot) + " has ink in column 0, which stays empty"};
                return false;
            }
            // Columns count from 0 and the width includes the empty first one, so width 5 allows
            // ink in columns 1 to 4.
            const std::size_t last = row.find_last_of('#');
            if (last != std::string::npos && static_cast<int>(last) >= width) {
                failure = {rowLine, describe(slot) + " has ink in column " + std::to_string(last) +
                                        ", beyond its width " + std::to_string(width)};
                return false;
            }
            glyph.rows[static_cast<std::size_t>(r)] = row;
        }
        i += 1 + glyphRows;
    }
    // Gaps can be found only once all blocks are read; the lowest missing slot is reported against
    // the last line.
    for (int slot = 0; slot < glyphCount; ++slot) {
        if (!glyphs[static_cast<std::size_t>(slot)].defined) {
            failure = {static_cast<int>(lines.size()), "no glyph for " + describe(slot)};
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    tool::start(argc, 2, "fontgen FONT.txt OUT.bin");
    const std::vector<std::string> lines = tool::readLines(argv[1]);

    std::array<Glyph, glyphCount> glyphs{};
    Failure failure{};
    if (!parseFont(lines, glyphs, failure)) tool::failAt(argv[1], failure.line, failure.reason);

    std::vector<unsigned char> out;
    // One extra byte a glyph is for its width: 68 cells of 88 bytes and 68 widths make 6052 bytes.
    out.reserve(glyphCount * (glyphCellBytes + 1));
    for (const Glyph& glyph : glyphs)
        for (const std::string& row : glyph.rows)
            for (char c : row) out.push_back(c == '#' ? 0xFF : 0x00);
    for (const Glyph& glyph : glyphs) out.push_back(static_cast<unsigned char>(glyph.width));
    tool::writeFile(argv[2], out);
    return 0;
}
