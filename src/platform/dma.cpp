// Two 8237 DMA controllers, as on an AT.
//   Channels 0-3, bytes:  00h-07h address/count of ch0..3 (even: address,
//     odd: count), low byte then high byte through the byte flip-flop;
//     08h status (read: bits 0-3 terminal count reached, cleared on read),
//     0Ah single mask (bits 0-1 channel, bit 2 set = masked), 0Bh mode
//     (bits 0-1 channel, 2-3 transfer: 01 write memory, 10 read memory,
//     bit 4 auto-init, bit 5 decrement), 0Ch clear flip-flop, 0Dh master
//     clear (all masked), 0Fh all masks (bits 0-3).
//   Channels 4-7, words: C0h/C2h, C4h/C6h, C8h/CAh, CCh/CEh address/count;
//     D0h status, D4h single mask, D6h mode, D8h clear flip-flop, DAh
//     master clear, DEh all masks.
//   Page registers: 87h ch0, 83h ch1, 81h ch2, 82h ch3, 8Fh ch4, 8Bh ch5,
//     89h ch6, 8Ah ch7.
// Address and count read back their current values (the play position).
// A transfer moves count + 1 units within its page: 64 KiB for bytes;
// for words the address counts words, physical = (page & FEh) << 16 |
// address << 1, so pages of 128 KiB. Without auto-init a channel masks
// itself at terminal count, as the 8237 does.
#include <array>
#include "platform/devices.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace pc {

namespace {
struct Channel {
    uint16_t baseAddress = 0, baseCount = 0;
    uint16_t address = 0, count = 0;
    uint8_t page = 0;
    uint8_t mode = 0;
    bool masked = true;
};
struct Controller {
    bool flipFlopHigh = false;
    uint8_t status = 0;  // terminal count bits
};
std::array<Channel, 8> channels{};
std::array<Controller, 2> controllers{};

constexpr uint8_t pagePorts[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

// Which controller and channel a port of the controllers stands for.
struct Decoded {
    int controller = 0;
    int reg = 0;  // the 8237's register number 0..15
};
Decoded decode(uint16_t port) {
    if (port < 0x10) return {0, port};
    return {1, (port - 0xC0) / 2};
}

bool flip(Controller& c) {
    bool high = c.flipFlopHigh;
    c.flipFlopHigh = !high;
    return high;
}

void setByte(uint16_t& word, bool high, uint8_t v) {
    word = high ? uint16_t((word & 0x00FF) | v << 8) : uint16_t((word & 0xFF00) | v);
}

void writeRegister(uint16_t port, uint8_t v) {
    Decoded d = decode(port);
    Controller& c = controllers[d.controller];
    int first = d.controller * 4;
    if (d.reg < 8) {
        Channel& ch = channels[first + d.reg / 2];
        bool high = flip(c);
        // The 8237 writes base and current together.
        if (d.reg % 2 == 0) {
            setByte(ch.baseAddress, high, v);
            ch.address = ch.baseAddress;
        } else {
            setByte(ch.baseCount, high, v);
            ch.count = ch.baseCount;
        }
        return;
    }
    switch (d.reg) {
    case 0x0A: channels[first + (v & 3)].masked = v & 4; break;
    case 0x0B: channels[first + (v & 3)].mode = v; break;
    case 0x0C: c.flipFlopHigh = false; break;
    case 0x0D:
        c = {};
        for (int i = 0; i < 4; ++i) channels[first + i].masked = true;
        break;
    case 0x0F:
        for (int i = 0; i < 4; ++i) channels[first + i].masked = v >> i & 1;
        break;
    default: break;  // command and request registers: nothing to do here
    }
}

uint8_t readRegister(uint16_t port) {
    Decoded d = decode(port);
    Controller& c = controllers[d.controller];
    if (d.reg < 8) {
        const Channel& ch = channels[d.controller * 4 + d.reg / 2];
        uint16_t value = d.reg % 2 == 0 ? ch.address : ch.count;
        return flip(c) ? uint8_t(value >> 8) : uint8_t(value);
    }
    if (d.reg == 0x08) {
        uint8_t status = c.status;
        c.status = 0;
        return status;
    }
    return 0xFF;
}

int channelOfPagePort(uint16_t port) {
    for (int i = 0; i < 8; ++i)
        if (pagePorts[i] == port) return i;
    return 0;
}
void writePage(uint16_t port, uint8_t v) { channels[channelOfPagePort(port)].page = v; }
uint8_t readPage(uint16_t port) { return channels[channelOfPagePort(port)].page; }

// A physical byte; above the machine's memory the bus reads all ones.
uint8_t physical(uint32_t address) { return address < memorySize ? memory[address] : 0xFF; }
} // namespace

void dmaReset() {
    channels.fill({});
    controllers.fill({});
    for (uint16_t port = 0x00; port <= 0x0F; ++port) registerPort(port, readRegister, writeRegister);
    for (uint16_t port = 0xC0; port <= 0xDE; port += 2) registerPort(port, readRegister, writeRegister);
    for (uint8_t port : pagePorts) registerPort(port, readPage, writePage);
}

bool dmaMasked(int channel) { return channel < 0 || channel > 7 || channels[channel].masked; }

size_t dmaRead(int channel, uint8_t* to, size_t bytes) {
    if (dmaMasked(channel)) return 0;
    Channel& ch = channels[channel];
    if ((ch.mode >> 2 & 3) != 2) return 0;  // not reading memory
    bool words = channel >= 4;
    size_t unit = words ? 2 : 1;
    bool decrement = ch.mode & 0x20;
    size_t moved = 0;
    while (moved + unit <= bytes) {
        uint32_t at = words ? uint32_t(ch.page & 0xFE) << 16 | uint32_t(ch.address) << 1
                            : uint32_t(ch.page) << 16 | ch.address;
        for (size_t i = 0; i < unit; ++i) to[moved + i] = physical(at + uint32_t(i));
        moved += unit;
        ch.address = uint16_t(decrement ? ch.address - 1 : ch.address + 1);  // wraps within the page
        if (ch.count-- == 0) {  // the last unit: terminal count
            controllers[channel / 4].status |= uint8_t(1 << (channel % 4));
            if (ch.mode & 0x10) {
                ch.address = ch.baseAddress;
                ch.count = ch.baseCount;
            } else {
                ch.masked = true;
                break;
            }
        }
    }
    return moved;
}

} // namespace pc
