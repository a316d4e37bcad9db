// PC keys as the BIOS keyboard buffer holds them: scan code and character.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

struct PcKey {
    uint8_t scanCode = 0;
    uint8_t ascii = 0;
    friend bool operator==(const PcKey&, const PcKey&) = default;
};

inline constexpr PcKey keyUp{0x48, 0}, keyDown{0x50, 0}, keyLeft{0x4B, 0}, keyRight{0x4D, 0};
inline constexpr PcKey keyEsc{0x01, 0x1B}, keyEnter{0x1C, 0x0D}, keyBackspace{0x0E, 0x08};

// A typed character with the scan code of its key on a US keyboard.
PcKey keyForCharacter(uint8_t ch);

// One key from the front of a byte stream, and how many bytes it took.
// `more` tells whether bytes may still follow the given ones: an ESC that
// could start a sequence is only decided once they have come.
struct Decoded {
    std::optional<PcKey> key;  // none: wait for more bytes, or nothing at all
    size_t used = 0;
    bool breakKey = false;     // Ctrl-C read as a byte
};
// The pipe's protocol: ESC [ A / ESC O A Up, ESC [ B / ESC O B Down, CR or
// LF Enter, 08h or 7Fh Backspace, any other ESC Esc, other bytes themselves.
Decoded decodePipeKey(std::string_view bytes, bool more);
// A terminal in raw mode: the pipe's keys plus the other cursor and
// function keys, and Ctrl-C.
Decoded decodeTerminalKey(std::string_view bytes, bool more);

} // namespace host
