// What every data generator does around its own work: check its
// arguments, read its input, report a failure and stop, and write its
// output whole or not at all.
//
// Exit codes: 2 for a wrong command line, 1 for any other failure.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool {

// The running tool's name, the first word of its usage line.
inline std::string name = "tool";

// Checks that the command line has the usage line's operand count; stops
// with the usage line when it has not.
inline void start(int argc, int operands, std::string_view usage) {
    name = std::string(usage.substr(0, usage.find(' ')));
    if (argc != operands + 1) {
        std::fprintf(stderr, "usage: %.*s\n", static_cast<int>(usage.size()), usage.data());
        std::exit(2);
    }
}

// "TOOL: message", then exit 1.
[[noreturn]] inline void fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
    std::exit(1);
}

// "FILE:LINE: reason", then exit 1: the form editors jump to.
[[noreturn]] inline void failAt(const std::string& file, int line, const std::string& reason) {
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, reason.c_str());
    std::exit(1);
}

inline std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) fail("cannot read " + path);
    return bytes;
}

// The lines of a text file without their line ends; CR LF sources are
// taken as well as LF ones.
inline std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (in.bad()) fail("cannot read " + path);
    return lines;
}

// Writes beside the target and renames over it, so a failed run leaves
// the previous output (or none) rather than half a file.
inline void writeFile(const std::string& path, const void* data, std::size_t size) {
    const std::string temp = path + ".tmp";
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) fail("cannot write " + temp);
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        fail("cannot write " + path);
    }
}

template <typename Bytes>
void writeFile(const std::string& path, const Bytes& bytes) {
    writeFile(path, bytes.data(), bytes.size());
}

// A whole number written in decimal with an optional sign, inside
// low..high; nothing for anything else. The caller words the error, with
// the line the number stood on.
inline std::optional<long long> parseInteger(std::string_view text, long long low, long long high) {
    std::size_t at = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        at = 1;
    }
    if (at == text.size() || text.size() - at > 18) return std::nullopt;  // 18 digits fit a long long
    long long value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return std::nullopt;
        value = value * 10 + (text[at] - '0');
    }
    if (negative) value = -value;
    if (value < low || value > high) return std::nullopt;
    return value;
}

// A fault in a source text, at its line.
struct LineError {
    int line = 0;
    std::string reason;
};

// Collects "FILE:LINE: message" reports for tools that list every error
// of a source; gives up after `limit` of them (0: never).
class ErrorList {
  public:
    explicit ErrorList(std::string file, int limit = 0) : file_(std::move(file)), limit_(limit) {}

    void at(int line, const std::string& message) {
        std::fprintf(stderr, "%s:%d: %s\n", file_.c_str(), line, message.c_str());
        if (++count_ == limit_) {
            std::fprintf(stderr, "%s: too many errors, stopping\n", file_.c_str());
            std::exit(1);
        }
    }
    // A fault of the whole source, with no line of its own.
    void whole(const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", file_.c_str(), message.c_str());
        ++count_;
    }
    int count() const { return count_; }
    const std::string& file() const { return file_; }

  private:
    std::string file_;
    int limit_ = 0;
    int count_ = 0;
};

}  // namespace tool
