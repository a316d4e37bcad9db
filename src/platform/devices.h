// The devices on the port bus, each in a file of its own.
#pragma once
#include <cstdint>

namespace pc {

// 8253 timer, channel 0 (pit.cpp).
void pitReset();
uint32_t pitDivisor();       // 1..65536; a written 0 means 65536
uint8_t pitMode();
// Raises IRQ 0 once if channel 0 came due by `now`, re-arming from the due
// time so that the rate never drifts. Returns whether it fired.
bool pitFire(uint64_t now);
uint64_t pitNextDue();

// 8259 interrupt controller, IRQ 0 only is wired (pic.cpp).
void picReset();
void picRaise();
bool picPending();           // requested, unmasked and not held back by in-service
void picAccept();            // the processor takes it: request to in-service
bool picInService();
uint8_t picMask();

// VGA DAC (dac.cpp).
void dacReset();
const uint8_t* dacPalette(); // 256 x (r, g, b), 6-bit levels
void dacLoadDefault();
constexpr uint8_t dacLevelTo8(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

} // namespace pc
