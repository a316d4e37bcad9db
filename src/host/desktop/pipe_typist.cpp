/*
 * Bytes from standard input become paced key presses here. fill() appends what the reader has to
 * one buffer, and keys are decoded off its front. Polls and blocking reads both end in take(),
 * which applies the gap; endsWaitAfterProgram() drains the same buffer without it.
 */
#include "host/desktop/pipe_typist.h"

namespace host {

bool PipeTypist::fill() {
    if (atEnd_) return false;
    bool end = false;
    std::string bytes = read_(end);
    buffer_ += bytes;
    if (!bytes.empty()) gotBytes_ = true;
    if (end) atEnd_ = true;
    return !bytes.empty();
}

std::optional<PcKey> PipeTypist::take(uint64_t nowClocks) {
    // The first key waits for no gap; later ones need 1193182 * 150 / 1000 = 178977 clocks since
    // the last.
    if (!attached_ || (typedAny_ && nowClocks - lastKeyClocks_ < gapClocks)) return std::nullopt;
    for (;;) {
        if (buffer_.empty() && !fill()) return std::nullopt;
        Decoded d = decodePipeKey(buffer_, !atEnd_);
        if (d.used == 0) {  // an ESC that may start a sequence: decided by what follows
            if (fill()) continue;
            if (!atEnd_) return std::nullopt;
            d = decodePipeKey(buffer_, false);
        }
        buffer_.erase(0, d.used);
        // Bytes that make no key are dropped without starting a gap.
        if (!d.key) continue;
        typedAny_ = true;
        lastKeyClocks_ = nowClocks;
        emptyPolls_ = 0;
        return d.key;
    }
}

std::optional<PcKey> PipeTypist::onPoll(bool empty, uint64_t nowClocks) {
    if (!empty) {
        emptyPolls_ = 0;
        return std::nullopt;
    }
    if (++emptyPolls_ < 2) return std::nullopt;
    return take(nowClocks);
}

std::optional<uint64_t> PipeTypist::nextKeyTime() {
    if (!attached_) return std::nullopt;
    // An empty buffer before the end still gets a time, since bytes may yet come.
    if (buffer_.empty() && !fill() && atEnd_) return std::nullopt;
    return typedAny_ ? lastKeyClocks_ + gapClocks : 0;
}

std::optional<PcKey> PipeTypist::typeNow(uint64_t nowClocks) { return take(nowClocks); }

bool PipeTypist::endsWaitAfterProgram() {
    if (!attached_) return false;
    fill();
    while (!buffer_.empty()) {
        Decoded d = decodePipeKey(buffer_, !atEnd_);
        if (d.used == 0) {  // an ESC that may start a sequence: decided by what follows
            // A fill() that finds only the end adds no bytes, yet the next pass then decodes the
            // ESC as final.
            if (!fill() && !atEnd_) return false;
            continue;
        }
        buffer_.erase(0, d.used);
        // No pacing here: the program that the gap is for has ended.
        if (d.key) return true;
    }
    return atEnd_ && (isPipe_ || gotBytes_);
}

} // namespace host
