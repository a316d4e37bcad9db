/*
 * Turns typed bytes into PC keys, each a scan code with its character. The decoders take one key
 * off the front of the bytes and report how many bytes it used, so a caller can drop those and
 * call again. When the bytes end inside an escape sequence, more chooses between an empty result,
 * to be tried again with further bytes, and a plain Esc.
 */
#include "host/common/keys.h"
#include <algorithm>
#include <cctype>
#include <cstring>

namespace host {

// shifted and plain match position by position: A stands at index 24 in one and a in the other,
// and a opens row 2, so the result is scan 1Eh with the character still A.
PcKey keyForCharacter(uint8_t ch) {
    static constexpr const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static constexpr uint8_t firstScan[] = {0x02, 0x10, 0x1E, 0x2B};
    static constexpr const char* shifted = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"~|ZXCVBNM<>?";
    static constexpr const char* plain = "1234567890-=qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./";
    if (ch == ' ') return {0x39, ch};
    if (ch == '\t') return {0x0F, ch};
    uint8_t base = ch;
    if (const char* s = ch ? std::strchr(shifted, ch) : nullptr) base = uint8_t(plain[s - shifted]);
    // strchr finds the terminator when asked for 0, so without the test of base a zero byte would
    // come out as 02h + 12 = 0Eh.
    for (int r = 0; r < 4; ++r)
        if (const char* p = base ? std::strchr(rows[r], base) : nullptr) return {uint8_t(firstScan[r] + (p - rows[r])), ch};
    return {0, ch};
}

namespace {
Decoded one(PcKey key, size_t used) { return {key, used, false}; }

Decoded decodeCommon(std::string_view b, bool more, bool terminal) {
    if (b.empty()) return {};
    uint8_t c = uint8_t(b[0]);
    if (c == 0x1B) {
        if (b.size() == 1) return more ? Decoded{} : one(keyEsc, 1);
        if (b[1] == '[' || b[1] == 'O') {
            if (b.size() == 2) return more ? Decoded{} : one(keyEsc, 1);
            char k = b[2];
            if (k == 'A') return one(keyUp, 3);
            if (k == 'B') return one(keyDown, 3);
            if (terminal) {
                if (k == 'C') return one(keyRight, 3);
                if (k == 'D') return one(keyLeft, 3);
                if (k == 'H') return one({0x47, 0}, 3);
                if (k == 'F') return one({0x4F, 0}, 3);
                if (b[1] == 'O' && k >= 'P' && k <= 'S') return one({uint8_t(0x3B + (k - 'P')), 0}, 3);
                // ESC [ 1 5 ~ gives scan 3Fh with 5 bytes used; ESC [ 5 ; 2 ~ passes over the part
                // from the semicolon and gives 49h with 6.
                if (b[1] == '[' && std::isdigit(uint8_t(k))) {
                    // ESC [ n ~ and ESC [ n ; m ~
                    size_t i = 2;
                    int n = 0;
                    // Held below overflow: a long run of digits names no key anyway.
                    while (i < b.size() && std::isdigit(uint8_t(b[i]))) n = std::min(n, 1000) * 10 + (b[i++] - '0');
                    while (i < b.size() && (b[i] == ';' || std::isdigit(uint8_t(b[i])))) ++i;
                    if (i == b.size()) return more ? Decoded{} : one(keyEsc, 1);
                    static constexpr struct { int n; uint8_t scan; } tilde[] = {
                        {1, 0x47}, {2, 0x52}, {3, 0x53}, {4, 0x4F}, {5, 0x49}, {6, 0x51}, {11, 0x3B}, {12, 0x3C},
                        {13, 0x3D}, {14, 0x3E}, {15, 0x3F}, {17, 0x40}, {18, 0x41}, {19, 0x42}, {20, 0x43}, {21, 0x44}};
                    for (auto& t : tilde)
                        if (t.n == n && b[i] == '~') return one({t.scan, 0}, i + 1);
                    return {std::nullopt, i + 1, false};  // a key the PC has no use for
                }
            }
        }
        // Only the ESC is used up here; later calls decode the bytes after it as ordinary
        // characters, as with ESC [ C when terminal is false.
        return one(keyEsc, 1);
    }
    if (c == '\r' || c == '\n') return one(keyEnter, 1);
    if (c == 0x08 || c == 0x7F) return one(keyBackspace, 1);
    if (terminal && c == 0x03) return {std::nullopt, 1, true};
    return one(keyForCharacter(c), 1);
}
} // namespace

Decoded decodePipeKey(std::string_view bytes, bool more) { return decodeCommon(bytes, more, false); }
Decoded decodeTerminalKey(std::string_view bytes, bool more) { return decodeCommon(bytes, more, true); }

} // namespace host
