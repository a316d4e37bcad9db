// The key decoders and the pipe typist.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "fuzz_entries.h"
#include "host/common/keys.h"
#include "host/desktop/pipe_typist.h"

namespace fuzz {

namespace {
using Decoder = host::Decoded (*)(std::string_view, bool);

// Decodes the whole stream; every step takes at least one byte and no more
// than it was given, and "more bytes may follow" only ever delays a key.
std::vector<host::PcKey> decodeAll(Decoder decode, std::string_view bytes) {
    std::vector<host::PcKey> keys;
    while (!bytes.empty()) {
        const host::Decoded waiting = decode(bytes, true);
        const host::Decoded d = decode(bytes, false);
        if (d.used == 0 || d.used > bytes.size()) broken("a decoder took no bytes, or more than it had");
        if (waiting.used > bytes.size()) broken("a decoder took more bytes than it had");
        if (waiting.used == 0 && (waiting.key || waiting.breakKey)) broken("a decoder gave a key for no bytes");
        if (waiting.used != 0 && (waiting.used != d.used || waiting.key != d.key || waiting.breakKey != d.breakKey))
            broken("a decoder decided differently once no more bytes could follow");
        if (d.key) keys.push_back(*d.key);
        bytes.remove_prefix(d.used);
    }
    return keys;
}
} // namespace

void terminalKeys(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    decodeAll(host::decodeTerminalKey, bytes);
    decodeAll(host::decodePipeKey, bytes);
}

// The input: two bytes giving how many of the rest are the pipe's bytes,
// the pipe's bytes, then the script. Each script byte is one event: the
// reader's next piece size, or a poll or a blocking read at a later time.
void pipeTypist(const uint8_t* data, size_t size) {
    if (size < 2) return;
    size_t pipeBytes = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
    const std::string_view pipe(reinterpret_cast<const char*>(data + 2), pipeBytes);
    const std::string_view script(reinterpret_cast<const char*>(data + 2 + pipeBytes), size - 2 - pipeBytes);
    size_t sent = 0, step = 0;
    auto nextScript = [&]() -> std::optional<uint8_t> {
        if (step >= script.size()) return std::nullopt;
        return uint8_t(script[step++]);
    };

    host::PipeTypist typist;
    // Each read hands over the next piece, as long as a script byte says;
    // once the script is used up, the rest and the end.
    typist.attach([&](bool& end) {
        std::optional<uint8_t> piece = nextScript();
        size_t n = piece ? std::min<size_t>(*piece % 8, pipe.size() - sent) : pipe.size() - sent;
        std::string bytes(pipe.substr(sent, n));
        sent += n;
        end = sent == pipe.size() && !piece;
        return bytes;
    });

    std::vector<host::PcKey> typed;
    uint64_t now = 0;
    std::optional<uint64_t> lastKey;
    auto took = [&](std::optional<host::PcKey> key) {
        if (!key) return;
        if (lastKey && now - *lastKey < host::PipeTypist::gapClocks) broken("two keys typed closer than the gap");
        lastKey = now;
        typed.push_back(*key);
    };
    while (std::optional<uint8_t> event = nextScript()) {
        now += uint64_t(*event >> 2) * host::PipeTypist::gapClocks / 16;
        switch (*event & 3) {
        case 0: took(typist.onPoll(true, now)); break;
        case 1: took(typist.onPoll(false, now)); break;
        case 2:
            if (std::optional<uint64_t> from = typist.nextKeyTime()) {
                if (*from > now) now = *from;
                took(typist.typeNow(now));
            }
            break;
        default: break;  // a piece size the reader did not ask for is an idle moment
        }
    }
    // The program then blocks on the keyboard until the input is done.
    for (size_t guard = 0; guard <= pipe.size() + 2; ++guard) {
        std::optional<uint64_t> from = typist.nextKeyTime();
        if (!from) break;
        if (*from > now) now = *from;
        took(typist.typeNow(now));
    }
    if (!typist.finished() || typist.nextKeyTime()) broken("the typist did not finish its input");

    // However the bytes came and whenever they were asked for, the keys are
    // those of the whole input decoded at once.
    if (typed != decodeAll(host::decodePipeKey, pipe)) broken("the typist typed other keys than the input holds");
}

} // namespace fuzz
