// A program's calls of the DOS file services with whatever registers it
// likes. The input is a script of steps; each step is one byte saying what,
// then the bytes that step reads (missing bytes read as 0):
//   0  store up to 31 input bytes at a linear address (the program writing its memory)
//   1-6 INT 21h create, open, close, read, write or seek: AL, BX, CX, DX, DS
//   7  a name from a list of awkward ones at DS:DX, then create or open it
#include <cstring>
#include "fuzz_entries.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "scratch.h"

namespace fuzz {

namespace {
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    // Low byte first; the reads are sequenced so every compiler reads alike.
    uint16_t u16() {
        const uint8_t low = u8();
        return uint16_t(low | u8() << 8);
    }
    uint32_t u24() {
        const uint16_t low = u16();
        return low | uint32_t(u8()) << 16;
    }

private:
    const uint8_t* data_;
    size_t size_, at_ = 0;
};

constexpr uint8_t services[] = {0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x42};
// Names that must stay inside the current folder, or be refused.
constexpr const char* names[] = {"skyg1az.mod", "MIDAS.CFG", "a", "..", ".", "../outside", "..\\outside",
                                 "/tmp/x", "C:X", "sub/x", "OUTSIDE", ""};
constexpr int maxSteps = 64;

void callDos(uint8_t ah, uint8_t al, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t ds) {
    pc::cpu.eax = uint32_t(ah) << 8 | al;
    pc::cpu.ebx = bx;
    pc::cpu.ecx = cx;
    pc::cpu.edx = dx;
    pc::cpu.ds = ds;
    pc::interrupt(0x21);
}
} // namespace

void dosFiles(const uint8_t* data, size_t size) {
    ScratchSession session;
    pc::powerOn(quietHost());
    Script script(data, size);
    try {
        for (int step = 0; step < maxSteps && script.more(); ++step) {
            const uint8_t what = script.u8() % 8;
            if (what == 0) {
                uint32_t address = script.u24() % pc::memorySize;
                uint32_t count = script.u8() % 32;
                for (uint32_t i = 0; i < count && address + i < pc::memorySize; ++i)
                    pc::memory[address + i] = script.u8();
            } else if (what <= 6) {
                uint8_t al = script.u8();
                uint16_t bx = script.u16(), cx = script.u16(), dx = script.u16(), ds = script.u16();
                callDos(services[what - 1], al, bx, cx, dx, ds);
            } else {
                const uint8_t choice = script.u8();
                const char* name = names[(choice >> 1) % std::size(names)];
                uint16_t dx = script.u16(), ds = script.u16();
                // The name wraps within its segment, as the service reads it.
                for (size_t i = 0; i <= std::strlen(name); ++i)
                    pc::memory[uint32_t(ds) * 16 + uint16_t(dx + i)] = uint8_t(name[i]);
                callDos(choice & 1 ? 0x3D : 0x3C, uint8_t(choice >> 5) % 3, 0, 0, dx, ds);
            }
        }
        callDos(0x4C, 0, 0, 0, 0, 0);  // the program's end closes what it left open
        broken("the program did not end on INT 21h 4Ch");
    } catch (const pc::ProgramExit&) {
    } catch (const pc::MachineFault&) {
        // A read over the interrupt vectors leaves INT 21h pointing nowhere;
        // the virtual PC stops such a program with a clear message.
    }
}

} // namespace fuzz
