/*
 * Runs the program's own start-up before each test and checks the renderer on the blocks which
 * that start-up placed. The fixture resets the program state, calls startUp(), and the tests then
 * read the global segment variables. One test compares the blocks' address ranges with the heap
 * and with each other; the other draws a frame into the work buffer and compares its lower half
 * with a stored picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/embedded.h"
#include "machine/memory_services.h"
#include "platform/runtime.h"
#include "render3d/depth_sort.h"
#include "render3d/matrices.h"
#include "render3d/objects.h"
#include "render3d/scene.h"
#include "backdrop/backdrop.h"
#include "pager/pager.h"
#include "render3d/render_state.h"
#include "shell/program.h"
#include "shell/shell_state.h"
#include "support/golden.h"
#include "support/kit_fixture.h"
#include "support/vpc_fixture.h"

namespace {

// The program's own start-up places the renderer's blocks on the heap;
// they must not overlap, and a frame on them is the picture drawn on
// fixed segments.
class RendererAfterStartUp : public VpcTest {
protected:
    testing_support::ProgramFolder folder;  // settings and music, so start-up goes straight through
    void SetUp() override {
        VpcTest::SetUp();
        resetProgramState();
        startUp();
    }
};

TEST_F(RendererAfterStartUp, BlocksLieApartInsideTheHeap) {
    struct Block {
        const char* name;
        uint16_t segment;
        uint32_t bytes;
    } blocks[] = {{"sort table", sortTable, 18048},   {"work buffer", workBuffer, 65535},
                  {"vertices", vertexTable, 4500},    {"faces", faceTable, 4500},
                  {"projected", projectedTable, 4500}, {"texture", textureBank, 65535}};
    // In segment order, if no block runs into its neighbour then no two overlap. A segment step is
    // 16 bytes: 65,535 bytes from segment 0x2000 end at 0x2FFFF, so the next block can start at
    // 0x3000 at the earliest.
    std::sort(std::begin(blocks), std::end(blocks), [](const Block& a, const Block& b) { return a.segment < b.segment; });
    for (const Block& b : blocks) {
        EXPECT_GE(b.segment * 16u, rt::heapOrigin()) << b.name;
        EXPECT_LE(b.segment * 16u + b.bytes, rt::heapPointer()) << b.name;
    }
    for (size_t i = 1; i < std::size(blocks); ++i)
        EXPECT_LE(blocks[i - 1].segment * 16u + blocks[i - 1].bytes, blocks[i].segment * 16u)
            << blocks[i - 1].name << " runs into " << blocks[i].name;
}

TEST_F(RendererAfterStartUp, FrameMatchesTheGolden) {
    std::memset(pc::seg(workBuffer), 128, 64000);  // the goldens' backdrop
    // The camera is not set here, so the match also needs start-up to leave it where SceneTest
    // puts it: (0, 0, 1000), angles 0.
    composeFrameMatrices(0);
    drawScene();
    golden::Image lower{320, 100, std::vector<uint8_t>(pc::seg(workBuffer) + 32000, pc::seg(workBuffer) + 64000)};
    if (const char* u = std::getenv("UPDATE_GOLDEN"); u && std::string(u) == "1") GTEST_SKIP() << "golden owned by SceneTest";
    EXPECT_TRUE(golden::matches("render3d_clock_0", lower, basePalette));
}

} // namespace
