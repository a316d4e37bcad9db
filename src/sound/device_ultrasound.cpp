// The Gravis UltraSound. The GF1 at the base port P:
//   P+102h voice select   P+103h register select   P+104h/P+105h data low/high
//   P+107h DRAM data at the address in registers 43h (bits 15-0) and 44h (19-16)
//   4Ch reset (bit 0 run, bit 1 DAC on)   0Eh active voices, (n - 1) | C0h
// Voice registers: 00h control, 01h frequency, 02h-05h start and end,
// 09h volume, 0Ah/0Bh current address, 0Ch pan; read at index + 80h.
// The module's samples go to the card's memory; the player's output is
// streamed through two looping 16-bit voices, hard left and hard right,
// over a ring of 2048 samples each at the top of the card's memory.
#include <algorithm>
#include <cstdlib>
#include "platform/cpu.h"
#include "platform/ports.h"
#include "sound/kit_driver.h"

namespace {
constexpr uint32_t ringFrames = 2048;
constexpr uint32_t bankBytes = 256 * 1024;
constexpr uint8_t voiceCount = 14;  // 617,400 / 14 = 44,100 Hz

struct UltraSound {
    uint16_t port = 0;
    uint32_t memoryBytes = 0;
    uint32_t ringAt[2] = {0, 0};  // DRAM byte addresses of the left and right rings
    uint8_t mode = 0;
    FrameRing ring;
    int addressHigh = -1;         // register 44h as last written
    bool running = false;
} gus;

void selectRegister(uint8_t index) { pc::out8(uint16_t(gus.port + 0x103), index); }
void write8(uint8_t index, uint8_t value) {
    selectRegister(index);
    pc::out8(uint16_t(gus.port + 0x105), value);
}
void write16(uint8_t index, uint16_t value) {
    selectRegister(index);
    pc::out8(uint16_t(gus.port + 0x104), uint8_t(value));
    pc::out8(uint16_t(gus.port + 0x105), uint8_t(value >> 8));
}
uint16_t read16(uint8_t index) {
    selectRegister(index);
    uint8_t lo = pc::in8(uint16_t(gus.port + 0x104));
    return uint16_t(lo | pc::in8(uint16_t(gus.port + 0x105)) << 8);
}
void selectVoice(uint8_t voice) { pc::out8(uint16_t(gus.port + 0x102), voice); }

void dramAddress(uint32_t address) {
    write16(0x43, uint16_t(address));
    if (int(address >> 16 & 15) != gus.addressHigh) {
        gus.addressHigh = int(address >> 16 & 15);
        write8(0x44, uint8_t(gus.addressHigh));
    }
}
// The interrupt refills the ring through the same register select, data
// latch, DRAM address and addressHigh as the upload and the read-back, so a
// DRAM access holds interrupts off for its few port writes (pushf, cli ...
// popf). Inside the handler they are off already and stay off. A tick that
// came due meanwhile is taken at the popf, between two accesses: late by a
// few port writes, not lost to the next cli. An end of the program inside
// the sequence unwinds through here, and only IF is put back then.
class InterruptsHeld {
public:
    InterruptsHeld() { pc::disableInterrupts(); }
    void release() {
        released = true;
        pc::restoreInterrupts(wereEnabled);
    }
    ~InterruptsHeld() {
        if (!released && wereEnabled) pc::cpu.flags |= pc::Registers::interruptFlag;
    }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    bool wereEnabled = pc::interruptsEnabled();
    bool released = false;
};

void poke(uint32_t address, uint8_t value) {
    InterruptsHeld held;
    dramAddress(address);
    pc::out8(uint16_t(gus.port + 0x107), value);
    held.release();
}
uint8_t peek(uint32_t address) {
    InterruptsHeld held;
    dramAddress(address);
    uint8_t value = pc::in8(uint16_t(gus.port + 0x107));
    held.release();
    return value;
}

void reset(uint16_t port) {
    gus.port = port;
    gus.addressHigh = -1;
    write8(0x4C, 0);
    for (int i = 0; i < 8; ++i) pc::in8(uint16_t(port + 0x107));  // a few microseconds
    write8(0x4C, 1);
}

bool answers(uint16_t port) {
    reset(port);
    poke(0, 0x55);
    poke(1, 0xAA);
    return peek(0) == 0x55 && peek(1) == 0xAA;
}

// Banks of 256 KiB that keep what is written to them, without echoing into bank 0.
uint32_t memorySize() {
    poke(0, 0);
    uint32_t banks = 1;
    for (uint32_t bank = 1; bank < 4; ++bank) {
        poke(bank * bankBytes, uint8_t(0xA0 + bank));
        if (peek(bank * bankBytes) != uint8_t(0xA0 + bank) || peek(0) != 0) break;
        banks = bank + 1;
    }
    return banks * bankBytes;
}

// A 16-bit voice's address register counts samples within its 256 KiB bank.
uint32_t voiceAddress(uint32_t byteAddress) { return (byteAddress & 0xC0000) | ((byteAddress & 0x3FFFF) >> 1); }
void writeAddress(uint8_t highIndex, uint32_t address) {
    write16(highIndex, uint16_t(address >> 7 & 0x1FFF));
    write16(uint8_t(highIndex + 1), uint16_t((address & 0x7F) << 9));
}

bool detect(SoundDeviceEntry& entry) {
    std::string variable = kitEnvironment("ULTRASND");
    if (variable.size() < 3) return false;
    char* stop = nullptr;
    std::string digits = variable.substr(0, 3);
    long port = std::strtol(digits.c_str(), &stop, 16);
    if (*stop != 0 || port <= 0 || !answers(uint16_t(port))) return false;
    entry.ioPort = int16_t(port);
    entry.cardType = 1;
    return true;
}

KitError start(SoundDeviceEntry& entry, uint16_t, int16_t asked, DeviceOutput& output) {
    if (entry.ioPort <= 0 || !answers(uint16_t(entry.ioPort))) return KitError::hardwareFailure;
    gus.memoryBytes = memorySize();
    gus.mode = uint8_t(mode16Bit | (asked == 0 || (asked & modeStereo) ? modeStereo : modeMono));
    gus.ringAt[0] = gus.memoryBytes - 4 * ringFrames;
    gus.ringAt[1] = gus.memoryBytes - 2 * ringFrames;
    for (uint32_t i = 0; i < 4 * ringFrames; ++i) poke(gus.ringAt[0] + i, 0);
    write8(0x0E, uint8_t(0xC0 | (voiceCount - 1)));
    for (uint8_t v = 0; v < 32; ++v) {
        selectVoice(v);
        write8(0x00, 0x03);  // stopped
        write16(0x09, 0);
    }
    for (uint8_t v = 0; v < 2; ++v) {
        selectVoice(v);
        uint32_t from = voiceAddress(gus.ringAt[v]);
        writeAddress(0x02, from);
        writeAddress(0x04, from + ringFrames);
        writeAddress(0x0A, from);
        write16(0x01, 1024);  // one sample per output frame
        write8(0x0C, v == 0 ? 0 : 15);
        write16(0x09, 0xFFF0);
        write8(0x00, 0x0C);  // 16-bit, looping, running
    }
    gus.ring.start(ringFrames, 44100);
    write8(0x4C, 3);  // run, DAC on
    gus.running = true;
    output = {617400 / voiceCount, gus.mode};
    return KitError::ok;
}

KitError stop() {
    if (!gus.running) return KitError::ok;
    gus.running = false;
    for (uint8_t v = 0; v < 2; ++v) {
        selectVoice(v);
        write8(0x00, 0x03);
    }
    write8(0x4C, 0);
    return KitError::ok;
}

uint32_t framesPlayed() {
    if (!gus.running) return 0;
    selectVoice(0);
    uint32_t high = read16(0x8A), low = read16(0x8B);
    uint32_t address = (high & 0x1FFF) << 7 | (low >> 9 & 0x7F);
    return gus.ring.advance((address - voiceAddress(gus.ringAt[0])) % ringFrames);
}

void write(const uint8_t* pcm, uint32_t frames) {
    bool stereo = gus.mode & modeStereo;
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t side = 0; side < 2; ++side) {
            const uint8_t* sample = pcm + (stereo ? side * 2 : 0);
            uint32_t at = gus.ringAt[side] + gus.ring.writeAt * 2;
            poke(at, sample[0]);
            poke(at + 1, sample[1]);
        }
        pcm += stereo ? 4 : 2;
        gus.ring.writeAt = (gus.ring.writeAt + 1) % ringFrames;
    }
}

uint32_t cardMemoryFree() { return gus.running ? gus.ringAt[0] : 0; }

KitError cardWrite(uint32_t address, const uint8_t* from, uint32_t count) {
    if (address + count > cardMemoryFree()) return KitError::outOfCardMemory;
    for (uint32_t i = 0; i < count; ++i) poke(address + i, from[i]);
    return KitError::ok;
}

KitError cardRead(uint32_t address, uint8_t* to, uint32_t count) {
    if (address + count > cardMemoryFree()) return KitError::invalidCardBlock;
    for (uint32_t i = 0; i < count; ++i) to[i] = peek(address + i);
    return KitError::ok;
}
void forget() { gus = {}; }
} // namespace

const DeviceDriver ultraSoundDriver{detect,         start,     stop,     framesPlayed, write,
                                    cardMemoryFree, cardWrite, cardRead, forget};
