// Keys typed from standard input when it is no terminal: one at a time,
// only while the program waits for one (it blocks reading a key, or found
// the keyboard empty in two polls in a row), never sooner than 150 ms of
// virtual time after the previous key, so that the same input always
// reaches the program the same way.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include "host/common/keys.h"

namespace host {

class PipeTypist {
public:
    // `read` returns the bytes available now and sets `end` at the end of the input.
    using Reader = std::function<std::string(bool& end)>;
    // `isPipe`: the input is a pipe or a socket, whose end is news even
    // when nothing came through it.
    void attach(Reader read, bool isPipe = true) {
        read_ = std::move(read);
        attached_ = true;
        isPipe_ = isPipe;
    }
    bool attached() const { return attached_; }
    bool finished() const { return attached_ && atEnd_ && buffer_.empty(); }
    // A poll of the keyboard: returns the key to type now, if any.
    std::optional<PcKey> onPoll(bool empty, uint64_t nowClocks);
    // The program blocks on an empty keyboard: the virtual time from which
    // the next key may be typed, or nothing when no key will come.
    std::optional<uint64_t> nextKeyTime();
    std::optional<PcKey> typeNow(uint64_t nowClocks);
    // After the program ended, whether the input ends the wait for a key:
    // a key still in it, or its end. An input that was never anything
    // but empty (/dev/null, an empty file) types no keys: its end is no key.
    bool endsWaitAfterProgram();

    static constexpr uint64_t gapClocks = 1193182ull * 150 / 1000;

private:
    std::optional<PcKey> take(uint64_t nowClocks);
    bool fill();
    Reader read_;
    std::string buffer_;
    bool attached_ = false, atEnd_ = false, typedAny_ = false;
    bool isPipe_ = true, gotBytes_ = false;
    uint64_t lastKeyClocks_ = 0;
    int emptyPolls_ = 0;
};

} // namespace host
