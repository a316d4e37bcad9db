// Heap blocks through the runtime; expanded memory through INT 67h:
// 40h status, 41h page frame, 42h page counts, 43h allocate, 44h map,
// 45h release. The manager is there when INT 67h's segment holds
// "EMMXXXX0" at offset 0Ah.
#include "sound/kit_memory.h"
#include <algorithm>
#include <cstring>
#include "platform/cpu.h"
#include "platform/runtime.h"

namespace {
constexpr uint32_t pageBytes = 16384;

// AH after an INT 67h call with the given registers.
uint8_t ems(uint8_t function, uint8_t al = 0, uint16_t bx = 0, uint16_t dx = 0) {
    pc::cpu.setAh(function);
    pc::cpu.setAl(al);
    pc::cpu.setBx(bx);
    pc::cpu.setDx(dx);
    pc::interrupt(0x67);
    return pc::cpu.ah();
}

uint16_t pageFrame() {
    if (ems(0x41) != 0) return 0;
    return pc::cpu.bx();
}

// Maps logical page `page` of the block to physical page 0 and returns
// the frame's segment, or 0 on failure.
uint16_t mapPage(const EmsBlock& block, uint16_t page) {
    uint16_t frame = pageFrame();
    if (frame == 0 || ems(0x44, 0, page, block.handle) != 0) return 0;
    return frame;
}

template <typename Copy> KitError copyPages(EmsBlock& block, uint32_t offset, uint32_t count, Copy copy) {
    if (!block.allocated || offset + count > block.bytes) return KitError::invalidEmsBlock;
    while (count > 0) {
        uint16_t page = uint16_t(offset / pageBytes);
        uint32_t within = offset % pageBytes;
        uint32_t piece = std::min(count, pageBytes - within);
        uint16_t frame = mapPage(block, page);
        if (frame == 0) return KitError::emmFailure;
        copy(pc::seg(frame) + within, piece);
        offset += piece;
        count -= piece;
    }
    return KitError::ok;
}
} // namespace

KitError kitMemAlloc(uint16_t size, pc::FarPtr& block) {
    block = {};
    if (size == 0) return kitTrace(KitError::invalidArguments, KitOperation::memAlloc);
    if (rt::maxAvail() < ((uint32_t(size) + 7) & ~7u)) return kitTrace(KitError::outOfMemory, KitOperation::memAlloc);
    block = rt::getMem(size);
    return KitError::ok;
}

KitError kitMemFree(pc::FarPtr block, uint16_t size) {
    if (block == pc::FarPtr{}) return kitTrace(KitError::invalidBlock, KitOperation::memFree);
    rt::freeMem(block, size);
    return KitError::ok;
}

bool kitEmsPresent() {
    pc::FarPtr vector = rt::getIntVec(0x67);
    return std::memcmp(pc::seg(vector.segment) + 0x0A, "EMMXXXX0", 8) == 0;
}

KitError kitEmsAlloc(uint32_t bytes, EmsBlock& block) {
    block = {};
    if (!kitEmsPresent() || ems(0x40) != 0) return KitError::emmFailure;
    uint32_t pages = std::max<uint32_t>(1, (bytes + pageBytes - 1) / pageBytes);
    if (ems(0x42) != 0) return KitError::emmFailure;
    if (pages > pc::cpu.bx()) return KitError::outOfEms;
    uint8_t status = ems(0x43, 0, uint16_t(pages));
    if (status == 0x87 || status == 0x88) return KitError::outOfEms;
    if (status != 0) return KitError::emmFailure;
    block = {pc::cpu.dx(), uint16_t(pages), bytes, true};
    return KitError::ok;
}

KitError kitEmsFree(EmsBlock& block) {
    if (!block.allocated) return KitError::invalidEmsBlock;
    uint8_t status = ems(0x45, 0, 0, block.handle);
    block = {};
    return status == 0 ? KitError::ok : KitError::emmFailure;
}

KitError kitEmsWrite(EmsBlock& block, uint32_t offset, const uint8_t* from, uint32_t count) {
    return copyPages(block, offset, count, [&](uint8_t* frame, uint32_t n) {
        std::memcpy(frame, from, n);
        from += n;
    });
}

KitError kitEmsRead(EmsBlock& block, uint32_t offset, uint8_t* to, uint32_t count) {
    return copyPages(block, offset, count, [&](uint8_t* frame, uint32_t n) {
        std::memcpy(to, frame, n);
        to += n;
    });
}
