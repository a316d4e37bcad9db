// The processor state the program's routines share with the virtual PC's
// services: the general registers (32-bit, with 16- and 8-bit views), the
// data segments and the flags. Native routines stand at far code addresses;
// calling one that is not there is a machine fault.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include "platform/memory.h"

namespace pc {

struct Registers {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
    uint16_t ds = 0, es = 0;
    uint16_t flags = 0x0202;  // IF set, bit 1 always set

    static uint16_t low16(uint32_t r) { return uint16_t(r); }
    static void setLow16(uint32_t& r, uint16_t v) { r = (r & 0xFFFF0000u) | v; }
    static void setLow8(uint32_t& r, uint8_t v) { r = (r & 0xFFFFFF00u) | v; }
    static void setHigh8(uint32_t& r, uint8_t v) { r = (r & 0xFFFF00FFu) | uint32_t(v) << 8; }

    uint16_t ax() const { return low16(eax); }
    uint16_t bx() const { return low16(ebx); }
    uint16_t cx() const { return low16(ecx); }
    uint16_t dx() const { return low16(edx); }
    uint16_t si() const { return low16(esi); }
    uint16_t di() const { return low16(edi); }
    uint8_t al() const { return uint8_t(eax); }
    uint8_t ah() const { return uint8_t(eax >> 8); }
    uint8_t bl() const { return uint8_t(ebx); }
    uint8_t bh() const { return uint8_t(ebx >> 8); }
    uint8_t cl() const { return uint8_t(ecx); }
    uint8_t ch() const { return uint8_t(ecx >> 8); }
    uint8_t dl() const { return uint8_t(edx); }
    uint8_t dh() const { return uint8_t(edx >> 8); }
    void setAx(uint16_t v) { setLow16(eax, v); }
    void setBx(uint16_t v) { setLow16(ebx, v); }
    void setCx(uint16_t v) { setLow16(ecx, v); }
    void setDx(uint16_t v) { setLow16(edx, v); }
    void setSi(uint16_t v) { setLow16(esi, v); }
    void setDi(uint16_t v) { setLow16(edi, v); }
    void setAl(uint8_t v) { setLow8(eax, v); }
    void setAh(uint8_t v) { setHigh8(eax, v); }
    void setBl(uint8_t v) { setLow8(ebx, v); }
    void setBh(uint8_t v) { setHigh8(ebx, v); }
    void setCl(uint8_t v) { setLow8(ecx, v); }
    void setCh(uint8_t v) { setHigh8(ecx, v); }
    void setDl(uint8_t v) { setLow8(edx, v); }
    void setDh(uint8_t v) { setHigh8(edx, v); }

    static constexpr uint16_t carryFlag = 0x0001;
    static constexpr uint16_t zeroFlag = 0x0040;
    static constexpr uint16_t interruptFlag = 0x0200;
    bool carry() const { return flags & carryFlag; }
    bool zero() const { return flags & zeroFlag; }
    void setFlag(uint16_t flag, bool on) { flags = on ? uint16_t(flags | flag) : uint16_t(flags & ~flag); }
};

extern Registers cpu;

using Routine = void (*)();

// Places a native routine at the next free address of a code segment.
FarPtr installRoutine(uint16_t codeSegment, Routine routine, const char* name);
// Places it at a given address (the BIOS's fixed entry points).
void installRoutineAt(FarPtr address, Routine routine, const char* name);
// The name of the routine at an address, or nullptr.
const char* routineName(FarPtr address);

FarPtr getVector(uint8_t n);
void setVector(uint8_t n, FarPtr address);

// Software interrupt: flags pushed, IF cleared, the vector's routine run,
// flags popped on its return (a routine's results in the flags are kept
// except IF, as an IRET with a patched flags word would).
void interrupt(uint8_t n);
// Calls a far address "as an interrupt routine": flags pushed, far call.
void callAsInterrupt(FarPtr address);

bool interruptsEnabled();
void enableInterrupts();   // sti
void disableInterrupts();  // cli
// popf of a flags word pushed before a cli: IF back as it was, and a tick
// held meanwhile taken at once instead of waiting for a boundary with IF set.
void restoreInterrupts(bool enabled);

class MachineFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
[[noreturn]] void machineFault(const std::string& what);

std::string formatFar(FarPtr p);

} // namespace pc
