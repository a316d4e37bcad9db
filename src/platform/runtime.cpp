/*
 * Provides a first-fit heap in conventional memory, program exit, and keyboard, console and vector
 * calls made by loading CPU registers and raising interrupts 16h and 21h. The heap grows by
 * raising `top`; a freed block lowers it again or joins a sorted free list. Heap, exit procedures
 * and the held scan code are static state that reset() puts back to the start.
 */
#include "platform/runtime.h"
#include <algorithm>
#include <vector>
#include "platform/cpu.h"
#include "platform/dos.h"

namespace rt {

namespace {
// Conventional memory from above the program's data up to the video area.
constexpr uint32_t defaultHeapOrigin = pc::heapStart;
constexpr uint32_t defaultHeapEnd = pc::heapLimit;
// Scratch space in the data segment for strings handed to DOS.
constexpr uint32_t scratch = uint32_t(dataSegment) * 16 + 0x100;
constexpr uint32_t scratchSize = 0x400;

struct Block {
    uint32_t start, size;
};
uint32_t origin = defaultHeapOrigin, top = defaultHeapOrigin, end = defaultHeapEnd;
std::vector<Block> freeList;  // below `top`, sorted, never adjacent to each other
std::vector<ExitProc> exitProcs;
uint8_t pendingScanCode = 0;
bool scanCodePending = false;

// The 32-bit result leaves room for 65535 to round up to 65536; 10 gives 16, and 0 stays 0.
uint32_t units(uint16_t size) { return (uint32_t(size) + 7) & ~7u; }

// Keeps free blocks from touching `top` by folding the last one back into the unused area.
void lowerTop() {
    while (!freeList.empty() && freeList.back().start + freeList.back().size == top) {
        top = freeList.back().start;
        freeList.pop_back();
    }
}
} // namespace

void reset() {
    origin = top = defaultHeapOrigin;
    end = defaultHeapEnd;
    freeList.clear();
    exitProcs.clear();
    scanCodePending = false;
    pendingScanCode = 0;
}

pc::FarPtr getMem(uint16_t size) {
    uint32_t need = units(size);
    // First fit from the lowest address; cutting from a block's front keeps the list sorted.
    for (auto it = freeList.begin(); it != freeList.end(); ++it)
        if (it->size >= need) {
            uint32_t at = it->start;
            it->start += need;
            it->size -= need;
            if (it->size == 0) freeList.erase(it);
            return pc::normalise(at);
        }
    // runError does not return, so `top` moves only when the request fits.
    if (end - top < need) runError(203);
    uint32_t at = top;
    top += need;
    return pc::normalise(at);
}

void freeMem(pc::FarPtr block, uint16_t size) {
    uint32_t at = pc::linear(block), n = units(size);
    if (n == 0) return;
    // With 12000h..1200Fh free and `top` at 12020h, freeing 16 bytes at 12010h lowers `top` to
    // 12010h, then lowerTop takes it to 12000h.
    if (at + n == top) {
        top = at;
        lowerTop();
        return;
    }
    auto it = std::lower_bound(freeList.begin(), freeList.end(), at,
                               [](const Block& b, uint32_t a) { return b.start < a; });
    it = freeList.insert(it, {at, n});
    // The following block is joined first, because joining the preceding one erases `it` itself.
    if (auto next = it + 1; next != freeList.end() && it->start + it->size == next->start) {
        it->size += next->size;
        freeList.erase(next);
    }
    if (it != freeList.begin()) {
        auto prev = it - 1;
        if (prev->start + prev->size == it->start) {
            prev->size += it->size;
            freeList.erase(it);
        }
    }
}

uint32_t maxAvail() {
    uint32_t largest = end - top;
    for (const Block& b : freeList) largest = std::max(largest, b.size);
    return largest;
}

uint32_t heapOrigin() { return origin; }
uint32_t heapPointer() { return top; }
uint32_t heapEnd() { return end; }
void setHeapEnd(uint32_t linearEnd) { end = linearEnd; }

void addExitProc(ExitProc proc) { exitProcs.push_back(proc); }

namespace {
[[noreturn]] void terminate(uint8_t code, bool error) {
    // Tested again after each call, so a procedure added by an exit procedure runs too.
    while (!exitProcs.empty()) {
        ExitProc proc = exitProcs.back();
        exitProcs.pop_back();  // taken off first, so an end inside it cannot loop
        proc();
    }
    if (error) writeLine("Runtime error " + std::to_string(code));
    // AH = 4Ch ends the program, with the exit code in AL.
    pc::cpu.setAx(uint16_t(0x4C00 | code));
    pc::interrupt(0x21);
    throw pc::ProgramExit{code};  // DOS does not return; this is never reached
}
} // namespace

[[noreturn]] void halt(uint8_t code) { terminate(code, false); }
[[noreturn]] void runError(uint8_t code) { terminate(code, true); }

bool keyPressed() {
    if (scanCodePending) return true;
    pc::cpu.setAh(0x01);
    pc::interrupt(0x16);
    // A clear zero flag means a key is waiting; function 01h leaves it for readKey.
    return !pc::cpu.zero();
}

uint8_t readKey() {
    if (scanCodePending) {
        scanCodePending = false;
        return pendingScanCode;
    }
    pc::cpu.setAh(0x00);
    pc::interrupt(0x16);
    // AL = 0 marks an extended key: Up returns 0 now and 48h on the next call.
    if (pc::cpu.al() == 0) {
        scanCodePending = true;
        pendingScanCode = pc::cpu.ah();
    }
    return pc::cpu.al();
}

void write(std::string_view text) {
    while (!text.empty()) {
        // Longer text goes out in pieces: 1500 bytes as 1024, then 476.
        size_t n = std::min<size_t>(text.size(), scratchSize);
        std::copy_n(text.data(), n, pc::memory + scratch);
        pc::cpu.setAh(0x40);
        pc::cpu.setBx(1);
        pc::cpu.setCx(uint16_t(n));
        pc::cpu.ds = uint16_t(scratch >> 4);
        pc::cpu.setDx(uint16_t(scratch & 15));
        pc::interrupt(0x21);
        text.remove_prefix(n);
    }
}

void writeLine(std::string_view text) {
    write(text);
    write("\r\n");
}

pc::FarPtr getIntVec(uint8_t n) {
    pc::cpu.setAh(0x35);
    pc::cpu.setAl(n);
    pc::interrupt(0x21);
    return {pc::cpu.bx(), pc::cpu.es};
}

void setIntVec(uint8_t n, pc::FarPtr address) {
    pc::cpu.setAh(0x25);
    pc::cpu.setAl(n);
    pc::cpu.ds = address.segment;
    pc::cpu.setDx(address.offset);
    pc::interrupt(0x21);
}

} // namespace rt
