/*
 * Checks the vertex transform and its projection against numbers written out by hand, where the
 * fast-path tests mainly compare two implementations. A helper packs vertices into an object file,
 * loads it, transforms it with the frame matrices of clock 0 and reads the records back. The other
 * tests cover a count of zero and call the axis projection directly.
 */
#include <gtest/gtest.h>

#include "render3d/render_fixture.h"
#include "render3d/transform.h"

namespace {

using namespace render_test;

class TransformTest : public RenderTest {
protected:
    // Loads the vertices as object 0, transforms them with the spin-0 frame
    // matrices and returns the projected records.
    std::vector<ProjectedVertex> project(const std::vector<Vertex>& vertices) {
        // Only this coordinate is set; the rest of the camera is used as it stands.
        cameraPosition[2] = 1000;
        composeFrameMatrices(0);
        // The header stores counts minus 1, so a file needs at least one face even though none is
        // drawn here.
        const auto file = objectFile(vertices, {{0, 0, 0}});
        EXPECT_TRUE(loadObject(0, file.data()));
        transformObject(modelMatrix, normalMatrix, 0, 0, uint16_t(vertices.size()));
        std::vector<ProjectedVertex> out;
        for (size_t i = 0; i < vertices.size(); ++i)
            out.push_back(readRecord<ProjectedVertex>(projectedTable, uint16_t(8 * i)));
        return out;
    }
};

TEST_F(TransformTest, SpinZeroFrame) {
    struct Case {
        const char* what;
        Vertex in;
        int16_t depth, x, y;
        uint8_t row, column;
    };
    // Object 0's first vertex, worked through: depth -997 gives the divisor -997 + 256 = -741, and
    // 287 * 256 / -741 truncates to -99, so x = 160 - 99 = 61.
    const Case cases[] = {
        {"origin", {0, 0, 0, 0, 0, 0}, -900, 160, 159, 64, 64},
        {"normal bytes (0, 0, 127)", {0, 0, 0, 0, 0, 127}, -900, 160, 159, 128, 64},
        {"normal bytes (127, 0, 0)", {0, 0, 0, 127, 0, 0}, -900, 160, 159, 64, 128},
        {"object 0's first vertex", {287, 98, 87, -42, 85, 85}, -997, 61, 121, 106, 42},
        {"object 1's first vertex", {-118, 0, 124, -42, 85, 85}, -902, 206, 109, 106, 42},
    };
    std::vector<Vertex> in;
    for (const Case& c : cases) in.push_back(c.in);
    const auto out = project(in);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(out[i].depth, c.depth) << c.what;
        EXPECT_EQ(out[i].x, c.x) << c.what;
        EXPECT_EQ(out[i].y, c.y) << c.what;
        EXPECT_EQ(out[i].row, c.row) << c.what;
        EXPECT_EQ(out[i].column, c.column) << c.what;
    }
}

TEST_F(TransformTest, CountZeroWritesNothing) {
    // The fill is a non-zero pattern, so that even a record of zeros would be noticed.
    std::memset(pc::seg(projectedTable), 0xA5, objectTableSize);
    composeFrameMatrices(0);
    transformObject(modelMatrix, normalMatrix, 0, 0, 0);
    for (int i = 0; i < objectTableSize; ++i) ASSERT_EQ(pc::seg(projectedTable)[i], 0xA5) << i;
}

TEST_F(TransformTest, ProjectionThatCannotDivide) {
    struct Case {
        int16_t value, divisor, offset, result;
    };
    // The offset decides only after the quotient: 127 * 256 = 32,512 fits, so adding 300 gives
    // 32,812, which wraps to -32,724, whereas 128 * 256 = 32,768 does not fit and ends at the
    // edge.
    for (const Case& c : {
             Case{100, -1000, 160, 135},       // (25,600 / -1,000) truncated: -25, mirrored
             Case{-100, -1000, 160, 185},
             Case{10, 0, 160, 32767},          // zero divisor: the edge on the value's side
             Case{-10, 0, 160, -32768},
             Case{0, 0, 100, 100},
             Case{32000, 1, 160, 32767},       // quotient beyond 16 bits: saturated, not wrapped
             Case{-32000, 1, 100, -32768},
             Case{127, 1, 160, 32672},
             Case{127, 1, 300, -32724},        // the quotient fits: the offset wraps as it did
             Case{128, 1, 160, 32767},         // 32,768 does not fit: saturated
         })
        EXPECT_EQ(projectAxis(c.value, c.divisor, c.offset), c.result)
            << c.value << " * 256 / " << c.divisor << " + " << c.offset;
}

} // namespace
