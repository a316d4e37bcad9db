// The devices on the port bus, each in a file of its own.
#pragma once
#include <cstddef>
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
// A held or far-behind timer: raises once and re-arms at the first due
// time after `now`, the ticks between folded into that one.
void pitSkipPast(uint64_t now);

// 8259 interrupt controller, IRQ 0 only is wired (pic.cpp).
void picReset();
void picRaise();
bool picRequested();         // a request is latched
bool picPending();           // requested, unmasked and not held back by in-service
void picAccept();            // the processor takes it: request to in-service
bool picInService();
uint8_t picMask();

// VGA DAC (dac.cpp).
void dacReset();
const uint8_t* dacPalette(); // 256 x (r, g, b), 6-bit levels
void dacLoadDefault();
// 6-bit DAC levels widened to 8 bits, the top bits repeated below.
constexpr uint8_t dacLevelTo8(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }
// The sixteen text colours of the BIOS (the CGA's), as 6-bit levels; colour
// 6 is brown, not dark yellow.
inline constexpr uint8_t textColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// Two 8237 DMA controllers: channels 0-3 of bytes, 4-7 of words (dma.cpp).
void dmaReset();
// Moves up to `bytes` from memory to a device on a channel programmed to
// read memory; wraps within the page, stops at terminal count unless
// auto-initialising. Returns the bytes moved: 0 when masked or idle.
size_t dmaRead(int channel, uint8_t* to, size_t bytes);
bool dmaMasked(int channel);

// Expanded memory manager on INT 67h (ems.cpp).
void emsReset();

// Timed devices: each plays up to `to` (input clocks) in virtual time;
// not audible, the time passes with the card standing still (the gap of
// a stopped process).
// Sound Blaster 16 (sound_blaster.cpp), Gravis UltraSound (ultrasound.cpp).
void soundBlasterReset();
void soundBlasterAdvance(uint64_t to, bool audible);
void ultraSoundReset();
void ultraSoundAdvance(uint64_t to, bool audible);

} // namespace pc
