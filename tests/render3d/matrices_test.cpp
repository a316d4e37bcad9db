#include <gtest/gtest.h>

#include <array>

#include "render3d/fixed_point.h"
#include "render3d/matrices.h"
#include "backdrop/backdrop.h"
#include "pager/pager.h"
#include "render3d/render_state.h"
#include "shell/shell_state.h"

namespace {

using Row = std::array<int32_t, 4>;
using Row3 = std::array<int32_t, 3>;

Row rowOf(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]}; }
Row3 row3Of(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

Matrix4 identity() {
    Matrix4 m;
    for (int i = 0; i < 4; ++i) m.m[i][i] = 256;
    return m;
}

class MatricesTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildSineTables();
        cameraPosition[0] = 0;
        cameraPosition[1] = 0;
        cameraPosition[2] = 1000;
        cameraAngles[0] = cameraAngles[1] = cameraAngles[2] = 0;
    }
};

TEST_F(MatricesTest, InitWithNoAnglesIsTheOneStepTiltNotTheIdentity) {
    for (uint16_t scale : {256, 512}) {
        Matrix4 m, n;
        initMatrices(m, n, 0, 0, 0, scale);
        const int32_t k = scale / 256;
        EXPECT_EQ(rowOf(m, 0), (Row{256 * k, 2 * k, 0, 0})) << scale;
        EXPECT_EQ(rowOf(m, 1), (Row{-2 * k, 256 * k, 0, 0})) << scale;
        EXPECT_EQ(rowOf(m, 2), (Row{0, 0, 256 * k, 0})) << scale;
        EXPECT_EQ(rowOf(m, 3), (Row{0, 0, 0, 256})) << scale;
        // The normal matrix is never scaled.
        EXPECT_EQ(rowOf(n, 0), (Row{256, 2, 0, 0})) << scale;
        EXPECT_EQ(rowOf(n, 1), (Row{-2, 256, 0, 0})) << scale;
    }
}

TEST_F(MatricesTest, TranslateAndEmptyRotate) {
    Matrix4 m = identity(), n = identity();
    translateMatrix(m, 0, -100, 0);
    Matrix4 expected = identity();
    expected.m[1][3] = -25600;
    for (int r = 0; r < 4; ++r) EXPECT_EQ(rowOf(m, r), rowOf(expected, r)) << r;

    const Matrix4 before = m;
    rotateMatrices(m, n, 0, 0, 0);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(rowOf(m, r), rowOf(before, r)) << r;
        EXPECT_EQ(rowOf(n, r), rowOf(identity(), r)) << r;
    }
}

TEST_F(MatricesTest, ModelRotationsActInGivenOrderNormalsInReverse) {
    // x by a quarter turn, then y: on the model the x turn acts first.
    Matrix4 m = identity(), n = identity();
    rotateMatrices(m, n, 255, 255, 0);  // index 255 is a quarter turn (cos 0, sin -256)
    Matrix4 mx = identity(), nx = identity();
    rotateMatrices(mx, nx, 255, 0, 0);
    Matrix4 my = identity(), ny = identity();
    rotateMatrices(my, ny, 0, 255, 0);
    Matrix4 yThenX = my;  // Ry * Rx applied as pre-multiplication of Rx by Ry
    matrixPreMultiply(yThenX, mx);
    Matrix4 xThenY = mx;
    matrixPreMultiply(xThenY, my);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(rowOf(m, r), rowOf(xThenY, r)) << r;
        EXPECT_EQ(row3Of(n, r), row3Of(yThenX, r)) << r;
    }
}

TEST_F(MatricesTest, FrameMatrices) {
    struct Case {
        uint16_t clock;
        Row model[4];
        Row3 normal[3];
    };
    const Case cases[] = {
        {0,
         {{256, 2, 0, 0}, {0, -2, 256, -38200}, {2, -256, -2, -230400}, {0, 0, 0, 256}},
         {{256, -1, 2}, {-2, -2, 256}, {0, -256, -2}}},
        {1, {}, {{256, -1, -4}, {4, -2, 256}, {-1, -256, -2}}},
    };
    for (const Case& c : cases) {
        composeFrameMatrices(c.clock);
        if (c.clock == 0) {
            for (int r = 0; r < 4; ++r) EXPECT_EQ(rowOf(modelMatrix, r), c.model[r]) << "row " << r;
        }
        for (int r = 0; r < 3; ++r) EXPECT_EQ(row3Of(normalMatrix, r), c.normal[r]) << "clock " << c.clock << " row " << r;
    }
    composeFrameMatrices(1);  // spin 3
    EXPECT_EQ(rowOf(modelMatrix, 0), (Row{255, 8, 0, -600}));
    EXPECT_EQ(rowOf(modelMatrix, 2), (Row{8, -256, -2, -230400}));
}

TEST_F(MatricesTest, SpinIsThreeTimesTheClockMasked) {
    struct Case {
        uint16_t clock;
        int16_t spin;
    };
    for (const Case& c : {Case{342, 2}, Case{65535, 1021}, Case{341, 1023}}) {
        composeFrameMatrices(c.clock);
        Matrix4 m, n;
        initMatrices(m, n, 0, 0, 0, 256);
        translateMatrix(m, 0, -100, 0);
        rotateMatrices(m, n, 256, c.spin, 0);
        translateMatrix(m, 0, -150, 0);
        translateMatrix(m, 0, 0, -1000);
        for (int r = 0; r < 4; ++r) EXPECT_EQ(rowOf(modelMatrix, r), rowOf(m, r)) << c.clock << " row " << r;
        for (int r = 0; r < 3; ++r) EXPECT_EQ(row3Of(normalMatrix, r), row3Of(n, r)) << c.clock << " row " << r;
    }
}

} // namespace
