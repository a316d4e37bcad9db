// The Sound Blaster series. The DSP at the base port P:
//   P+6 reset (1 then 0; AAh follows)   P+Ah read data   P+Ch command/data
//   P+Eh data waiting (bit 7)           P+4/P+5 mixer index/data
// DSP 4.xx: mixer 80h tells the card's IRQ, 81h its DMA channels; that is
// how the kit tells a port, IRQ or DMA channel where the card does not sit.
// Playback: auto-init DMA over a ring of 2048 frames that the kit refills
// from the timer interrupt behind the play position it reads back from the
// DMA controller.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include "platform/memory.h"
#include "platform/ports.h"
#include "sound/kit_driver.h"
#include "sound/kit_memory.h"

namespace {
// At 44100 Hz the ring lasts about 46 ms, which is the longest the refill may be late before old
// sound repeats.
constexpr uint32_t ringFrames = 2048;

// The state of the one card the driver handles. Detection and start both write to it through the
// DSP helpers, so port and version describe the card probed last.
struct Blaster {
    uint16_t port = 0;
    uint8_t dspMajor = 0, dspMinor = 0;
    int variant = 0;            // cardType 1..5
    int channel = -1;           // DMA channel in use
    uint8_t mode = 0;
    uint32_t rate_hz = 0;
    // Kept apart from bufferAt because the ring may begin inside the block, and the block itself
    // is what must be freed.
    pc::FarPtr block;           // heap block the DMA buffer lies in
    uint16_t blockBytes = 0;
    uint32_t bufferAt = 0;      // linear address of the ring
    FrameRing ring;
    bool running = false;
    int16_t highDma = -1;       // from BLASTER's H
} sb;

// Bit 7 of the status port means the DSP is still busy. The poll gives up after 1000 reads, so a
// dead or absent card yields false instead of a hang.
bool dspWrite(uint8_t value) {
    for (int i = 0; i < 1000; ++i)
        if (!(pc::in8(uint16_t(sb.port + 0xC)) & 0x80)) {
            pc::out8(uint16_t(sb.port + 0xC), value);
            return true;
        }
    return false;
}

bool dspRead(uint8_t& value) {
    for (int i = 0; i < 1000; ++i)
        if (pc::in8(uint16_t(sb.port + 0xE)) & 0x80) {
            value = pc::in8(uint16_t(sb.port + 0xA));
            return true;
        }
    return false;
}

// Stores the port before probing, because dspRead and the other helpers address the card through
// sb.port; it stays stored even when the probe fails.
bool dspReset(uint16_t port) {
    sb.port = port;
    pc::out8(uint16_t(port + 6), 1);
    for (int i = 0; i < 8; ++i) pc::in8(uint16_t(port + 6));  // a few microseconds
    pc::out8(uint16_t(port + 6), 0);
    uint8_t answer = 0;
    return dspRead(answer) && answer == 0xAA;
}

// Command E1h answers with two bytes, major version first, so the order of the reads matters.
bool dspVersion() {
    return dspWrite(0xE1) && dspRead(sb.dspMajor) && dspRead(sb.dspMinor);
}

uint8_t mixerRead(uint8_t index) {
    pc::out8(uint16_t(sb.port + 4), index);
    return pc::in8(uint16_t(sb.port + 5));
}
void mixerWrite(uint8_t index, uint8_t value) {
    pc::out8(uint16_t(sb.port + 4), index);
    pc::out8(uint16_t(sb.port + 5), value);
}

// DSP 2.00 gives type 2, while 2.01 and later 2.x give 3; every 3.x is a 4 and anything higher a
// 5.
int cardTypeOf(uint8_t major, uint8_t minor) {
    if (major <= 1) return 1;
    if (major == 2) return minor == 0 ? 2 : 3;
    if (major == 3) return 4;
    return 5;
}

// BLASTER=A220 I5 D1 H5 T6
void parseBlaster(const std::string& text, SoundDeviceEntry& entry) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        char field = char(std::toupper(uint8_t(text[i++])));
        size_t end = text.find(' ', i);
        std::string value = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? text.size() : end;
        char* stop = nullptr;
        // Only the port is hexadecimal: A220 gives 220h, or 544, while I5 and D1 are read as
        // decimal.
        long v = std::strtol(value.c_str(), &stop, field == 'A' ? 16 : 10);
        // A letter without a number, or a number with trailing characters such as I5x, is skipped
        // and leaves the earlier setting in place.
        if (value.empty() || *stop != 0) continue;
        switch (field) {
        case 'A': entry.ioPort = int16_t(v); break;
        case 'I': entry.irq = int16_t(v); break;
        case 'D': entry.dmaChannel = int16_t(v); break;
        case 'H': sb.highDma = int16_t(v); break;
        default: break;
        }
    }
}

bool detect(SoundDeviceEntry& entry) {
    std::string blaster = kitEnvironment("BLASTER");
    if (blaster.empty()) return false;
    // Works on a copy, so a failed detection leaves the caller's entry as it was.
    SoundDeviceEntry found = entry;
    parseBlaster(blaster, found);
    if (found.ioPort <= 0 || !dspReset(uint16_t(found.ioPort)) || !dspVersion()) return false;
    found.cardType = int16_t(cardTypeOf(sb.dspMajor, sb.dspMinor));
    entry = found;
    return true;
}

// What each variant plays: 8-bit mono below the Pro, stereo from the Pro
// on (at half the mono rate), 16-bit on the 16 only.
struct Limits {
    uint32_t min_hz, monoMax_hz, stereoMax_hz;
    bool stereo, sixteen;
};
Limits limitsOf(int variant) {
    switch (variant) {
    case 1:
    case 2: return {4000, 22222, 0, false, false};
    case 3: return {4000, 44100, 0, false, false};
    case 4: return {4000, 44100, 22050, true, false};
    default: return {5000, 44100, 44100, true, true};
    }
}

uint8_t timeConstant(uint32_t rate_hz) {  // rate = 1,000,000 / (256 - tc)
    // Rounds the divisor to the nearest whole number. For 44100 it is 1022050 / 44100 = 23, so the
    // constant is 233 and the true rate 43478 Hz.
    int tc = 256 - int((1000000 + rate_hz / 2) / rate_hz);
    return uint8_t(std::clamp(tc, 0, 255));
}

// The DMA controller's current address, in bytes into the ring.
uint32_t dmaPosition() {
    auto readWord = [](uint16_t flipFlop, uint16_t port) {
        // Writing the flip-flop port makes the next read return the low byte and the one after it
        // the high byte.
        pc::out8(flipFlop, 0);
        uint8_t lo = pc::in8(port);
        uint8_t hi = pc::in8(port);
        return uint16_t(lo | hi << 8);
    };
    if (sb.channel < 4) {
        uint16_t port = uint16_t(sb.channel * 2);
        // The address moves on between the two byte reads: going from 12FFh to 1300h it could read
        // as 13FFh. Two readings that differ call for a third.
        uint16_t a = readWord(0x0C, port), b = readWord(0x0C, port);
        if (a != b) a = readWord(0x0C, port);
        return uint16_t(a - uint16_t(sb.bufferAt));
    }
    uint16_t port = uint16_t(0xC0 + 4 * (sb.channel - 4));
    uint16_t a = readWord(0xD8, port), b = readWord(0xD8, port);
    if (a != b) a = readWord(0xD8, port);
    // Channels 5 to 7 count in 16-bit words, so the ring's start is halved before subtracting and
    // the result doubled back to bytes.
    return uint32_t(uint16_t(a - uint16_t(sb.bufferAt >> 1))) * 2;
}

void programDma(uint32_t bytes) {
    static constexpr uint8_t page8[4] = {0x87, 0x83, 0x81, 0x82};
    static constexpr uint8_t page16[4] = {0x8F, 0x8B, 0x89, 0x8A};
    int c = sb.channel;
    if (c < 4) {
        // The channel stays masked while its registers are half written and is released by the
        // last write.
        pc::out8(0x0A, uint8_t(4 | c));
        pc::out8(0x0C, 0);
        pc::out8(0x0B, uint8_t(0x58 | c));  // single, auto-init, read from memory
        pc::out8(uint16_t(c * 2), uint8_t(sb.bufferAt));
        pc::out8(uint16_t(c * 2), uint8_t(sb.bufferAt >> 8));
        // The controller takes the transfer length less one, low byte first.
        pc::out8(uint16_t(c * 2 + 1), uint8_t(bytes - 1));
        pc::out8(uint16_t(c * 2 + 1), uint8_t((bytes - 1) >> 8));
        pc::out8(page8[c], uint8_t(sb.bufferAt >> 16));
        pc::out8(0x0A, uint8_t(c));
    } else {
        int k = c - 4;
        uint32_t word = sb.bufferAt >> 1, words = bytes / 2;
        pc::out8(0xD4, uint8_t(4 | k));
        pc::out8(0xD8, 0);
        pc::out8(0xD6, uint8_t(0x58 | k));
        pc::out8(uint16_t(0xC0 + 4 * k), uint8_t(word));
        pc::out8(uint16_t(0xC0 + 4 * k), uint8_t(word >> 8));
        pc::out8(uint16_t(0xC2 + 4 * k), uint8_t(words - 1));
        pc::out8(uint16_t(0xC2 + 4 * k), uint8_t((words - 1) >> 8));
        // Bit 16 of the address already went out as the top bit of the word address, so the page
        // register gets it cleared.
        pc::out8(page16[k], uint8_t((sb.bufferAt >> 16) & 0xFE));
        pc::out8(0xD4, uint8_t(k));
    }
}

void maskDma() {
    if (sb.channel < 0) return;
    if (sb.channel < 4) pc::out8(0x0A, uint8_t(4 | sb.channel));
    else pc::out8(0xD4, uint8_t(4 | (sb.channel - 4)));
}

// A ring that does not cross a DMA page: 64 KiB for 8-bit channels, 128 KiB for 16-bit.
KitError allocateRing(uint32_t bytes) {
    // Twice the ring's size, so that a ring moved up to the page boundary still fits. The largest
    // case, 2048 frames of 4 bytes, asks for 16384 bytes.
    sb.blockBytes = uint16_t(bytes * 2);
    if (KitError e = kitMemAlloc(sb.blockBytes, sb.block); e != KitError::ok) return e;
    uint32_t start = pc::linear(sb.block), pageSize = sb.channel < 4 ? 0x10000u : 0x20000u;
    uint32_t boundary = (start / pageSize + 1) * pageSize;
    // With start 1F800h and 1000h bytes on an 8-bit channel, the ring would end at 20800h, past
    // the boundary at 20000h, so it begins at 20000h instead.
    sb.bufferAt = start + bytes <= boundary ? start : boundary;
    return KitError::ok;
}

KitError start(SoundDeviceEntry& entry, uint16_t rate_hz, int16_t asked, DeviceOutput& output) {
    if (entry.ioPort <= 0 || !dspReset(uint16_t(entry.ioPort)) || !dspVersion()) return KitError::hardwareFailure;
    int hardware = cardTypeOf(sb.dspMajor, sb.dspMinor);
    // The entry may ask for an older variant than the card, never for a newer one than its DSP
    // version allows.
    sb.variant = std::clamp<int>(entry.cardType, 1, hardware);

    // The card's own IRQ and DMA channels, as its mixer tells them.
    int dma8 = entry.dmaChannel, dma16 = sb.highDma;
    if (sb.dspMajor >= 4) {
        uint8_t irqs = mixerRead(0x80), dmas = mixerRead(0x81);
        // Turns the IRQ number into the mixer's bit; 2 and 9 are the same line. Any other number
        // gives 0 and so fails the test below.
        uint8_t irqBit = entry.irq == 2 || entry.irq == 9 ? 1 : entry.irq == 5 ? 2 : entry.irq == 7 ? 4 : entry.irq == 10 ? 8 : 0;
        if (!(irqs & irqBit)) return KitError::hardwareFailure;
        if (entry.dmaChannel < 0 || entry.dmaChannel > 7 || entry.dmaChannel == 4 || !(dmas & (1 << entry.dmaChannel)))
            return KitError::hardwareFailure;
        // The chosen channel settles one width and the mixer supplies the other. With 22h in the
        // register, choosing 1 gives 5 for 16-bit sound, and choosing 5 gives 1 for 8-bit.
        if (entry.dmaChannel >= 4) {
            dma16 = entry.dmaChannel;
            dma8 = dmas & 2 ? 1 : dmas & 1 ? 0 : dmas & 8 ? 3 : -1;
        } else {
            dma16 = dmas & 0x20 ? 5 : dmas & 0x40 ? 6 : dmas & 0x80 ? 7 : -1;
        }
    }

    Limits limits = limitsOf(sb.variant);
    // Asking for 0 means the best the variant can do; otherwise a feature needs its bit in the
    // request.
    bool sixteen = limits.sixteen && (asked == 0 || (asked & mode16Bit));
    bool stereo = limits.stereo && (asked == 0 || (asked & modeStereo));
    // Without a 16-bit channel the sound drops to 8-bit; without a usable 8-bit channel too, start
    // fails.
    if (sixteen && dma16 < 0) sixteen = false;
    if (!sixteen && (dma8 < 0 || dma8 > 3)) return KitError::hardwareFailure;
    sb.mode = uint8_t((stereo ? modeStereo : modeMono) | (sixteen ? mode16Bit : mode8Bit));
    uint32_t top = stereo ? limits.stereoMax_hz : limits.monoMax_hz;
    uint32_t rate = std::clamp<uint32_t>(rate_hz, limits.min_hz, top);
    uint8_t tc = 0;
    if (sb.variant < 5) {  // a time constant for the whole sample stream
        tc = timeConstant(rate * (stereo ? 2 : 1));
        // The rate is recomputed from the rounded constant, since the mixer must produce what the
        // card really plays. Stereo at 22050 Hz gives constant 233 and 43478 / 2 = 21739 Hz.
        rate = 1000000 / (256 - tc) / (stereo ? 2 : 1);
    }
    sb.rate_hz = rate;
    sb.channel = sixteen ? dma16 : dma8;

    uint32_t bytes = ringFrames * frameBytes(sb.mode);
    if (KitError e = allocateRing(bytes); e != KitError::ok) return e;
    // Silence is 0 in signed 16-bit samples but the midpoint 80h in unsigned 8-bit ones.
    std::memset(pc::memory + sb.bufferAt, sixteen ? 0 : 0x80, bytes);
    sb.ring.start(ringFrames, rate);
    programDma(bytes);

    uint32_t block = bytes / 2;  // the card signals every half ring
    bool ok = true;
    if (sb.variant == 5) {
        // The DSP 4.xx length counts samples, not bytes or frames: 16-bit stereo has half a ring
        // of 4096 bytes, so 2048 samples, sent as 2047.
        uint32_t samples = block / (sixteen ? 2 : 1);
        // The rate goes high byte first, the length low byte first.
        ok = dspWrite(0x41) && dspWrite(uint8_t(rate >> 8)) && dspWrite(uint8_t(rate)) &&
             dspWrite(sixteen ? 0xB6 : 0xC6) && dspWrite(uint8_t((sixteen ? 0x10 : 0x00) | (stereo ? 0x20 : 0x00))) &&
             dspWrite(uint8_t(samples - 1)) && dspWrite(uint8_t((samples - 1) >> 8));
    } else {
        // Bit 1 of mixer register 0Eh switches the Pro to stereo; stop clears it again.
        if (stereo) mixerWrite(0x0E, uint8_t(mixerRead(0x0E) | 0x02));
        bool highSpeed = rate * (stereo ? 2 : 1) > 22222;
        ok = dspWrite(0xD1) && dspWrite(0x40) && dspWrite(tc) && dspWrite(0x48) && dspWrite(uint8_t(block - 1)) &&
             dspWrite(uint8_t((block - 1) >> 8)) && dspWrite(highSpeed ? 0x90 : 0x1C);
    }
    // The DMA channel is already live here, so it is masked before its memory is freed. As running
    // is still false, a later stop will not free the block twice.
    if (!ok) {
        maskDma();
        kitMemFree(sb.block, sb.blockBytes);
        return KitError::hardwareFailure;
    }
    sb.running = true;
    output = {rate, sb.mode};
    return KitError::ok;
}

KitError stop() {
    if (!sb.running) return KitError::ok;
    // Cleared first, so framesPlayed reports 0 from here on and a second stop does nothing.
    sb.running = false;
    bool ok = dspReset(sb.port);  // ends any transfer at once
    if (sb.variant == 4) mixerWrite(0x0E, uint8_t(mixerRead(0x0E) & ~0x02));
    if (sb.variant < 5) dspWrite(0xD3);
    // The channel must be masked before the block goes back to the heap and before sb.channel is
    // forgotten.
    maskDma();
    kitMemFree(sb.block, sb.blockBytes);
    sb.channel = -1;
    return ok ? KitError::ok : KitError::hardwareFailure;
}

uint32_t framesPlayed() {
    if (!sb.running) return 0;
    // The remainder keeps the frame index within 0 to 2047 should the position read as the ring's
    // very end.
    return sb.ring.advance(dmaPosition() / frameBytes(sb.mode) % ringFrames);
}

void write(const uint8_t* pcm, uint32_t frames) {
    uint32_t size = frameBytes(sb.mode);
    while (frames > 0) {
        // Copies up to the ring's end and then goes on from its start: 300 frames at position 1900
        // become 148 and 152. Nothing here checks the play position, so the caller must not pass
        // more than is free.
        uint32_t n = std::min(frames, sb.ring.frames - sb.ring.writeAt);
        std::memcpy(pc::memory + sb.bufferAt + sb.ring.writeAt * size, pcm, size_t(n) * size);
        pcm += n * size;
        frames -= n;
        sb.ring.writeAt = (sb.ring.writeAt + n) % sb.ring.frames;
    }
}

uint32_t noCardMemory() { return 0; }
KitError noCardWrite(uint32_t, const uint8_t*, uint32_t) { return KitError::invalidCardBlock; }
KitError noCardRead(uint32_t, uint8_t*, uint32_t) { return KitError::invalidCardBlock; }

// Only clears the record; it neither silences the card nor frees the block, which is the work of
// stop.
void forget() { sb = {}; }
} // namespace

const DeviceDriver soundBlasterDriver{detect,       start,       stop,       framesPlayed, write,
                                      noCardMemory, noCardWrite, noCardRead, forget};
