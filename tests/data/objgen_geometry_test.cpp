// objgen's geometry on cases small enough to work out by hand: face
// normals of a cube, a degenerate triangle, winding and the cut of a cap.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "objgen/geometry.h"

namespace {

using objgen::Face;
using objgen::Point;
using objgen::Vector;
using objgen::Vertex;

// Feeds objgen's geometry functions small shapes whose results can be checked by hand. The tests
// follow the way a solid is made: orient an outline, reject crossings, cut the cap into triangles,
// confirm that the surface is closed and wound outwards, then sum and store the vertex normals.
// The cases share one sign rule: anticlockwise outlines have positive area, and outward faces give
// a positive volume. Vertices come from at(), which leaves the fourth member value-initialised.
Vertex at(long long x, long long y, long long z) { return {x, y, z, {}}; }

// The expected vectors follow (b - a) x (c - a). For the side face that is (0,2,0) x (0,0,2) =
// (4,0,0), twice the triangle's area of 2. Small whole numbers make exact comparison possible.
TEST(ObjgenGeometry, FaceNormalsOfACubeAndADegenerateTriangle) {
    const struct {
        const char* what;
        Vertex a, b, c;
        Vector normal;
    } cases[] = {
        {"in z = 0, anticlockwise seen from +z", at(0, 0, 0), at(1, 0, 0), at(0, 1, 0), {0, 0, 1}},
        {"same corners the other way round", at(0, 0, 0), at(0, 1, 0), at(1, 0, 0), {0, 0, -1}},
        {"front face y = 0, out of the cube", at(0, 0, 0), at(1, 0, 0), at(0, 0, 1), {0, -1, 0}},
        {"side face x = 2 of a cube of side 2", at(2, 0, 0), at(2, 2, 0), at(2, 0, 2), {4, 0, 0}},
        {"length is twice the area", at(0, 0, 0), at(2, 0, 0), at(0, 3, 0), {0, 0, 6}},
        {"corners on one line", at(0, 0, 0), at(1, 1, 1), at(2, 2, 2), {0, 0, 0}},
        {"two corners the same", at(5, 5, 5), at(5, 5, 5), at(1, 2, 3), {0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(objgen::faceNormal(c.a, c.b, c.c), c.normal) << c.what;
}

TEST(ObjgenGeometry, WindingOfOutlines) {
    // x right, z up: the unit square anticlockwise, then clockwise.
    const std::vector<Point> anticlockwise = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<Point> clockwise = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // Twice the signed area keeps whole coordinates whole: the unit square gives 2, and the
    // triangle with legs 4 and 3 gives 12.
    EXPECT_EQ(objgen::doubledArea(anticlockwise), 2);
    EXPECT_EQ(objgen::doubledArea(clockwise), -2);
    EXPECT_EQ(objgen::doubledArea({{0, 0}, {4, 0}, {0, 3}}), 12);

    // The sign tells which way the path turns at the second point: from (1,0) going up to (1,1) is
    // a left turn, 1 * 1 - 0 * 1 = 1.
    EXPECT_EQ(objgen::cross({0, 0}, {1, 0}, {1, 1}), 1) << "a left turn";
    EXPECT_EQ(objgen::cross({0, 0}, {1, 0}, {1, -1}), -1) << "a right turn";
    EXPECT_EQ(objgen::cross({0, 0}, {1, 0}, {2, 0}), 0) << "straight on";

    // Turned round, the first point stays first.
    std::vector<Point> turned = anticlockwise;
    // true asks for clockwise. The list is changed in place, so each call here works on the result
    // of the one before.
    objgen::orient(turned, true);
    EXPECT_EQ(turned, clockwise);
    objgen::orient(turned, true);
    EXPECT_EQ(turned, clockwise) << "already clockwise: left alone";
    objgen::orient(turned, false);
    EXPECT_EQ(turned, anticlockwise);
}

// Touching counts as meeting, so neighbouring sides of an outline, which share an end, would be
// reported too. For strictlyInside the boundary counts as outside.
TEST(ObjgenGeometry, SegmentsAndInsides) {
    EXPECT_TRUE(objgen::segmentsMeet({0, 0}, {2, 2}, {0, 2}, {2, 0})) << "an X";
    EXPECT_TRUE(objgen::segmentsMeet({0, 0}, {2, 0}, {2, 0}, {3, 5})) << "end to end";
    EXPECT_TRUE(objgen::segmentsMeet({0, 0}, {4, 0}, {2, 0}, {2, 3})) << "a T";
    EXPECT_FALSE(objgen::segmentsMeet({0, 0}, {2, 0}, {0, 1}, {2, 1})) << "parallel";
    EXPECT_FALSE(objgen::segmentsMeet({0, 0}, {1, 0}, {2, 0}, {3, 0})) << "on one line, apart";

    // This square runs clockwise, so the inside test is exercised on that winding.
    const std::vector<Point> square = {{0, 0}, {0, 4}, {4, 4}, {4, 0}};
    EXPECT_TRUE(objgen::strictlyInside({2, 2}, square));
    EXPECT_FALSE(objgen::strictlyInside({4, 2}, square)) << "on an edge";
    EXPECT_FALSE(objgen::strictlyInside({0, 0}, square)) << "on a corner";
    EXPECT_FALSE(objgen::strictlyInside({5, 2}, square));
}

TEST(ObjgenGeometry, ClipsTheEarAtTheHighestVertexFirst) {
    // Clockwise unit square 0 (0,0), 1 (0,1), 2 (1,1), 3 (1,0). The ear at
    // 3 goes first, as the triangle 0 3 2; then 0 2 1 is what is left.
    // Both run anticlockwise, so their normal points to -y.
    const std::vector<Point> flat = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    std::vector<objgen::RingPoint> ring;
    // A ring point carries its vertex index with it, so faces can still name the original vertices
    // once others have been cut from the ring.
    for (int i = 0; i < 4; ++i) ring.push_back({i, flat[static_cast<std::size_t>(i)]});
    std::vector<Face> faces;
    ASSERT_TRUE(objgen::clipEars(ring, faces));
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ((std::array{faces[0].a, faces[0].b, faces[0].c}), (std::array{0, 3, 2}));
    EXPECT_EQ((std::array{faces[1].a, faces[1].b, faces[1].c}), (std::array{0, 2, 1}));
    // Each half of the unit square has a doubled area of 1. The plus sign shows that both
    // triangles run anticlockwise although the ring was clockwise.
    for (const Face& f : faces) EXPECT_EQ(objgen::triangleDoubledArea(flat, f), 1);
}

TEST(ObjgenGeometry, ClosedSurfacesAndTheirVolume) {
    // A tetrahedron wound outwards: corners 0 (0,0,0), 1 (1,0,0), 2 (0,1,0), 3 (0,0,1).
    const std::vector<Vertex> corners = {at(0, 0, 0), at(1, 0, 0), at(0, 1, 0), at(0, 0, 1)};
    const std::vector<Face> outwards = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    EXPECT_TRUE(objgen::closedOneWay(outwards));
    double volume = 0;
    // The terms add up to six times the enclosed volume; this tetrahedron holds 1/6, hence 1.
    for (const Face& f : outwards) volume += objgen::volumeTerm(corners[f.a], corners[f.b], corners[f.c]);
    EXPECT_DOUBLE_EQ(volume, 1.0) << "six times 1/6";

    std::vector<Face> inwards;
    // Swapping the last two corners turns each face over, so the sum keeps its size and changes
    // sign.
    for (const Face& f : outwards) inwards.push_back({f.a, f.c, f.b});
    volume = 0;
    for (const Face& f : inwards) volume += objgen::volumeTerm(corners[f.a], corners[f.b], corners[f.c]);
    EXPECT_DOUBLE_EQ(volume, -1.0);

    std::vector<Face> open = outwards;
    // Removes the slanted face 1,2,3, which leaves the edges 2-1, 1-3 and 3-2 without a partner in
    // the other direction.
    open.pop_back();
    EXPECT_FALSE(objgen::closedOneWay(open)) << "a face missing";
    std::vector<Face> mixed = outwards;
    // The turned face runs along 1-3, 3-2 and 2-1, directions its neighbours already use, so the
    // surface has its three sides yet is not wound one way.
    mixed[3] = {1, 3, 2};
    EXPECT_FALSE(objgen::closedOneWay(mixed)) << "one face turned";
}

TEST(ObjgenGeometry, VertexNormalsSumUnitFaceNormals) {
    // The tetrahedron's corner 0 meets three faces with unit normals -x,
    // -y and -z, whatever their size; corner 3 meets -x, -y and the
    // slanted face (1,1,1)/sqrt(3).
    const std::vector<Vertex> corners = {at(0, 0, 0), at(2, 0, 0), at(0, 2, 0), at(0, 0, 2)};
    const std::vector<Face> faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    const std::optional<std::vector<Vector>> sums = objgen::normalSums(corners, faces);
    ASSERT_TRUE(sums.has_value());
    const double third = 1.0 / std::sqrt(3.0);
    EXPECT_EQ((*sums)[0], (Vector{-1, -1, -1}));
    // At corner 3, x and y come to 1/sqrt(3) - 1, about -0.42, and z to about 0.58. The square
    // root makes these inexact, hence the tolerance.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR((*sums)[3][static_cast<std::size_t>(k)], k == 2 ? third : third - 1, 1e-12);

    // A repeated corner gives a zero normal, which cannot be scaled to unit length, so no sums are
    // returned.
    const std::vector<Face> flat = {{0, 1, 1}};
    EXPECT_FALSE(objgen::normalSums(corners, flat).has_value()) << "a face with no area";
}

TEST(ObjgenGeometry, StoredNormalsAreScaledToAndSwappedAsTheFileWantsThem) {
    // Stored as x, z, -y at length 127; a flipped solid negates z and -y.
    const double r = 127.0 / std::sqrt(2.0);  // 89.8
    const struct {
        // Its length does not matter: (0,-1,0) and (0,-3,0) both store 0, 0, 127. For (1,0,1) each
        // component becomes 127 / sqrt(2) = 89.8 and rounds to 90.
        Vector sum;
        bool flip;
        std::array<std::int8_t, 3> stored;
    } cases[] = {
        {{0, -1, 0}, false, {0, 0, 127}},
        {{0, -3, 0}, false, {0, 0, 127}},
        {{0, -1, 0}, true, {0, 0, -127}},
        {{1, 0, 1}, false, {90, 90, 0}},
        {{1, 0, 1}, true, {90, -90, 0}},
        {{0, 2, -2}, false, {0, -90, -90}},
        {{-r, 0, 0}, false, {-127, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto stored = objgen::storedNormal(c.sum, c.flip);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, c.stored) << c.sum[0] << " " << c.sum[1] << " " << c.sum[2] << (c.flip ? " flipped" : "");
    }
    // A zero sum has no direction to scale, so the result is empty instead of three zero bytes.
    EXPECT_FALSE(objgen::storedNormal({0, 0, 0}, false).has_value()) << "normals that cancel out";
}

}  // namespace
