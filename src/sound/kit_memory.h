// The sound kit's memory: small records on the program's heap, the module's
// patterns and samples in expanded memory (LIM EMS 4.0 on INT 67h).
#pragma once
#include <cstdint>
#include "platform/memory.h"
#include "sound/kit_errors.h"

// Heap blocks; outOfMemory when the heap has no room (errorTrace 400).
KitError kitMemAlloc(uint16_t size, pc::FarPtr& block);
KitError kitMemFree(pc::FarPtr block, uint16_t size);
// Expanded memory: a handle of 16 KiB pages, seen through the 64 KiB page
// frame. outOfEms when the manager has too few pages, emmFailure for any
// other failure or when there is no manager.
struct EmsBlock {
    uint16_t handle = 0;
    uint16_t pages = 0;
    uint32_t bytes = 0;
    bool allocated = false;
};
KitError kitEmsAlloc(uint32_t bytes, EmsBlock& block);
KitError kitEmsFree(EmsBlock& block);
// Copies between the block at `offset` and conventional memory, mapping
// the pages through the frame.
KitError kitEmsWrite(EmsBlock& block, uint32_t offset, const uint8_t* from, uint32_t count);
KitError kitEmsRead(EmsBlock& block, uint32_t offset, uint8_t* to, uint32_t count);
bool kitEmsPresent();
