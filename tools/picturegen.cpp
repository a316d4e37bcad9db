// picturegen: turns the logo strip's ASCII art into the 320 x 200 picture.
//
//   picturegen LOGO.txt PICTURE.bin
//
// The text has a head and an art section:
//   # ...                 a comment line (head only)
//   key CHARS INDEX       CHARS stand for palette entries INDEX, INDEX + 1, ...
//   art                   starts the art: 200 rows of 56 characters
// Index 0 is transparent; any other must be one of the picture's colours
// (4..126). The strip lands at column 4, so the logo stays clear of the
// text, which starts at column 60. Nothing is written unless the whole text
// is valid.

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "tool_common.h"

namespace {

constexpr int kMaxErrors = 20;

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kStripColumn = 4;
constexpr int kStripWidth = 56;
constexpr int kFirstColour = 4;
constexpr int kLastColour = 126;
constexpr int kUnmapped = -1;

std::string describe(char c) {
    if (c >= 33 && c <= 126) return std::string("'") + c + "'";
    std::ostringstream out;
    out << "byte " << static_cast<int>(static_cast<unsigned char>(c));
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    tool::start(argc, 2, "picturegen LOGO.txt PICTURE.bin");
    const std::string inputName = argv[1];
    const std::vector<std::string> lines = tool::readLines(inputName);

    std::array<int, 256> key{};
    key.fill(kUnmapped);
    std::array<int, 256> keyLine{};
    std::vector<unsigned char> pixels(kScreenWidth * kScreenHeight, 0);

    tool::ErrorList errors(inputName, kMaxErrors);

    int lineNumber = 0;
    bool inArt = false;
    int artRows = 0;
    int artStartLine = 0;
    for (const std::string& line : lines) {
        ++lineNumber;

        if (!inArt) {
            std::istringstream words(line);
            std::string word;
            if (!(words >> word) || word[0] == '#') continue;
            if (word == "art") {
                std::string extra;
                if (words >> extra) errors.at(lineNumber, "unexpected text after 'art'");
                inArt = true;
                artStartLine = lineNumber;
                continue;
            }
            if (word != "key") {
                errors.at(lineNumber, "expected 'key CHARS INDEX', 'art' or a '#' comment");
                continue;
            }
            std::string chars;
            long first = 0;
            std::string extra;
            if (!(words >> chars >> first) || (words >> extra)) {
                errors.at(lineNumber, "expected 'key CHARS INDEX'");
                continue;
            }
            const long last = first + static_cast<long>(chars.size()) - 1;
            if (!(first == 0 && chars.size() == 1) && (first < kFirstColour || last > kLastColour)) {
                errors.at(lineNumber, "entries " + std::to_string(first) + ".." + std::to_string(last) +
                                     " are outside the picture's colours (0 for transparent, or " +
                                     std::to_string(kFirstColour) + ".." + std::to_string(kLastColour) + ")");
                continue;
            }
            for (std::size_t i = 0; i < chars.size(); ++i) {
                const auto c = static_cast<unsigned char>(chars[i]);
                if (key[c] != kUnmapped) {
                    errors.at(lineNumber,
                         describe(chars[i]) + " is already a key on line " + std::to_string(keyLine[c]));
                    continue;
                }
                key[c] = static_cast<int>(first + static_cast<long>(i));
                keyLine[c] = lineNumber;
            }
            continue;
        }

        if (artRows == kScreenHeight) {
            if (line.find_first_not_of(" \t") != std::string::npos) {
                errors.at(lineNumber, "the art has more than " + std::to_string(kScreenHeight) + " rows");
                break;
            }
            continue;
        }
        if (static_cast<int>(line.size()) != kStripWidth) {
            errors.at(lineNumber, "art row is " + std::to_string(line.size()) + " characters wide, expected " +
                                 std::to_string(kStripWidth));
        } else {
            for (int x = 0; x < kStripWidth; ++x) {
                const int index = key[static_cast<unsigned char>(line[static_cast<std::size_t>(x)])];
                if (index == kUnmapped) {
                    errors.at(lineNumber, "column " + std::to_string(x + 1) + ": " +
                                         describe(line[static_cast<std::size_t>(x)]) + " has no key");
                    continue;
                }
                pixels[static_cast<std::size_t>(artRows * kScreenWidth + kStripColumn + x)] =
                    static_cast<unsigned char>(index);
            }
        }
        ++artRows;
    }
    if (!inArt) {
        errors.at(lineNumber, "no 'art' line");
    } else if (artRows < kScreenHeight) {
        errors.at(lineNumber, "the art has " + std::to_string(artRows) + " rows after line " +
                             std::to_string(artStartLine) + ", expected " + std::to_string(kScreenHeight));
    }
    if (errors.count() != 0) return 1;

    std::vector<unsigned char> bytes = {
        static_cast<unsigned char>(kScreenWidth & 0xFF), static_cast<unsigned char>(kScreenWidth >> 8),
        static_cast<unsigned char>(kScreenHeight & 0xFF), static_cast<unsigned char>(kScreenHeight >> 8)};
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    tool::writeFile(argv[2], bytes);
    return 0;
}
