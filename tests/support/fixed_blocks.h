// The renderer's blocks at fixed free segments of cleared memory, so that
// renderer tests and benchmarks need no heap.
#pragma once
#include <cstring>
#include "backdrop/backdrop.h"
#include "platform/memory.h"
#include "render3d/depth_sort.h"
#include "render3d/fixed_point.h"
#include "render3d/objects.h"
#include "render3d/render_state.h"

namespace testing_support {

inline void placeRendererBlocks() {
    std::memset(pc::memory, 0, pc::memorySize);
    workBuffer = 0x1000;
    textureBank = 0x2000;
    sortTable = 0x3000;
    vertexTable = 0x3500;
    faceTable = 0x3800;
    projectedTable = 0x3B00;
    backdropBuffer = 0x4000;
    buildSineTables();
    resetObjectTables();
}

} // namespace testing_support
