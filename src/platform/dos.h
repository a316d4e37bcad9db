// DOS of the virtual PC (INT 21h; INT 20h/23h/24h vectors). Files live in
// the process's current directory; names are matched without regard to
// case, and names with a path in them are refused.
#pragma once
#include <cstdint>
#include <stdexcept>

namespace pc {

void dosReset();

// Ending the program unwinds to main with its exit code.
struct ProgramExit {
    int code;
};

} // namespace pc
