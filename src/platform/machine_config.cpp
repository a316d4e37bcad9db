// The cards of a PC with a host audio output, from the host's BLASTER and
// ULTRASND, read as a DOS sound driver reads them.
//   BLASTER  blank-separated fields, letters in either case: A port (hex),
//            I irq, D dma, H high dma, T type (decimal). Unknown fields
//            are ignored; a malformed or impossible value keeps the
//            default for its field.
//   ULTRASND "240,1,1,11,5": the first three characters are the port in
//            hex; anything else there means no UltraSound.
#include <cctype>
#include <cstring>
#include <string_view>
#include "platform/machine.h"

namespace pc {

namespace {
// The number in `text` in `base`, when it is all digits and within max.
bool parseNumber(std::string_view text, int base, uint32_t max, uint32_t& value) {
    if (text.empty() || text.size() > 8) return false;
    uint32_t v = 0;
    for (char c : text) {
        int digit = std::isdigit(uint8_t(c)) ? c - '0'
                    : base == 16 && std::isxdigit(uint8_t(c)) ? std::tolower(uint8_t(c)) - 'a' + 10
                                                               : -1;
        if (digit < 0) return false;
        v = v * uint32_t(base) + uint32_t(digit);
    }
    if (v > max) return false;
    value = v;
    return true;
}

template <typename Field>
void setIf(std::string_view text, int base, uint32_t min, uint32_t max, Field& field) {
    uint32_t v = 0;
    if (parseNumber(text, base, max, v) && v >= min) field = Field(v);
}

SoundBlasterConfig parseBlaster(const char* blaster) {
    SoundBlasterConfig sb;
    if (!blaster) return sb;
    std::string_view rest(blaster);
    while (!rest.empty()) {
        size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        size_t end = rest.find_first_of(" \t");
        std::string_view field = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        std::string_view value = field.substr(1);
        switch (std::toupper(uint8_t(field[0]))) {
        case 'A': setIf(value, 16, 0x100, 0xFFF0, sb.port); break;  // the card spans port .. port + Fh
        case 'I': setIf(value, 10, 2, 15, sb.irq); break;
        case 'D': setIf(value, 10, 0, 3, sb.dma); break;
        case 'H':
            if (value != "4") setIf(value, 10, 0, 7, sb.highDma);  // 4 is the cascade, no channel of its own
            break;
        case 'T': setIf(value, 10, 1, 255, sb.type); break;
        default: break;
        }
    }
    return sb;
}
} // namespace

MachineConfig MachineConfig::withHostCards(const char* blaster, const char* ultrasnd) {
    MachineConfig config;
    config.soundBlaster = parseBlaster(blaster);
    if (ultrasnd && std::strlen(ultrasnd) >= 3) {
        uint32_t port = 0;
        if (parseNumber(std::string_view(ultrasnd, 3), 16, 0xFFF, port)) {
            UltraSoundConfig gus;
            gus.port = uint16_t(port);
            gus.variable = ultrasnd;
            config.ultraSound = gus;
        }
    }
    return config;
}

} // namespace pc
