/*
 * Loads objects into the shared vertex, face and projection tables and checks where their records
 * land. Object 1 begins where object 0 ends, so object 0 is loaded first and its counts decide the
 * offsets of the second. A refused load has to leave the tables unchanged and the room still
 * usable.
 */
#include <gtest/gtest.h>

#include <array>

#include "data/embedded.h"
#include "render3d/objects.h"
#include "render3d/render_fixture.h"

namespace {

using namespace render_test;

// An object of the given counts; face i uses corners (i, i+1, i+2) mod V,
// except that the first face is the one given.
std::vector<uint8_t> sizedObject(uint16_t vertexCount, uint16_t faceCount, Face first) {
    // The vertices are all alike, so the first face is what sets objects of equal counts apart.
    std::vector<Vertex> v(vertexCount, Vertex{1, 2, 3, 4, 5, 6});
    std::vector<Face> f;
    f.push_back(first);
    // The modulo keeps corners below vertexCount, so only the face passed in can name a missing
    // one. With more than one face, vertexCount must not be 0.
    for (uint16_t i = 1; i < faceCount; ++i)
        f.push_back({uint16_t(i % vertexCount), uint16_t((i + 1) % vertexCount), uint16_t((i + 2) % vertexCount)});
    return objectFile(v, f);
}

class ObjectsTest : public RenderTest {
protected:
    // Holds for any pair with 68 vertices and 124 faces, then 48 and 72, whose second object
    // starts with face (0, 3, 2). Object 1's offsets follow from object 0's counts: 68 x 8 = 544
    // projected, 68 x 9 = 612 for vertices and 124 x 7 = 868 for faces.
    void expectDescriptors() {
        const ObjectDescriptor& d0 = objectDescriptors[0];
        const ObjectDescriptor& d1 = objectDescriptors[1];
        EXPECT_EQ((std::array<uint16_t, 5>{d0.vertexCount, d0.faceCount, d0.projected, d0.vertices, d0.faces}),
                  (std::array<uint16_t, 5>{68, 124, 0, 0, 0}));
        EXPECT_EQ((std::array<uint16_t, 5>{d1.vertexCount, d1.faceCount, d1.projected, d1.vertices, d1.faces}),
                  (std::array<uint16_t, 5>{48, 72, 544, 612, 868}));
        // Object 1's first face (0, 3, 2) as projectedTable offsets.
        const ObjectFace f = readRecord<ObjectFace>(faceTable, d1.faces);
        // Corners are rebased on the object's own projected block: corner 3 becomes 544 + 3 x 8 =
        // 568.
        EXPECT_EQ((std::array<uint16_t, 3>{f.corner[0], f.corner[1], f.corner[2]}), (std::array<uint16_t, 3>{544, 568, 560}));
    }
};

TEST_F(ObjectsTest, TwoObjectsOfTheSceneSizes) {
    const auto first = sizedObject(68, 124, {5, 4, 3});
    const auto second = sizedObject(48, 72, {0, 3, 2});
    ASSERT_TRUE(loadObject(0, first.data()));
    ASSERT_TRUE(loadObject(1, second.data()));
    expectDescriptors();
    // Vertices are copied unchanged, right after object 0's.
    EXPECT_EQ(0, std::memcmp(pc::seg(vertexTable) + 612, second.data() + objectHeaderSize, 48 * 9));
}

TEST_F(ObjectsTest, EmbeddedObjects) {
    ASSERT_TRUE(loadObject(0, objectFile0()));
    ASSERT_TRUE(loadObject(1, objectFile1()));
    expectDescriptors();
    const ObjectVertex v0 = readRecord<ObjectVertex>(vertexTable, 0);
    const ObjectVertex v1 = readRecord<ObjectVertex>(vertexTable, 612);
    EXPECT_EQ((std::array<int, 6>{v0.x, v0.y, v0.z, v0.normal[0], v0.normal[1], v0.normal[2]}),
              (std::array<int, 6>{287, 98, 87, -42, 85, 85}));
    EXPECT_EQ((std::array<int, 6>{v1.x, v1.y, v1.z, v1.normal[0], v1.normal[1], v1.normal[2]}),
              (std::array<int, 6>{-118, 0, 124, -42, 85, 85}));
    const ObjectFace f0 = readRecord<ObjectFace>(faceTable, 0);
    // Object 0's block starts at 0, so these are corners 5, 4 and 3 times 8.
    EXPECT_EQ((std::array<uint16_t, 3>{f0.corner[0], f0.corner[1], f0.corner[2]}), (std::array<uint16_t, 3>{40, 32, 24}));
}

TEST_F(ObjectsTest, VertexFieldZeroIsOneVertex) {
    const auto file = objectFile({{7, 8, 9, 1, 2, 3}}, {{0, 0, 0}});
    ASSERT_TRUE(loadObject(0, file.data()));
    EXPECT_EQ(objectDescriptors[0].vertexCount, 1);
    EXPECT_EQ(objectDescriptors[0].faceCount, 1);
    // One vertex and one face move the second object on by a single record in each table: 8, 9 and
    // 7 bytes.
    ASSERT_TRUE(loadObject(1, file.data()));
    EXPECT_EQ(objectDescriptors[1].projected, 8);
    EXPECT_EQ(objectDescriptors[1].vertices, 9);
    EXPECT_EQ(objectDescriptors[1].faces, 7);
}

TEST_F(ObjectsTest, ObjectThatDoesNotFitLoadsNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint16_t index;
    };
    const Case cases[] = {
        {"too many vertices for what is left", sizedObject(500, 10, {0, 1, 2}), 1},  // 562 projected fit, 500 + 68 do not
        {"too many faces for what is left", sizedObject(10, 600, {0, 1, 2}), 1},
        {"a corner it does not have", sizedObject(10, 10, {0, 1, 10}), 1},
        {"no third object", sizedObject(3, 1, {0, 1, 2}), 2},
    };
    for (const Case& c : cases) {
        // The pass before ended with both objects loaded, so the fixture is set up again by hand.
        SetUp();
        const auto first = sizedObject(68, 124, {5, 4, 3});
        ASSERT_TRUE(loadObject(0, first.data()));
        // The snapshot is taken after object 0 is in, so it shows damage to that object as well as
        // stray writes in the free room.
        std::vector<uint8_t> before(pc::memory + 0x35000, pc::memory + 0x3B000 + objectTableSize);
        EXPECT_FALSE(loadObject(c.index, c.file.data())) << c.what;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), pc::memory + 0x35000)) << c.what << ": tables changed";
        EXPECT_EQ(objectDescriptors[1].vertexCount, 0) << c.what;
        // The room is still there for an object that fits.
        const auto second = sizedObject(48, 72, {0, 3, 2});
        // Loading a fitting object at the usual offsets shows that the refused one used up no
        // space.
        ASSERT_TRUE(loadObject(1, second.data())) << c.what;
        expectDescriptors();
    }
}

} // namespace
