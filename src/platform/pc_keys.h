// Keys as the PC's keyboard buffer holds them: the scan code of the key on
// a US keyboard and the character it types (0 for keys that type none).
#pragma once
#include <cstdint>

namespace pc {

struct PcKey {
    uint8_t scanCode = 0;
    uint8_t ascii = 0;
    friend bool operator==(const PcKey&, const PcKey&) = default;
};

inline constexpr uint8_t scanEsc = 0x01, scanBackspace = 0x0E, scanTab = 0x0F, scanEnter = 0x1C, scanF1 = 0x3B,
                         scanUp = 0x48, scanLeft = 0x4B, scanRight = 0x4D, scanDown = 0x50;
inline constexpr uint8_t charBackspace = 0x08, charTab = 0x09, charEnter = 0x0D, charEscape = 0x1B;

inline constexpr PcKey keyUp{scanUp, 0}, keyDown{scanDown, 0}, keyLeft{scanLeft, 0}, keyRight{scanRight, 0},
                       keyF1{scanF1, 0};
inline constexpr PcKey keyEsc{scanEsc, charEscape}, keyEnter{scanEnter, charEnter},
                       keyBackspace{scanBackspace, charBackspace}, keyTab{scanTab, charTab};

} // namespace pc
