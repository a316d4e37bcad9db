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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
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

}  // namespace

int main(int argc, char** argv) {
    tool::start(argc, 2, "palettegen PALETTE.txt PALETTE.bin");
    const std::string inputName = argv[1];
    const std::vector<std::string> lines = tool::readLines(inputName);

    std::array<Entry, 256> entries{};
    tool::ErrorList errors(inputName, kMaxErrors);

    int lineNumber = 0;
    for (const std::string& raw : lines) {
        ++lineNumber;
        const std::string line = raw.substr(0, raw.find('#'));
        LineParser parser(line);
        if (parser.atEnd()) continue;

        std::optional<int> first = parser.number();
        if (!first) {
            errors.at(lineNumber, "expected an entry number at the start of the line");
            continue;
        }
        int last = *first;
        if (parser.literal("..")) {
            std::optional<int> end = parser.number();
            if (!end) {
                errors.at(lineNumber, "expected an entry number after '..'");
                continue;
            }
            last = *end;
        }
        if (*first > 255 || last > 255) {
            errors.at(lineNumber, "entry numbers run from 0 to 255");
            continue;
        }
        if (last < *first) {
            errors.at(lineNumber,
                 "range " + std::to_string(*first) + ".." + std::to_string(last) + " runs backwards");
            continue;
        }
        if (!parser.literal(":")) {
            errors.at(lineNumber, "expected ':' after the entry number");
            continue;
        }
        std::string error;
        std::optional<Colour> from = readColour(parser, error);
        if (!from) {
            errors.at(lineNumber, error);
            continue;
        }
        Colour to = *from;
        if (parser.literal("->")) {
            if (last == *first) {
                errors.at(lineNumber, "a ramp needs a range of entries (I..J)");
                continue;
            }
            std::optional<Colour> end = readColour(parser, error);
            if (!end) {
                errors.at(lineNumber, error);
                continue;
            }
            to = *end;
        }
        if (!parser.atEnd()) {
            errors.at(lineNumber, "unexpected text '" + parser.rest() + "'");
            continue;
        }

        const int steps = last - *first;
        for (int index = *first; index <= last; ++index) {
            Entry& entry = entries[static_cast<std::size_t>(index)];
            if (entry.definedAtLine != 0) {
                errors.at(lineNumber, "entry " + std::to_string(index) + " is already given on line " +
                                     std::to_string(entry.definedAtLine));
                break;
            }
            const int step = index - *first;
            entry.colour = {rampLevel(from->red, to.red, step, steps),
                            rampLevel(from->green, to.green, step, steps),
                            rampLevel(from->blue, to.blue, step, steps)};
            entry.definedAtLine = lineNumber;
        }
    }

    int missing = 0;
    // Gaps are only worth reporting once the lines themselves are right.
    for (int index = 0; errors.count() == 0 && index < 256;) {
        if (entries[static_cast<std::size_t>(index)].definedAtLine != 0) {
            ++index;
            continue;
        }
        int end = index;
        while (end + 1 < 256 && entries[static_cast<std::size_t>(end + 1)].definedAtLine == 0) ++end;
        if (end == index) {
            std::cerr << inputName << ": entry " << index << " is not given\n";
        } else {
            std::cerr << inputName << ": entries " << index << ".." << end << " are not given\n";
        }
        ++missing;
        index = end + 1;
    }
    if (errors.count() != 0 || missing != 0) return 1;

    std::vector<unsigned char> bytes;
    bytes.reserve(768);
    for (const Entry& entry : entries) {
        bytes.push_back(static_cast<unsigned char>(entry.colour.red));
        bytes.push_back(static_cast<unsigned char>(entry.colour.green));
        bytes.push_back(static_cast<unsigned char>(entry.colour.blue));
    }
    tool::writeFile(argv[2], bytes);
    return 0;
}
