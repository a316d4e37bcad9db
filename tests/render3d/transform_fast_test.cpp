// The eight-at-a-time transform against the one-at-a-time reference: the
// same bytes for every frame's matrices, for vertices at the edges of the
// projection's rules, and wherever the tables lie in their segments. And
// the matrices by their non-zero terms against the full products.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "render3d/render_fixture.h"
#include "render3d/transform.h"

namespace {

using namespace render_test;

// 256 stands for 1.0. The other entries are not written, so this relies on a new Matrix4 being all
// zero.
Matrix4 identity() {
    Matrix4 m;
    for (int i = 0; i < 4; ++i) m.m[i][i] = 256;
    return m;
}

// The camera is shared state that later tests take as they find it.
class CameraKeepingTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        std::copy(std::begin(cameraPosition), std::end(cameraPosition), savedPosition_);
        std::copy(std::begin(cameraAngles), std::end(cameraAngles), savedAngles_);
    }
    // Runs even when an ASSERT has ended the test body early, so a failing test does not pass its
    // camera on either.
    void TearDown() override {
        std::copy(std::begin(savedPosition_), std::end(savedPosition_), cameraPosition);
        std::copy(std::begin(savedAngles_), std::end(savedAngles_), cameraAngles);
    }

private:
    int16_t savedPosition_[3] = {};
    uint16_t savedAngles_[3] = {};
};

class TransformFastTest : public CameraKeepingTest {
protected:
    // The projected segment's bytes after each path, from the same memory.
    struct BothPaths {
        std::vector<uint8_t> fast, reference;
    };
    // Both paths must start from identical memory, so the two segments are saved once and put back
    // before each path. The order of the two copies does not matter: where the segments share
    // bytes, both snapshots hold the same values. The whole 64 KB is returned, not just the
    // records, so that a stray write shows too.
    static BothPaths run(const Matrix4& model, const Matrix4& normal, uint16_t vertices, uint16_t projected,
                         uint16_t count) {
        // Both segments as they were before each path: where they overlap,
        // the records written change the vertices.
        const std::vector<uint8_t> vertexBytes(pc::seg(vertexTable), pc::seg(vertexTable) + 65536);
        const std::vector<uint8_t> projectedBytes(pc::seg(projectedTable), pc::seg(projectedTable) + 65536);
        BothPaths out;
        for (bool reference : {false, true}) {
            std::memcpy(pc::seg(projectedTable), projectedBytes.data(), 65536);
            std::memcpy(pc::seg(vertexTable), vertexBytes.data(), 65536);
            useReferenceSpans = reference;
            transformObject(model, normal, vertices, projected, count);
            (reference ? out.reference : out.fast).assign(pc::seg(projectedTable), pc::seg(projectedTable) + 65536);
        }
        useReferenceSpans = false;
        return out;
    }
    // Vertices are packed at 9 bytes each, three words and three normal bytes, so vertex 2 starts
    // at offset 18.
    static void writeVertices(const std::vector<ObjectVertex>& vertices) {
        for (size_t i = 0; i < vertices.size(); ++i) writeRecord(vertexTable, uint16_t(9 * i), vertices[i]);
    }
    // The comma operators fix the order of the draws, so a given seed yields the same vertices
    // with any compiler.
    static ObjectVertex randomVertex(std::mt19937& rng) {
        ObjectVertex v;
        v.x = int16_t(rng()), v.y = int16_t(rng()), v.z = int16_t(rng());
        for (int8_t& n : v.normal) n = int8_t(rng());
        return v;
    }
};

// Names the first differing byte: index 19 is reported as record 2, byte 3, counted from the start
// of the segment and not from the case's first record. ASSERT leaves only this function, so the
// caller goes on to its next case.
void expectSameRecords(const std::vector<uint8_t>& fast, const std::vector<uint8_t>& reference, const char* what) {
    for (size_t i = 0; i < reference.size(); ++i)
        ASSERT_EQ(fast[i], reference[i]) << what << ": record " << i / 8 << ", byte " << i % 8;
}

TEST_F(TransformFastTest, EveryFrameGivesTheSameRecords) {
    ASSERT_TRUE(loadObject(0, objectFile0()));
    ASSERT_TRUE(loadObject(1, objectFile1()));
    cameraPosition[0] = cameraPosition[1] = 0;
    cameraPosition[2] = 1000;
    cameraAngles[0] = cameraAngles[1] = cameraAngles[2] = 0;
    for (int clock = 0; clock < 1024; ++clock) {
        composeFrameMatrices(uint16_t(clock));
        for (const ObjectDescriptor& d : objectDescriptors) {
            const BothPaths out = run(modelMatrix, normalMatrix, d.vertices, d.projected, d.vertexCount);
            ASSERT_EQ(out.fast, out.reference) << "clock " << clock << ", object at " << d.projected;
        }
    }
}

// Position through the identity, so X, Y, Z are the vertex's own and the
// divisor is z + 256. The normal matrix turns normal byte 2 into -2 times
// it for the row and passes byte 1 to the column, so that the halving meets
// negative sums.
TEST_F(TransformFastTest, ProjectionEdges) {
    struct Case {
        const char* what;
        ObjectVertex in;
        int16_t x, y;
        uint8_t row, column;
    };
    // Axes are value * 256 / divisor, truncated, plus 160 for x or 100 for y. A quotient that fits
    // 16 bits lets the sum wrap: 32767 + 160 becomes -32609. For one that does not fit, the sum is
    // clamped: -1025 * 256 / 8 = -32800, and adding 160 gives -32640, which is in range and stays.
    // The divisor wraps as well: 32767 + 256 becomes -32513. In the last case 32639 * 256 is one
    // less than 255 * 32767, so the quotient must come out as 254, not 255.
    const Case cases[] = {
        {"zero divisor, a point on either side", {5, -7, -256, {0, 0, 0}}, 32767, -32768, 64, 64},
        {"zero divisor at the origin", {0, 0, -256, {0, 0, 0}}, 160, 100, 64, 64},
        {"divisor 1, quotients that just fit", {127, -128, -255, {0, 127, 65}}, 32672, -32668, 0, 128},
        {"divisor 1, quotients just beyond", {128, -129, -255, {0, -128, 66}}, 32767, -32768, 255, 0},
        {"beyond 16 bits, back inside with the offset", {-1025, -1025, -248, {0, 0, 127}}, -32640, -32700, 194, 64},
        {"divisor -1", {200, -200, -257, {0, 0, -128}}, -32768, 32767, 192, 64},
        {"quotient fits, the offset wraps", {32767, 32700, 0, {0, 0, 0}}, -32609, -32736, 64, 64},
        {"divisor wrapped round to -32513", {32767, -32768, 32767, {0, 0, 0}}, -97, 358, 64, 64},
        {"largest dividends, divisor 1", {-32768, 32767, -255, {0, 0, 0}}, -32768, 32767, 64, 64},
        {"divisor 32767", {-32768, 32767, 32511, {0, 0, 0}}, -96, 356, 64, 64},
        {"divisor -32768", {-32768, 32767, 32512, {0, 0, 0}}, 416, -155, 64, 64},
        {"quotients 1 / 32767 short of 255", {32639, -32639, 32511, {0, 0, 0}}, 414, -154, 64, 64},
    };
    std::vector<ObjectVertex> in;
    for (const Case& c : cases) in.push_back(c.in);
    writeVertices(in);
    // Normal bytes 65 and 66 sit on either side of the wrap: they turn into -130 and -132, which
    // must give rows 0 and 255. Zero bytes give 64, the middle.
    Matrix4 normal;
    normal.m[0][0] = -512;
    normal.m[1][1] = 256;
    const BothPaths out = run(identity(), normal, 0, 0, uint16_t(in.size()));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each path is held against the written numbers, not just against the other, so an error
        // common to both would show.
        for (const auto* bytes : {&out.fast, &out.reference}) {
            ProjectedVertex p;
            std::memcpy(&p, bytes->data() + 8 * i, sizeof p);
            const char* path = bytes == &out.fast ? "fast" : "reference";
            EXPECT_EQ(p.x, cases[i].x) << cases[i].what << ", " << path;
            EXPECT_EQ(p.y, cases[i].y) << cases[i].what << ", " << path;
            EXPECT_EQ(p.depth, cases[i].in.z) << cases[i].what << ", " << path;
            EXPECT_EQ(p.row, cases[i].row) << cases[i].what << ", " << path;
            EXPECT_EQ(p.column, cases[i].column) << cases[i].what << ", " << path;
        }
    }
}

// Entries anywhere in 32 bits (the transform keeps their low words) and
// vertices anywhere in 16: every product and sum wraps somewhere.
TEST_F(TransformFastTest, WrappingMatricesAndVertices) {
    std::mt19937 rng(1994);
    // The first four vertices are the corners of the 16-bit range; random ones fill up to 500,
    // which is 4,500 bytes of vertices and 4,000 of records.
    std::vector<ObjectVertex> in;
    for (int16_t a : {int16_t(-32768), int16_t(32767)})
        for (int16_t b : {int16_t(-32768), int16_t(32767)}) in.push_back({a, b, a, {-128, 127, -128}});
    while (in.size() < 500) in.push_back(randomVertex(rng));
    writeVertices(in);

    // The low words alternate between 32767 and -32768 like a chessboard. The high words 0x1234
    // and 0x8000 must leave no trace in the records.
    Matrix4 extreme;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) extreme.m[r][c] = (r + c) % 2 ? int32_t(0x12347FFF) : int32_t(0x80008000);
    std::vector<std::pair<Matrix4, Matrix4>> matrices = {{identity(), identity()}, {extreme, extreme}};
    for (int i = 0; i < 64; ++i) {
        Matrix4 model, normal;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                model.m[r][c] = int32_t(rng());
                normal.m[r][c] = int32_t(rng());
            }
        // Every tenth with a translation near -256 * 256, so that divisors
        // near zero turn up.
        if (i % 10 == 0) model.m[2][3] = -65536 + int32_t(rng() % 512);
        matrices.push_back({model, normal});
    }
    // In a failure message 0 is the identity pair, 1 the extreme pair, and i + 2 the random pair
    // from round i.
    for (size_t i = 0; i < matrices.size(); ++i) {
        const BothPaths out = run(matrices[i].first, matrices[i].second, 0, 0, uint16_t(in.size()));
        ASSERT_EQ(out.fast, out.reference) << "matrices " << i;
    }
}

// Any count, any place in the segments, tables that wrap round them or
// overlap: the same bytes everywhere in the projected segment, so the fast
// path writes nothing the reference does not.
TEST_F(TransformFastTest, CountsAndPlacesInTheSegments) {
    struct Case {
        const char* what;
        uint16_t vertexSegment, projectedSegment, vertices, projected, count;
    };
    // Counts on both sides of 8 and 16 try full groups with and without vertices left over. In
    // "records over vertices still to read", record 0 fills bytes 16 to 23, which belong to
    // vertices 1 and 2; the reference then reads those changed bytes, and a group of eight loaded
    // beforehand would not. The next two cases only touch: 40 records take 320 bytes and 40
    // vertices 360, so nothing is overwritten.
    const Case cases[] = {
        {"none", 0x5000, 0x7000, 0, 0, 0},
        {"one", 0x5000, 0x7000, 0, 0, 1},
        {"seven", 0x5000, 0x7000, 9, 8, 7},
        {"eight", 0x5000, 0x7000, 0, 0, 8},
        {"nine", 0x5000, 0x7000, 1, 3, 9},
        {"fifteen", 0x5000, 0x7000, 100, 200, 15},
        {"sixteen", 0x5000, 0x7000, 0, 0, 16},
        {"seventeen", 0x5000, 0x7000, 0, 0, 17},
        {"an object's 58", 0x5000, 0x7000, 522, 464, 58},
        {"last vertex at the segment's end", 0x5000, 0x7000, 65536 - 9 * 20, 0, 20},
        {"vertices wrap round", 0x5000, 0x7000, 65536 - 9 * 10, 0, 20},
        {"last record at the segment's end", 0x5000, 0x7000, 0, 65536 - 8 * 20, 20},
        {"records wrap round", 0x5000, 0x7000, 0, 65536 - 8 * 10, 20},
        {"records over vertices still to read", 0x5000, 0x5000, 0, 16, 40},
        {"records just before the vertices", 0x5000, 0x5000, 320, 0, 40},
        {"records just after the vertices", 0x5000, 0x5000, 0, 360, 40},
        {"the last segment", 0xF000, 0xFFFF, 65000, 65000, 20},
    };
    std::mt19937 rng(7);
    Matrix4 model, normal;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Entries run from -512 to 511, that is from -2.0 to just under 2.0.
            model.m[r][c] = int32_t(rng() % 1024) - 512;
            normal.m[r][c] = int32_t(rng() % 1024) - 512;
        }
    for (const Case& c : cases) {
        // These globals are not put back here, because SetUp places the blocks anew for the next
        // test.
        vertexTable = c.vertexSegment;
        projectedTable = c.projectedSegment;
        // Noise over the whole segment supplies the vertices wherever a case puts them, and makes
        // it likely that a misplaced write changes a byte.
        for (uint32_t i = 0; i < 65536; ++i) pc::seg(vertexTable)[i] = uint8_t(rng());
        if (projectedTable != vertexTable)
            for (uint32_t i = 0; i < 65536; ++i) pc::seg(projectedTable)[i] = uint8_t(rng());
        const BothPaths out = run(model, normal, c.vertices, c.projected, c.count);
        expectSameRecords(out.fast, out.reference, c.what);
    }
}

using MatrixPair = std::pair<Matrix4, Matrix4>;

void expectSameMatrices(const MatrixPair& fast, const MatrixPair& full, const std::string& what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(fast.first.m[r][c], full.first.m[r][c]) << what << ": model row " << r << ", column " << c;
            ASSERT_EQ(fast.second.m[r][c], full.second.m[r][c]) << what << ": normal row " << r << ", column " << c;
        }
}

class MatricesFastTest : public CameraKeepingTest {
protected:
    // Calls the step once per form, the fast one first, and returns that result while the full one
    // goes out through the parameter. The step must build its result from the same inputs on both
    // calls, since nothing is restored in between. The flag ends as false, so later code gets the
    // fast form.
    template <typename Step>
    static MatrixPair withBothForms(Step step, MatrixPair& full) {
        MatrixPair fast;
        for (bool reference : {false, true}) {
            useReferenceSpans = reference;
            step(reference ? full : fast);
        }
        useReferenceSpans = false;
        return fast;
    }
};

TEST_F(MatricesFastTest, EveryFrameForAnyCamera) {
    struct Camera {
        int16_t position[3];
        uint16_t angles[3];
    };
    const Camera cameras[] = {
        {{0, 0, 1000}, {0, 0, 0}},
        {{1234, -4321, 77}, {300, 0, 700}},
        {{-32768, 32767, -32768}, {1, 512, 1023}},  // translations beyond 24 bits
        {{32767, 32767, 32767}, {1023, 1023, 1023}},
    };
    for (const Camera& camera : cameras)
        for (int clock = 0; clock < 1024; ++clock) {
            std::copy(std::begin(camera.position), std::end(camera.position), cameraPosition);
            std::copy(std::begin(camera.angles), std::end(camera.angles), cameraAngles);
            MatrixPair full;
            const MatrixPair fast = withBothForms(
                [&](MatrixPair& out) {
                    // Both forms write the same two globals, so the result is copied out before
                    // the next call overwrites it.
                    composeFrameMatrices(uint16_t(clock));
                    out = {modelMatrix, normalMatrix};
                },
                full);
            expectSameMatrices(fast, full, "camera at " + std::to_string(camera.position[0]) + ", clock " +
                                               std::to_string(clock));
        }
}

// Entries anywhere in 32 bits, so that unit terms and products wrap.
TEST_F(MatricesFastTest, WrappingEntries) {
    std::mt19937 rng(1995);
    // About one angle in four is exactly zero, so turns about some axes only are tried along with
    // full ones.
    auto angle = [&] { return rng() % 4 == 0 ? int16_t(0) : int16_t(rng()); };
    for (int i = 0; i < 200; ++i) {
        MatrixPair start;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                start.first.m[r][c] = int32_t(rng());
                start.second.m[r][c] = int32_t(rng());
            }
        const int16_t ax = angle(), ay = angle(), az = angle();
        const int32_t tx = int32_t(rng()), ty = int32_t(rng()), tz = int32_t(rng());
        MatrixPair full;
        const MatrixPair fast = withBothForms(
            [&](MatrixPair& out) {
                // The rotation and the move work in place, so each form needs its own fresh copy
                // of the start matrices.
                out = start;
                rotateMatrices(out.first, out.second, ax, ay, az);
                // Only the model matrix is moved; the normal matrix is compared as the rotation
                // left it.
                translateMatrix(out.first, tx, ty, tz);
            },
            full);
        expectSameMatrices(fast, full, "rotated and moved, case " + std::to_string(i));
        MatrixPair fullInit;
        // No start matrices are copied in here: both results begin as default ones. The last
        // argument is 256 in odd cases and 384 in even ones.
        const MatrixPair fastInit = withBothForms(
            [&](MatrixPair& out) { initMatrices(out.first, out.second, ax, ay, az, i % 2 ? 256 : 384); }, fullInit);
        expectSameMatrices(fastInit, fullInit, "set up, case " + std::to_string(i));
    }
}

} // namespace
