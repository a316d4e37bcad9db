// Sound Blaster 16, DSP 4.05, at base port B (present only when configured).
//   B+4h mixer index     B+5h mixer data
//        80h interrupt setup (bit 0 IRQ 2, 1 IRQ 5, 2 IRQ 7, 3 IRQ 10)
//        81h DMA setup (bits 0/1/3 8-bit DMA 0/1/3, bits 5/6/7 16-bit
//            DMA 5/6/7); both show the configured resources, writes ignored
//        82h interrupt status (bit 0 8-bit, bit 1 16-bit pending)
//        0Eh output switch (bit 1 stereo for the SB Pro-style commands)
//        00h reset; the others (volumes) read back what was written
//   B+6h reset: 1 then 0 stops any transfer and queues AAh
//   B+Ah read data       B+Ch write command/data (read: bit 7 clear = ready)
//   B+Eh read: bit 7 set when data waits; acknowledges the 8-bit interrupt
//   B+Fh read: acknowledges the 16-bit interrupt
// DSP commands: 10h direct 8-bit sample (ignored), 14h single-cycle 8-bit
// (length - 1, low, high), 1Ch auto-init 8-bit (48h size), 40h time
// constant, 41h/42h rate (high, low; 5000..45000 Hz), 48h block size
// (length - 1 in bytes, low, high), 90h/91h high-speed auto-init /
// single-cycle 8-bit, Bxh/Cxh 16-/8-bit transfers (bit 3 input, not
// played; bit 2 auto-init; then a mode byte, bit 4 signed, bit 5 stereo;
// then length - 1 in samples), D0h/D4h pause/continue 8-bit, D5h/D6h
// pause/continue 16-bit, D9h/DAh exit 16-/8-bit auto-init after this
// block, D1h/D3h speaker on/off, D8h speaker status, E0h invert the next
// byte, E1h version, F2h/F3h raise the 8-/16-bit interrupt.
// Only IRQ 0 reaches the interrupt controller in this PC: the card's
// interrupt shows in mixer 82h and the status ports alone. The speaker
// switch is remembered for D8h but does not mute the output, as on DSP
// 4.xx. Playback takes frames from the card's DMA channel (8-bit
// transfers on the 8-bit channel, 16-bit ones on the high channel) as
// virtual time advances, counted in whole frames plus a remainder so that
// the rate never drifts; every frame played goes to the host, 8-bit as
// unsigned, 16-bit as signed. A channel that moves nothing plays nothing.
#include <algorithm>
#include <array>
#include <deque>
#include <vector>
#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/ports.h"

namespace pc {

namespace {
struct Transfer {
    bool active = false;
    bool sixteen = false;
    bool autoInit = false;
    bool stereo = false;
    bool isSigned = false;
    bool paused = false;
    bool exitAfterBlock = false;
    uint32_t rate_hz = 0;          // frames a second
    uint32_t blockFrames = 0;
    uint32_t framesLeft = 0;      // in the current block
    uint64_t remainder = 0;       // frame time owed, in rate_hz * input clocks
};

struct Dsp {
    bool present = false;
    SoundBlasterConfig config{};
    bool resetHigh = false;
    std::deque<uint8_t> output;
    uint8_t lastRead = 0xAA;
    uint8_t command = 0;
    std::vector<uint8_t> params;
    size_t paramsWanted = 0;
    bool speaker = false;
    uint32_t rate_hz = 22050;
    bool fromTimeConstant = false;
    uint16_t blockBytes = 0x7FF;   // 48h: length - 1
    uint8_t mixerIndex = 0;
    std::array<uint8_t, 256> mixer{};
    uint8_t interruptStatus = 0;   // mixer 82h
    Transfer transfer{};
    uint64_t lastClock = 0;
    bool open = false;
    AudioFormat format{};
} dsp;

void closeAudio() {
    if (dsp.open) host().audioClose(AudioCard::soundBlaster);
    dsp.open = false;
}

void stop() {
    dsp.transfer = {};
    closeAudio();
}

void resetMixer() {
    dsp.mixer.fill(0);
    dsp.mixer[0x22] = dsp.mixer[0x04] = 0xCC;  // master and voice at their power-on levels
    dsp.mixer[0x30] = dsp.mixer[0x31] = dsp.mixer[0x32] = dsp.mixer[0x33] = 0xC0;
}

void resetDsp() {
    stop();
    dsp.output.clear();
    dsp.output.push_back(0xAA);
    dsp.params.clear();
    dsp.paramsWanted = 0;
    dsp.command = 0;
    dsp.speaker = false;
    dsp.interruptStatus = 0;
    dsp.rate_hz = 22050;
    dsp.fromTimeConstant = false;
    dsp.blockBytes = 0x7FF;
}

void start(bool sixteen, bool autoInit, bool stereo, bool isSigned, uint32_t rate_hz, uint32_t lengthUnits,
           uint32_t unitsPerFrame) {
    Transfer t;
    t.active = true;
    t.sixteen = sixteen;
    t.autoInit = autoInit;
    t.stereo = stereo;
    t.isSigned = isSigned;
    t.rate_hz = rate_hz;
    t.blockFrames = std::max<uint32_t>(1, lengthUnits / unitsPerFrame);
    t.framesLeft = t.blockFrames;
    dsp.transfer = t;
    dsp.lastClock = clockNow();
    AudioFormat format{rate_hz, uint8_t(stereo ? 2 : 1), uint8_t(sixteen ? 16 : 8)};
    if (!dsp.open || !(format == dsp.format)) {
        host().audioOpen(AudioCard::soundBlaster, format);
        dsp.open = true;
        dsp.format = format;
    }
}

// The older 8-bit commands: unsigned, stereo by the mixer's switch, a time
// constant's rate shared between the channels.
void startLegacy(bool autoInit, uint32_t lengthBytes) {
    bool stereo = dsp.mixer[0x0E] & 2;
    uint32_t rate = stereo && dsp.fromTimeConstant ? dsp.rate_hz / 2 : dsp.rate_hz;
    start(false, autoInit, stereo, false, std::max<uint32_t>(rate, 1), lengthBytes, stereo ? 2 : 1);
}

size_t parametersOf(uint8_t command) {
    switch (command) {
    case 0x10: case 0x40: case 0xE0: return 1;
    case 0x14: case 0x41: case 0x42: case 0x48: return 2;
    default: return (command & 0xF0) == 0xB0 || (command & 0xF0) == 0xC0 ? 3 : 0;
    }
}

void execute() {
    const std::vector<uint8_t>& p = dsp.params;
    uint8_t c = dsp.command;
    Transfer& t = dsp.transfer;
    if ((c & 0xF0) == 0xB0 || (c & 0xF0) == 0xC0) {
        if (c & 0x08) return;  // recording: nothing to record from
        bool sixteen = (c & 0xF0) == 0xB0;
        bool stereo = p[0] & 0x20;
        uint32_t samples = uint32_t(p[1] | p[2] << 8) + 1;
        start(sixteen, c & 0x04, stereo, p[0] & 0x10, dsp.rate_hz, samples, stereo ? 2 : 1);
        return;
    }
    switch (c) {
    case 0x14: startLegacy(false, uint32_t(p[0] | p[1] << 8) + 1); break;
    case 0x1C:
    case 0x90: startLegacy(true, uint32_t(dsp.blockBytes) + 1); break;
    case 0x91: startLegacy(false, uint32_t(dsp.blockBytes) + 1); break;
    case 0x40:
        dsp.rate_hz = 1000000 / (256 - p[0]);
        dsp.fromTimeConstant = true;
        break;
    case 0x41:
    case 0x42:
        dsp.rate_hz = std::clamp<uint32_t>(uint32_t(p[0] << 8 | p[1]), 5000, 45000);
        dsp.fromTimeConstant = false;
        break;
    case 0x48: dsp.blockBytes = uint16_t(p[0] | p[1] << 8); break;
    case 0xD0: if (!t.sixteen) t.paused = true; break;
    case 0xD4: if (!t.sixteen) t.paused = false; break;
    case 0xD5: if (t.sixteen) t.paused = true; break;
    case 0xD6: if (t.sixteen) t.paused = false; break;
    case 0xD9: if (t.sixteen) t.exitAfterBlock = true; break;
    case 0xDA: if (!t.sixteen) t.exitAfterBlock = true; break;
    case 0xD1: dsp.speaker = true; break;
    case 0xD3: dsp.speaker = false; break;
    case 0xD8: dsp.output.push_back(dsp.speaker ? 0xFF : 0x00); break;
    case 0xE0: dsp.output.push_back(uint8_t(~p[0])); break;
    case 0xE1:
        dsp.output.push_back(4);
        dsp.output.push_back(5);
        break;
    case 0xF2: dsp.interruptStatus |= 1; break;
    case 0xF3: dsp.interruptStatus |= 2; break;
    default: break;
    }
}

void writeCommand(uint16_t, uint8_t v) {
    if (dsp.paramsWanted == 0) {
        dsp.command = v;
        dsp.params.clear();
        dsp.paramsWanted = parametersOf(v);
        if (dsp.paramsWanted == 0) execute();
        return;
    }
    dsp.params.push_back(v);
    if (--dsp.paramsWanted == 0) execute();
}

void writeReset(uint16_t, uint8_t v) {
    if (v & 1) dsp.resetHigh = true;
    else if (dsp.resetHigh) {
        dsp.resetHigh = false;
        resetDsp();
    }
}

uint8_t readData(uint16_t) {
    if (!dsp.output.empty()) {
        dsp.lastRead = dsp.output.front();
        dsp.output.pop_front();
    }
    return dsp.lastRead;
}
uint8_t readWriteStatus(uint16_t) { return 0x7F; }  // always ready
uint8_t readDataStatus(uint16_t) {
    dsp.interruptStatus &= uint8_t(~1);
    return dsp.output.empty() ? 0x7F : 0xFF;
}
uint8_t acknowledge16(uint16_t) {
    dsp.interruptStatus &= uint8_t(~2);
    return 0xFF;
}

void writeMixerIndex(uint16_t, uint8_t v) { dsp.mixerIndex = v; }
uint8_t readMixerIndex(uint16_t) { return dsp.mixerIndex; }
void writeMixer(uint16_t, uint8_t v) {
    switch (dsp.mixerIndex) {
    case 0x00: resetMixer(); break;
    case 0x80: case 0x81: case 0x82: break;  // fixed by the card's jumpers here
    default: dsp.mixer[dsp.mixerIndex] = v; break;
    }
}
uint8_t readMixer(uint16_t) {
    const SoundBlasterConfig& c = dsp.config;
    switch (dsp.mixerIndex) {
    case 0x80:
        return uint8_t((c.irq == 2 || c.irq == 9) | (c.irq == 5) << 1 | (c.irq == 7) << 2 | (c.irq == 10) << 3);
    case 0x81: {
        uint8_t bits = 0;
        if (c.dma <= 3 && c.dma != 2) bits |= uint8_t(1 << c.dma);
        if (c.highDma >= 5 && c.highDma <= 7) bits |= uint8_t(1 << c.highDma);
        return bits;
    }
    case 0x82: return dsp.interruptStatus;
    default: return dsp.mixer[dsp.mixerIndex];
    }
}

// Frames as the host takes them: 8-bit unsigned, 16-bit signed.
void convert(uint8_t* bytes, size_t n, const Transfer& t) {
    if (t.sixteen && !t.isSigned)
        for (size_t i = 1; i < n; i += 2) bytes[i] ^= 0x80;
    if (!t.sixteen && t.isSigned)
        for (size_t i = 0; i < n; ++i) bytes[i] ^= 0x80;
}

void play(uint64_t frames) {
    Transfer& t = dsp.transfer;
    size_t frameBytes = size_t(t.stereo ? 2 : 1) * (t.sixteen ? 2 : 1);
    int channel = t.sixteen ? dsp.config.highDma : dsp.config.dma;
    static std::vector<uint8_t> buffer;
    while (frames > 0 && t.active) {
        uint32_t n = uint32_t(std::min<uint64_t>(frames, t.framesLeft));
        buffer.resize(n * frameBytes);
        size_t got = dmaRead(channel, buffer.data(), buffer.size()) / frameBytes;
        if (got == 0) return;  // the channel gives nothing: the card waits, silent
        convert(buffer.data(), got * frameBytes, t);
        host().audioWrite(AudioCard::soundBlaster, buffer.data(), got * frameBytes);
        frames -= got;
        t.framesLeft -= uint32_t(got);
        if (t.framesLeft == 0) {
            dsp.interruptStatus |= t.sixteen ? 2 : 1;
            if (t.autoInit && !t.exitAfterBlock) t.framesLeft = t.blockFrames;
            else stop();
        }
        if (got < n) return;  // the channel ran dry part-way
    }
}
} // namespace

void soundBlasterReset() {
    dsp = {};
    resetMixer();
    const MachineConfig& config = machineConfig();
    if (!config.soundBlaster) return;
    dsp.present = true;
    dsp.config = *config.soundBlaster;
    uint16_t b = dsp.config.port;
    registerPort(uint16_t(b + 0x4), readMixerIndex, writeMixerIndex);
    registerPort(uint16_t(b + 0x5), readMixer, writeMixer);
    registerPort(uint16_t(b + 0x6), nullptr, writeReset);
    registerPort(uint16_t(b + 0xA), readData, nullptr);
    registerPort(uint16_t(b + 0xC), readWriteStatus, writeCommand);
    registerPort(uint16_t(b + 0xE), readDataStatus, nullptr);
    registerPort(uint16_t(b + 0xF), acknowledge16, nullptr);
}

void soundBlasterAdvance(uint64_t to, bool audible) {
    if (!dsp.present || to <= dsp.lastClock) return;
    uint64_t elapsed = to - dsp.lastClock;
    dsp.lastClock = to;
    Transfer& t = dsp.transfer;
    if (!t.active || t.paused || !audible) return;
    t.remainder += elapsed * t.rate_hz;
    uint64_t frames = t.remainder / inputClockHz;
    t.remainder %= inputClockHz;
    play(frames);
}

} // namespace pc
