/*
 * Keeps a table of native routines by linear address and runs them when an interrupt or a far call
 * leads there. Vectors are read from the virtual PC's memory at each interrupt, so a program can
 * redirect them, but the address must have been installed or a MachineFault is thrown. Routines
 * share the global registers for arguments and results.
 */
#include "platform/cpu.h"
#include <cstdio>
#include <unordered_map>
#include "platform/machine.h"

namespace pc {

Registers cpu;

namespace {
struct Installed {
    Routine routine;
    // The pointer is kept, not the text, so the name must outlive the table entry.
    const char* name;
};
std::unordered_map<uint32_t, Installed>& routines() {
    static std::unordered_map<uint32_t, Installed> table;
    return table;
}
std::unordered_map<uint16_t, uint16_t>& nextFreeOffset() {
    static std::unordered_map<uint16_t, uint16_t> table;
    return table;
}
// Where each routine was placed, so that installing it again keeps its address.
std::unordered_map<uint64_t, uint16_t>& placed() {
    static std::unordered_map<uint64_t, uint16_t> table;
    return table;
}
} // namespace

// The three tables go together: if placed() survived, installRoutine would return old addresses
// with no routine behind them.
void resetRoutines() {
    routines().clear();
    nextFreeOffset().clear();
    placed().clear();
}

FarPtr installRoutine(uint16_t codeSegment, Routine routine, const char* name) {
    // The segment fills the low 16 bits, so one routine can have a separate address in each code
    // segment.
    uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(routine)) << 16 | codeSegment;
    if (auto it = placed().find(key); it != placed().end()) return {it->second, codeSegment};
    uint16_t& next = nextFreeOffset()[codeSegment];
    // A fresh entry is 0; the first routine of a segment stands at 0100h, the next at 0110h.
    if (next == 0) next = 0x0100;
    FarPtr at{next, codeSegment};
    next = uint16_t(next + 16);
    placed()[key] = at.offset;
    installRoutineAt(at, routine, name);
    return at;
}

void installRoutineAt(FarPtr address, Routine routine, const char* name) {
    routines()[linear(address)] = {routine, name};
    memory[linear(address)] = 0xCF;  // an IRET byte, so memory shows code is there
}

const char* routineName(FarPtr address) {
    auto it = routines().find(linear(address));
    return it == routines().end() ? nullptr : it->second.name;
}

FarPtr getVector(uint8_t n) { return peekFar(uint32_t(n) * 4); }
void setVector(uint8_t n, FarPtr address) { pokeFar(uint32_t(n) * 4, address); }

std::string formatFar(FarPtr p) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", p.segment, p.offset);
    return text;
}

[[noreturn]] void machineFault(const std::string& what) { throw MachineFault(what); }

namespace {
void run(FarPtr address, const char* how) {
    auto it = routines().find(linear(address));
    if (it == routines().end())
        machineFault(std::string(how) + " " + formatFar(address) + ", where no routine stands");
    it->second.routine();
}
} // namespace

// Unlike interrupt(), leaves IF as it is on entry and passes no boundary first.
void callAsInterrupt(FarPtr address) {
    uint16_t saved = cpu.flags;
    run(address, "call to");
    cpu.flags = uint16_t((cpu.flags & ~Registers::interruptFlag) | (saved & Registers::interruptFlag));
}

void interrupt(uint8_t n) {
    boundary();
    uint16_t saved = cpu.flags;
    cpu.flags = uint16_t(cpu.flags & ~Registers::interruptFlag);
    char how[32];
    std::snprintf(how, sizeof how, "interrupt %02Xh to", n);
    run(getVector(n), how);
    // Only IF comes from the saved flags; the rest stay as the routine left them, which is how the
    // keyboard service returns its zero flag.
    cpu.flags = uint16_t((cpu.flags & ~Registers::interruptFlag) | (saved & Registers::interruptFlag));
}

bool interruptsEnabled() { return cpu.flags & Registers::interruptFlag; }
void enableInterrupts() {
    cpu.flags |= Registers::interruptFlag;
    boundary();
}
void disableInterrupts() { cpu.flags = uint16_t(cpu.flags & ~Registers::interruptFlag); }
void restoreInterrupts(bool enabled) {
    if (!enabled) return;
    cpu.flags |= Registers::interruptFlag;
    takeHeldInterrupt();
}

} // namespace pc
