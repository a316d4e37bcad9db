// palettegen: turns the palette text into the 768-byte palette.
//
//   palettegen PALETTE.txt PALETTE.bin
//
// Lines of the text (a '#' starts a comment that runs to the end of the line):
//   I: r g b                  one entry
//   I..J: r g b               entries I to J all the same colour
//   I..J: r g b -> r g b      a ramp from entry I to entry J, rounded
// Levels are 6-bit (0..63). Every entry 0..255 is given exactly once.
// Nothing is written unless the whole text is valid.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tool_common.h"

namespace {

constexpr int kMaxErrors = 20;

struct Colour {
    int red = 0;
    int green = 0;
    int blue = 0;
};

struct Entry {
    Colour colour;
    int definedAtLine = 0;  // 0 = not yet defined
};

class LineParser {
  public:
    explicit LineParser(const std::string& text) : text_(text) {}

    void skipSpaces() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    bool atEnd() {
        skipSpaces();
        return pos_ >= text_.size();
    }
    bool literal(const std::string& word) {
        skipSpaces();
        if (text_.compare(pos_, word.size(), word) != 0) return false;
        pos_ += word.size();
        return true;
    }
    std::optional<int> number() {
        skipSpaces();
        std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        if (pos_ == start || pos_ - start > 5) return std::nullopt;
        return std::stoi(text_.substr(start, pos_ - start));
    }
    std::string rest() const { return text_.substr(pos_); }

  private:
    const std::string& text_;
    std::size_t pos_ = 0;
};

std::optional<Colour> readColour(LineParser& parser, std::string& error) {
    Colour colour;
    int* parts[3] = {&colour.red, &colour.green, &colour.blue};
    for (int* part : parts) {
        std::optional<int> value = parser.number();
        if (!value) {
            error = "expected three levels (red green blue)";
            return std::nullopt;
        }
        if (*value > 63) {
            error = "level " + std::to_string(*value) + " is above 63";
            return std::nullopt;
        }
        *part = *value;
    }
    return colour;
}

// Rounds half up; both ends are exact.
int rampLevel(int from, int to, int step, int steps) {
    if (steps == 0) return from;
    return (2 * from * steps + 2 * (to - from) * step + steps) / (2 * steps);
}

using Palette = std::array<Entry, 256>;

// Gives the entries one line of the text names, or reports why it cannot.
void parseLine(const std::string& raw, int line, Palette& entries, tool::ErrorList& errors) {
    const std::string text = raw.substr(0, raw.find('#'));
    LineParser parser(text);
    if (parser.atEnd()) return;

    std::optional<int> first = parser.number();
    if (!first) {
        errors.at(line, "expected an entry number at the start of the line");
        return;
    }
    int last = *first;
    if (parser.literal("..")) {
        std::optional<int> end = parser.number();
        if (!end) {
            errors.at(line, "expected an entry number after '..'");
            return;
        }
        last = *end;
    }
    if (*first > 255 || last > 255) {
        errors.at(line, "entry numbers run from 0 to 255");
        return;
    }
    if (last < *first) {
        errors.at(line,
             "range " + std::to_string(*first) + ".." + std::to_string(last) + " runs backwards");
        return;
    }
    if (!parser.literal(":")) {
        errors.at(line, "expected ':' after the entry number");
        return;
    }
    std::string error;
    std::optional<Colour> from = readColour(parser, error);
    if (!from) {
        errors.at(line, error);
        return;
    }
    Colour to = *from;
    if (parser.literal("->")) {
        if (last == *first) {
            errors.at(line, "a ramp needs a range of entries (I..J)");
            return;
        }
        std::optional<Colour> end = readColour(parser, error);
        if (!end) {
            errors.at(line, error);
            return;
        }
        to = *end;
    }
    if (!parser.atEnd()) {
        errors.at(line, "unexpected text '" + parser.rest() + "'");
        return;
    }

    const int steps = last - *first;
    for (int index = *first; index <= last; ++index) {
        Entry& entry = entries[static_cast<std::size_t>(index)];
        if (entry.definedAtLine != 0) {
            errors.at(line, "entry " + std::to_string(index) + " is already given on line " +
                                 std::to_string(entry.definedAtLine));
            break;
        }
        const int step = index - *first;
        entry.colour = {rampLevel(from->red, to.red, step, steps),
                        rampLevel(from->green, to.green, step, steps),
                        rampLevel(from->blue, to.blue, step, steps)};
        entry.definedAtLine = line;
    }
}

// Reports every run of entries that no line gave.
void reportGaps(const Palette& entries, tool::ErrorList& errors) {
    for (int index = 0; index < 256;) {
        if (entries[static_cast<std::size_t>(index)].definedAtLine != 0) {
            ++index;
            continue;
        }
        int end = index;
        while (end + 1 < 256 && entries[static_cast<std::size_t>(end + 1)].definedAtLine == 0) ++end;
        if (end == index) {
            errors.whole("entry " + std::to_string(index) + " is not given");
        } else {
            errors.whole("entries " + std::to_string(index) + ".." + std::to_string(end) + " are not given");
        }
        index = end + 1;
    }
}

std::vector<unsigned char> encode(const Palette& entries) {
    std::vector<unsigned char> bytes;
    bytes.reserve(768);
    for (const Entry& entry : entries) {
        bytes.push_back(static_cast<unsigned char>(entry.colour.red));
        bytes.push_back(static_cast<unsigned char>(entry.colour.green));
        bytes.push_back(static_cast<unsigned char>(entry.colour.blue));
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    tool::start(argc, 2, "palettegen PALETTE.txt PALETTE.bin");
    const std::vector<std::string> lines = tool::readLines(argv[1]);

    Palette entries{};
    tool::ErrorList errors(argv[1], kMaxErrors);
    for (std::size_t i = 0; i < lines.size(); ++i) parseLine(lines[i], static_cast<int>(i) + 1, entries, errors);
    // Gaps are only worth reporting once the lines themselves are right.
    if (errors.count() == 0) reportGaps(entries, errors);
    if (errors.count() != 0) return 1;

    tool::writeFile(argv[2], encode(entries));
    return 0;
}
