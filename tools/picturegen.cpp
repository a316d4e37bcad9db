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

// Reads the text line by line into the picture, reporting each fault.
class PictureReader {
  public:
    explicit PictureReader(tool::ErrorList& errors) : errors_(errors) {
        key_.fill(kUnmapped);
    }

    // False once the rest of the text is not worth reading.
    bool read(const std::string& line, int lineNumber) {
        if (!inArt_) {
            headLine(line, lineNumber);
            return true;
        }
        return artLine(line, lineNumber);
    }

    // The art must be there, and whole; lastLine is where it is missed.
    void check(int lastLine) {
        if (!inArt_) {
            errors_.at(lastLine, "no 'art' line");
        } else if (artRows_ < kScreenHeight) {
            errors_.at(lastLine, "the art has " + std::to_string(artRows_) + " rows after line " +
                                     std::to_string(artStartLine_) + ", expected " + std::to_string(kScreenHeight));
        }
    }

    // The picture file: width and height as words, then the pixels.
    std::vector<unsigned char> encode() const {
        std::vector<unsigned char> bytes;
        bytes.reserve(4 + pixels_.size());
        for (int size : {kScreenWidth, kScreenHeight}) {
            bytes.push_back(static_cast<unsigned char>(size & 0xFF));
            bytes.push_back(static_cast<unsigned char>(size >> 8));
        }
        bytes.insert(bytes.end(), pixels_.begin(), pixels_.end());
        return bytes;
    }

  private:
    void headLine(const std::string& line, int lineNumber) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word[0] == '#') return;
        if (word == "art") {
            std::string extra;
            if (words >> extra) errors_.at(lineNumber, "unexpected text after 'art'");
            inArt_ = true;
            artStartLine_ = lineNumber;
            return;
        }
        if (word != "key") {
            errors_.at(lineNumber, "expected 'key CHARS INDEX', 'art' or a '#' comment");
            return;
        }
        std::string chars;
        long first = 0;
        std::string extra;
        if (!(words >> chars >> first) || (words >> extra)) {
            errors_.at(lineNumber, "expected 'key CHARS INDEX'");
            return;
        }
        const long last = first + static_cast<long>(chars.size()) - 1;
        if (!(first == 0 && chars.size() == 1) && (first < kFirstColour || last > kLastColour)) {
            errors_.at(lineNumber, "entries " + std::to_string(first) + ".." + std::to_string(last) +
                                       " are outside the picture's colours (0 for transparent, or " +
                                       std::to_string(kFirstColour) + ".." + std::to_string(kLastColour) + ")");
            return;
        }
        for (std::size_t i = 0; i < chars.size(); ++i) {
            const auto c = static_cast<unsigned char>(chars[i]);
            if (key_[c] != kUnmapped) {
                errors_.at(lineNumber, describe(chars[i]) + " is already a key on line " + std::to_string(keyLine_[c]));
                continue;
            }
            key_[c] = static_cast<int>(first + static_cast<long>(i));
            keyLine_[c] = lineNumber;
        }
    }

    bool artLine(const std::string& line, int lineNumber) {
        if (artRows_ == kScreenHeight) {
            if (line.find_first_not_of(" \t") != std::string::npos) {
                errors_.at(lineNumber, "the art has more than " + std::to_string(kScreenHeight) + " rows");
                return false;
            }
            return true;
        }
        if (static_cast<int>(line.size()) != kStripWidth) {
            errors_.at(lineNumber, "art row is " + std::to_string(line.size()) + " characters wide, expected " +
                                       std::to_string(kStripWidth));
        } else {
            for (int x = 0; x < kStripWidth; ++x) {
                const int index = key_[static_cast<unsigned char>(line[static_cast<std::size_t>(x)])];
                if (index == kUnmapped) {
                    errors_.at(lineNumber, "column " + std::to_string(x + 1) + ": " +
                                               describe(line[static_cast<std::size_t>(x)]) + " has no key");
                    continue;
                }
                pixels_[static_cast<std::size_t>(artRows_ * kScreenWidth + kStripColumn + x)] =
                    static_cast<unsigned char>(index);
            }
        }
        ++artRows_;
        return true;
    }

    tool::ErrorList& errors_;
    std::array<int, 256> key_{};
    std::array<int, 256> keyLine_{};
    std::vector<unsigned char> pixels_ = std::vector<unsigned char>(kScreenWidth * kScreenHeight, 0);
    bool inArt_ = false;
    int artRows_ = 0;
    int artStartLine_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    tool::start(argc, 2, "picturegen LOGO.txt PICTURE.bin");
    const std::vector<std::string> lines = tool::readLines(argv[1]);

    tool::ErrorList errors(argv[1], kMaxErrors);
    PictureReader picture(errors);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!picture.read(lines[i], static_cast<int>(i) + 1)) break;
    picture.check(static_cast<int>(lines.size()));
    if (errors.count() != 0) return 1;

    tool::writeFile(argv[2], picture.encode());
    return 0;
}
