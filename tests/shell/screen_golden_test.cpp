// Whole screens as a visitor sees them, with a fixed seed for the backdrop:
// a change in the font, the document, the picture, the palette, the pattern
// or the renderer shows here.
#include <gtest/gtest.h>
#include "data/embedded.h"
#include "platform/memory.h"
#include "shell/program.h"
#include "support/golden.h"
#include "support/kit_fixture.h"
#include "support/vpc_fixture.h"

namespace {

TEST_F(VpcTest, GoldenScreens) {
    testing_support::ProgramFolder folder;
    host.time = {12, 0, 0, 0};
    resetProgramState();
    startUp();
    struct Shot {
        uint16_t page, clock;
        const char* name;
    } shots[] = {{0, 0, "screen_page00"}, {5, 57, "screen_page05"}, {38, 300, "screen_page38"}};
    for (const Shot& s : shots) {
        composePageScreen(s.page, s.clock);
        golden::Image image{320, 200, {pc::seg(pc::graphicsSegment), pc::seg(pc::graphicsSegment) + 64000}};
        EXPECT_TRUE(golden::matches(s.name, image, basePalette));
    }
}

} // namespace
