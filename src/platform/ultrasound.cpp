// Gravis UltraSound, its GF1 at base port P (present only when configured).
//   P+102h voice select (0-31)        P+103h register select
//   P+104h data low: the low byte of a 16-bit register (latched; the
//          register is written when its high byte comes at P+105h)
//   P+105h data high: the high byte, or an 8-bit register
//   P+107h DRAM byte at the address in globals 43h (bits 15-0) and 44h
//          (bits 19-16); 1 MiB, the address wrapping at 1 MiB; with less
//          memory fitted, bytes above it read 0 and take no writes
//   P+0h, P+8h, P+9h, P+Bh, P+Fh take writes and do nothing; P+6h and
//          P+8h read 0 (no interrupt, no AdLib timer)
// Registers, written at the index, read at index + 80h for the voice's:
//   00h control (bit 0 stopped / stop, 1 stop, 2 16-bit data, 3 loop,
//       4 bidirectional, 5 IRQ enable, 6 decreasing, 7 IRQ pending)
//   01h frequency control: step per output sample = value / 1024
//   02h/03h start, 04h/05h end, 0Ah/0Bh current address, high/low: high
//       bits 12-0 = address 19-7, low bits 15-9 = address 6-0, bits 8-0 a
//       fraction (the GF1 keeps bits 8-5; the rest here carry the step)
//   09h volume: bits 15-12 exponent e, 11-4 mantissa m, gain =
//       (256 + m) * 2^e / 2^24; below 0400h silent
//   0Ch pan: 0 full left .. 15 full right, linear
//   06h-08h, 0Dh volume ramp: kept and read back, the ramps do not run
//   0Eh active voices, (n - 1) | C0h, n from 14 to 32: 617400 / n Hz
//   41h-4Ch globals: 43h/44h DRAM address, 4Ch reset (bit 0 running,
//       bit 1 DAC enable: heard only with both), the rest kept
//   8Fh IRQ source (bit 7 clear: a voice's end IRQ, bits 4-0 the voice)
// Output: while running, every running voice of the active ones fetches
// its sample interpolated between the current and the next in memory (as
// the GF1 does), scaled by its gain, panned, summed into 16-bit stereo,
// saturated; its current address moves on by the step. At the end address
// a looping voice goes on from its start by what it overshot, another
// stops; bidirectional and decreasing voices play forwards. 16-bit voices
// count samples, at DRAM byte (A & C0000h) | (A & 1FFFFh) << 1. Entering
// reset stops every voice.
#include <algorithm>
#include <array>
#include <vector>
#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/ports.h"

namespace pc {

namespace {
constexpr uint32_t dramLimit = 1u << 20;
constexpr uint32_t gf1Clock_hz = 617400;

struct Voice {
    uint8_t control = 3;
    uint16_t frequency = 0;
    uint32_t start = 0, end = 0, current = 0;  // address << 9 | fraction
    uint16_t volume = 0;
    uint8_t pan = 7;
    uint8_t rampRate = 0, rampStart = 0, rampEnd = 0, rampControl = 3;
};

struct Gf1 {
    bool present = false;
    uint32_t memory_bytes = 0;
    std::vector<uint8_t> dram;
    std::array<Voice, 32> voices{};
    uint8_t voiceSelect = 0;
    uint8_t registerSelect = 0;
    uint8_t dataLow = 0;
    std::array<uint16_t, 0x10> globals{};  // 40h..4Fh
    uint8_t activeVoices = 0xCD;           // 14
    uint64_t lastClock = 0;
    uint64_t remainder = 0;
    bool open = false;
    uint32_t openRate_hz = 0;
} gf1;

uint32_t voiceCount() { return std::clamp<uint32_t>((gf1.activeVoices & 0x1F) + 1u, 14, 32); }
uint32_t outputRate_hz() { return (gf1Clock_hz + voiceCount() / 2) / voiceCount(); }
bool running() { return gf1.globals[0x0C] & 1; }
bool heard() { return (gf1.globals[0x0C] & 3) == 3; }

uint8_t peekDram(uint32_t address) {
    address &= dramLimit - 1;
    return address < gf1.memory_bytes ? gf1.dram[address] : 0;
}
uint32_t dramAddress() { return uint32_t(gf1.globals[0x04] & 0x0F) << 16 | gf1.globals[0x03]; }

bool isSixteenBit(uint8_t index) {
    switch (index) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x09: case 0x0A: case 0x0B:
    case 0x42: case 0x43: return true;
    default: return false;
    }
}

// An address register pair: the high register holds bits 28-16 of the
// position, the low one bits 15-0.
void setHigh(uint32_t& position, uint16_t v) { position = (position & 0xFFFF) | uint32_t(v & 0x1FFF) << 16; }
void setLow(uint32_t& position, uint16_t v) { position = (position & 0x1FFF0000) | v; }

void openAudio() {
    uint32_t rate = outputRate_hz();
    if (gf1.open && gf1.openRate_hz == rate) return;
    host().audioOpen(AudioCard::ultraSound, {rate, 2, 16});
    gf1.open = true;
    gf1.openRate_hz = rate;
}
void closeAudio() {
    if (gf1.open) host().audioClose(AudioCard::ultraSound);
    gf1.open = false;
}

void writeReset(uint16_t v) {
    gf1.globals[0x0C] = v;
    if (!(v & 1))
        for (Voice& voice : gf1.voices) {
            voice.control = 3;
            voice.volume = 0;
        }
    if (heard()) openAudio();
    else if (!running()) closeAudio();
}

void writeRegister(uint8_t index, uint16_t v) {
    Voice& voice = gf1.voices[gf1.voiceSelect];
    switch (index) {
    case 0x00:
        // Stopping sets the stopped bit; the pending bit is the card's to set.
        voice.control = uint8_t((v & 0x7F) | (v & 2 ? 1 : 0) | (voice.control & 0x80 & v));
        break;
    case 0x01: voice.frequency = v; break;
    case 0x02: setHigh(voice.start, v); break;
    case 0x03: setLow(voice.start, v); break;
    case 0x04: setHigh(voice.end, v); break;
    case 0x05: setLow(voice.end, v); break;
    case 0x06: voice.rampRate = uint8_t(v); break;
    case 0x07: voice.rampStart = uint8_t(v); break;
    case 0x08: voice.rampEnd = uint8_t(v); break;
    case 0x09: voice.volume = v; break;
    case 0x0A: setHigh(voice.current, v); break;
    case 0x0B: setLow(voice.current, v); break;
    case 0x0C: voice.pan = uint8_t(v & 0x0F); break;
    case 0x0D: voice.rampControl = uint8_t(v); break;
    case 0x0E:
        gf1.activeVoices = uint8_t(v | 0xC0);
        if (heard()) openAudio();
        break;
    case 0x4C: writeReset(v); break;
    default:
        if (index >= 0x40 && index < 0x50) gf1.globals[index - 0x40] = v;
        break;
    }
}

uint16_t readRegister(uint8_t index) {
    const Voice& voice = gf1.voices[gf1.voiceSelect];
    switch (index) {
    case 0x80: return voice.control;
    case 0x81: return voice.frequency;
    case 0x82: return uint16_t(voice.start >> 16);
    case 0x83: return uint16_t(voice.start);
    case 0x84: return uint16_t(voice.end >> 16);
    case 0x85: return uint16_t(voice.end);
    case 0x86: return voice.rampRate;
    case 0x87: return voice.rampStart;
    case 0x88: return voice.rampEnd;
    case 0x89: return voice.volume;
    case 0x8A: return uint16_t(voice.current >> 16);
    case 0x8B: return uint16_t(voice.current);
    case 0x8C: return voice.pan;
    case 0x8D: return voice.rampControl;
    case 0x8E: return gf1.activeVoices;
    case 0x8F:
        for (uint8_t n = 0; n < 32; ++n)
            if (gf1.voices[n].control & 0x80) {
                gf1.voices[n].control &= 0x7F;
                return uint16_t(0x60 | n);
            }
        return 0xE0;
    default: return index >= 0x40 && index < 0x50 ? gf1.globals[index - 0x40] : 0;
    }
}

void writeVoiceSelect(uint16_t, uint8_t v) { gf1.voiceSelect = v & 0x1F; }
uint8_t readVoiceSelect(uint16_t) { return gf1.voiceSelect; }
void writeRegisterSelect(uint16_t, uint8_t v) { gf1.registerSelect = v; }
uint8_t readRegisterSelect(uint16_t) { return gf1.registerSelect; }
void writeDataLow(uint16_t, uint8_t v) { gf1.dataLow = v; }
void writeDataHigh(uint16_t, uint8_t v) {
    uint8_t index = gf1.registerSelect;
    writeRegister(index, isSixteenBit(index) ? uint16_t(v << 8 | gf1.dataLow) : v);
}
uint8_t readDataLow(uint16_t) {
    uint8_t index = gf1.registerSelect;
    return isSixteenBit(uint8_t(index & 0x7F)) || isSixteenBit(index) ? uint8_t(readRegister(index)) : 0;
}
uint8_t readDataHigh(uint16_t) {
    uint8_t index = gf1.registerSelect;
    uint16_t v = readRegister(index);
    return isSixteenBit(uint8_t(index & 0x7F)) || isSixteenBit(index) ? uint8_t(v >> 8) : uint8_t(v);
}
void writeDram(uint16_t, uint8_t v) {
    uint32_t at = dramAddress();
    if (at < gf1.memory_bytes) gf1.dram[at] = v;
}
uint8_t readDram(uint16_t) { return peekDram(dramAddress()); }
void ignore(uint16_t, uint8_t) {}
uint8_t readZero(uint16_t) { return 0; }

int32_t sampleAt(const Voice& voice, uint32_t address) {
    address &= dramLimit - 1;
    if (!(voice.control & 4)) return int32_t(int8_t(peekDram(address))) * 256;
    uint32_t byte = (address & 0xC0000) | (address & 0x1FFFF) << 1;
    return int16_t(uint16_t(peekDram(byte) | peekDram(byte + 1) << 8));
}

// One output frame of one voice into the sums, then the voice moves on.
void renderVoice(Voice& voice, int32_t& left, int32_t& right) {
    uint32_t address = voice.current >> 9, fraction = voice.current & 0x1FF;
    int32_t s0 = sampleAt(voice, address), s1 = sampleAt(voice, address + 1);
    int32_t s = s0 + (((s1 - s0) * int32_t(fraction)) >> 9);
    if (voice.volume >= 0x0400) {
        uint32_t e = voice.volume >> 12, m = voice.volume >> 4 & 0xFF;
        int64_t v = int64_t(s) * int64_t((256 + m) << e) >> 24;
        left += int32_t(v * (15 - voice.pan) / 15);
        right += int32_t(v * voice.pan / 15);
    }
    voice.current += voice.frequency >> 1;
    if (voice.current >= voice.end) {
        if (voice.control & 0x20) voice.control |= 0x80;
        if ((voice.control & 8) && voice.end > voice.start) {
            uint32_t length = voice.end - voice.start;
            voice.current = voice.start + (voice.current - voice.end) % length;
        } else {
            voice.current = voice.end;
            voice.control |= 1;
        }
    }
    voice.current &= 0x1FFFFFFF;
}

void render(uint64_t frames) {
    static std::vector<uint8_t> buffer;
    buffer.clear();
    uint32_t count = voiceCount();
    for (uint64_t f = 0; f < frames; ++f) {
        int32_t left = 0, right = 0;
        for (uint32_t n = 0; n < count; ++n)
            if (!(gf1.voices[n].control & 3)) renderVoice(gf1.voices[n], left, right);
        for (int32_t v : {left, right}) {
            auto sample = uint16_t(int16_t(std::clamp<int32_t>(v, -32768, 32767)));
            buffer.push_back(uint8_t(sample));
            buffer.push_back(uint8_t(sample >> 8));
        }
    }
    if (heard() && !buffer.empty())
        host().audioWrite(AudioCard::ultraSound, buffer.data(), buffer.size());
}
} // namespace

void ultraSoundReset() {
    gf1 = {};
    const MachineConfig& config = machineConfig();
    if (!config.ultraSound) return;
    gf1.present = true;
    gf1.memory_bytes = std::min(config.ultraSound->memoryBytes, dramLimit);
    gf1.dram.assign(dramLimit, 0);
    uint16_t p = config.ultraSound->port;
    registerPort(uint16_t(p + 0x102), readVoiceSelect, writeVoiceSelect);
    registerPort(uint16_t(p + 0x103), readRegisterSelect, writeRegisterSelect);
    registerPort(uint16_t(p + 0x104), readDataLow, writeDataLow);
    registerPort(uint16_t(p + 0x105), readDataHigh, writeDataHigh);
    registerPort(uint16_t(p + 0x107), readDram, writeDram);
    for (uint16_t quiet : {0x0, 0x9, 0xB, 0xF}) registerPort(uint16_t(p + quiet), nullptr, ignore);
    registerPort(uint16_t(p + 0x6), readZero, nullptr);
    registerPort(uint16_t(p + 0x8), readZero, ignore);
}

void ultraSoundAdvance(uint64_t to, bool audible) {
    if (!gf1.present || to <= gf1.lastClock) return;
    uint64_t elapsed = to - gf1.lastClock;
    gf1.lastClock = to;
    if (!running() || !audible) return;
    uint64_t perFrame = uint64_t(voiceCount()) * inputClockHz;  // in GF1 clocks times input clocks
    gf1.remainder += elapsed * gf1Clock_hz;
    uint64_t frames = gf1.remainder / perFrame;
    gf1.remainder %= perFrame;
    render(frames);
}

} // namespace pc
