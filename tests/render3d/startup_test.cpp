#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "data/embedded.h"
#include "machine/memory_services.h"
#include "render3d/objects.h"
#include "render3d/depth_sort.h"
#include "render3d/fixed_point.h"
#include "render3d/matrices.h"
#include "render3d/objects.h"
#include "render3d/rasterizer.h"
#include "render3d/scene.h"
#include "backdrop/backdrop.h"
#include "pager/pager.h"
#include "render3d/render_state.h"
#include "shell/shell_state.h"
#include "support/golden.h"
#include "support/vpc_fixture.h"

namespace {

// The renderer's blocks from the heap in the start-up order, then a frame:
// the same picture as on fixed segments.
TEST_F(VpcTest, RendererOnHeapBlocks) {
    allocSortTable();
    workBuffer = allocSegment(65535).segment;
    vertexTable = allocSegment(4500).segment;
    faceTable = allocSegment(4500).segment;
    projectedTable = allocSegment(4500).segment;
    textureBank = allocSegment(65535).segment;

    struct Block {
        uint16_t segment;
        uint32_t size;
    };
    Block blocks[] = {{sortTable, 18048}, {workBuffer, 65535}, {vertexTable, 4500},
                      {faceTable, 4500},  {projectedTable, 4500}, {textureBank, 65535}};
    std::sort(std::begin(blocks), std::end(blocks), [](const Block& a, const Block& b) { return a.segment < b.segment; });
    for (size_t i = 1; i < std::size(blocks); ++i)
        EXPECT_LE(blocks[i - 1].segment * 16u + blocks[i - 1].size, blocks[i].segment * 16u) << "blocks overlap";

    loadTexture();
    buildSineTables();
    resetObjectTables();
    cameraPosition[0] = cameraPosition[1] = 0;
    cameraPosition[2] = 1000;
    cameraAngles[0] = cameraAngles[1] = cameraAngles[2] = 0;
    ASSERT_TRUE(loadObject(0, objectFile0()));
    ASSERT_TRUE(loadObject(1, objectFile1()));
    std::memset(pc::seg(workBuffer), 128, 64000);  // the goldens' backdrop
    composeFrameMatrices(0);
    drawScene();
    golden::Image lower{320, 100, std::vector<uint8_t>(pc::seg(workBuffer) + 32000, pc::seg(workBuffer) + 64000)};
    if (const char* u = std::getenv("UPDATE_GOLDEN"); u && std::string(u) == "1") GTEST_SKIP() << "golden owned by SceneTest";
    EXPECT_TRUE(golden::matches("render3d_clock_0", lower, basePalette));
}

} // namespace
