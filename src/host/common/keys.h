// PC keys as the BIOS keyboard buffer holds them: scan code and character.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include "platform/pc_keys.h"

namespace host {

using pc::PcKey;
using pc::keyBackspace, pc::keyDown, pc::keyEnter, pc::keyEsc, pc::keyLeft, pc::keyRight, pc::keyTab, pc::keyUp;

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
