#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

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

// The turn between two frames, from their normal matrices alone: for
// rotations A R(a) B and A R(b) B about one axis, M = first' * second is
// B' R(b - a) B, whose trace is 1 + 2 cos and whose skew part sin times root 2.
double turnBetween(const Matrix4& first, const Matrix4& second) {
    double m[3][3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r][c] += double(first.m[k][r]) * second.m[k][c] / 65536.0;
    double skew = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) skew += (m[r][c] - m[c][r]) * (m[r][c] - m[c][r]) / 4;
    return std::atan2(std::sqrt(skew / 2), (m[0][0] + m[1][1] + m[2][2] - 1) / 2);
}

// Each clock turns the objects three steps of 1024 to the turn, the steps
// counted in 10 bits: clock c is 3c - 3 steps on from clock 1, and the
// frames repeat every 1024 clocks, through the 16-bit clock's wrap too.
TEST_F(MatricesTest, SpinTurnsThreeStepsAClockInTenBits) {
    composeFrameMatrices(1);
    const Matrix4 reference = normalMatrix;
    const double step = 2 * 3.14159265358979 / 1024;
    struct Case {
        uint16_t clock;
        int steps;  // from clock 1, folded into one half turn
    } cases[] = {{2, 3}, {7, 18}, {40, 117}, {100, 297}, {171, 510}, {172, 511}, {200, 427}, {342, 1}, {65535, 6}};
    for (const Case& c : cases) {
        composeFrameMatrices(c.clock);
        // The fixed-point matrices are off by up to about one step.
        EXPECT_NEAR(turnBetween(reference, normalMatrix), c.steps * step, 1.5 * step) << "clock " << c.clock;
    }
    for (uint16_t clock : {0, 1, 341, 342, 999}) {
        composeFrameMatrices(clock);
        const Matrix4 model = modelMatrix, normal = normalMatrix;
        for (uint16_t later : {uint16_t(clock + 1024), uint16_t(clock + 63 * 1024)}) {
            composeFrameMatrices(later);
            for (int r = 0; r < 4; ++r) EXPECT_EQ(rowOf(modelMatrix, r), rowOf(model, r)) << clock << " and " << later;
            for (int r = 0; r < 3; ++r) EXPECT_EQ(row3Of(normalMatrix, r), row3Of(normal, r)) << clock << " and " << later;
        }
    }
    // 3 * 65535 cut to 16 bits is 65533: spin 1021, as at clock 1023.
    // Spin 0 skips the turn, which leaves the objects at the zero angle:
    // index 1023's (clock 341), not index 0's.
    for (auto [a, b] : {std::pair<uint16_t, uint16_t>{65535, 1023}, {341, 0}}) {
        composeFrameMatrices(a);
        const Matrix4 model = modelMatrix, normal = normalMatrix;
        composeFrameMatrices(b);
        for (int r = 0; r < 4; ++r) EXPECT_EQ(rowOf(modelMatrix, r), rowOf(model, r)) << a << " and " << b;
        for (int r = 0; r < 3; ++r) EXPECT_EQ(row3Of(normalMatrix, r), row3Of(normal, r)) << a << " and " << b;
    }
}

} // namespace
