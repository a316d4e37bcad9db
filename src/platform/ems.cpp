// Expanded memory manager, LIM EMS 4.0 on INT 67h (result in AH, 0 = ok).
//   40h status                      41h BX = page frame segment (E000h)
//   42h BX free pages, DX total     43h allocate BX pages -> DX handle
//   44h map AL physical page (0-3) to BX logical page of handle DX,
//       BX = FFFFh unmaps           45h release handle DX
//   46h AL = version (40h)          4Bh BX = handles in use
//   4Ch BX = pages of handle DX
// Errors: 80h manager failure, 83h no such handle, 84h unknown function,
// 85h no handle free, 87h more pages than there are, 88h more than are
// free, 89h zero pages asked, 8Ah logical page out of range, 8Bh bad
// physical page.
// Pages are 16 KiB, kept in a host-side store; the frame at E000:0000
// holds four of them. Mapping writes the frame's page back to the store
// and copies the new one in, so the frame behaves as the mapped pages
// (a logical page mapped twice at once is two copies, written back in
// turn). Handles are numbered from 1; there is no system handle.
// The driver sits at 0400:0000 with the device name "EMMXXXX0" at
// offset 000Ah, which is how programs find it through the vector.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace pc {

namespace {
constexpr uint32_t pageBytes = 16384;
constexpr uint16_t maxPages = 2048;  // 32 MiB, the most LIM 4.0 addresses
constexpr int handleCount = 64;
constexpr uint16_t unmapped = 0xFFFF;

struct Handle {
    bool used = false;
    std::vector<uint16_t> pages;  // logical -> page of the store
};
struct Frame {
    uint16_t storePage = unmapped;
};

struct FreeStore {
    void operator()(uint8_t* p) const { std::free(p); }
};
// From calloc: megabytes of fresh zero pages that cost nothing until used.
std::unique_ptr<uint8_t[], FreeStore> store;
std::vector<bool> pageUsed;
std::array<Handle, handleCount> handles{};
std::array<Frame, 4> frames{};
uint16_t totalPages = 0;
bool faulty = false;

uint8_t* frameAt(int physical) { return seg(emsFrameSegment) + uint32_t(physical) * pageBytes; }
uint8_t* storeAt(uint16_t page) { return store.get() + size_t(page) * pageBytes; }

uint16_t freePages() {
    uint16_t n = 0;
    for (bool used : pageUsed) n = uint16_t(n + !used);
    return n;
}

Handle* handleOf(uint16_t dx) {
    if (dx == 0 || dx >= handleCount || !handles[dx].used) return nullptr;
    return &handles[dx];
}

void writeBack(int physical) {
    if (frames[physical].storePage != unmapped)
        std::memcpy(storeAt(frames[physical].storePage), frameAt(physical), pageBytes);
}

uint8_t allocate(uint16_t count) {
    if (count == 0) return 0x89;
    if (count > totalPages) return 0x87;
    if (count > freePages()) return 0x88;
    int h = 1;
    while (h < handleCount && handles[h].used) ++h;
    if (h == handleCount) return 0x85;
    handles[h] = {true, {}};
    for (uint16_t page = 0; page < totalPages && handles[h].pages.size() < count; ++page)
        if (!pageUsed[page]) {
            pageUsed[page] = true;
            std::memset(storeAt(page), 0, pageBytes);
            handles[h].pages.push_back(page);
        }
    cpu.setDx(uint16_t(h));
    return 0;
}

uint8_t map(uint8_t physical, uint16_t logical, uint16_t dx) {
    Handle* h = handleOf(dx);
    if (!h) return 0x83;
    if (physical > 3) return 0x8B;
    if (logical != 0xFFFF && logical >= h->pages.size()) return 0x8A;
    writeBack(physical);
    frames[physical].storePage = unmapped;
    if (logical == 0xFFFF) return 0;
    uint16_t page = h->pages[logical];
    for (int other = 0; other < 4; ++other)
        if (frames[other].storePage == page) writeBack(other);  // the store holds its latest bytes
    std::memcpy(frameAt(physical), storeAt(page), pageBytes);
    frames[physical].storePage = page;
    return 0;
}

uint8_t release(uint16_t dx) {
    Handle* h = handleOf(dx);
    if (!h) return 0x83;
    for (uint16_t page : h->pages) {
        pageUsed[page] = false;
        for (Frame& f : frames)
            if (f.storePage == page) f.storePage = unmapped;
    }
    *h = {};
    return 0;
}

uint8_t dispatch() {
    Registers& r = cpu;
    switch (r.ah()) {
    case 0x40: return 0;
    case 0x41: r.setBx(emsFrameSegment); return 0;
    case 0x42:
        r.setBx(freePages());
        r.setDx(totalPages);
        return 0;
    case 0x43: return allocate(r.bx());
    case 0x44: return map(r.al(), r.bx(), r.dx());
    case 0x45: return release(r.dx());
    case 0x46: r.setAl(0x40); return 0;
    case 0x4B: {
        uint16_t n = 0;
        for (const Handle& h : handles) n = uint16_t(n + h.used);
        r.setBx(n);
        return 0;
    }
    case 0x4C: {
        Handle* h = handleOf(r.dx());
        if (!h) return 0x83;
        r.setBx(uint16_t(h->pages.size()));
        return 0;
    }
    default: return 0x84;
    }
}

void emm() { cpu.setAh(faulty ? 0x80 : dispatch()); }
} // namespace

void emsReset() {
    const MachineConfig& config = machineConfig();
    faulty = config.emsFaulty;
    totalPages = uint16_t(std::min<uint32_t>(config.emsBytes / pageBytes, maxPages));
    store.reset();
    if (totalPages > 0) {
        store.reset(static_cast<uint8_t*>(std::calloc(size_t(totalPages) * pageBytes, 1)));
        if (!store) throw std::bad_alloc();
    }
    pageUsed.assign(totalPages, false);
    handles.fill({});
    frames.fill({});
    if (config.emsBytes == 0) return;
    // The driver's header: no next driver, a character device, its name.
    uint8_t* header = seg(emmSegment);
    std::memset(header, 0xFF, 4);
    header[4] = 0x00;
    header[5] = 0x80;
    std::memcpy(header + 0x0A, "EMMXXXX0", 8);
    setVector(0x67, installRoutine(emmSegment, emm, "expanded memory manager"));
}

} // namespace pc
