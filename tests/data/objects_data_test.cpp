// The built object files keep the layout the loader reads, the exact first
// records and bounds the scene relies on, outward winding for the culling,
// and vertex normals that follow the texture-mapping convention.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "data/embedded.h"

namespace {

// Decodes the two embedded object files and compares them with a table of expected values, then
// runs objgen as a child process on good and bad texts. readObject turns raw bytes into vertex and
// face lists, left empty when the counts do not fit the size, so the tests assert that they are
// filled before indexing them. solidsOf splits a file into connected bodies, and faceNormal gives
// the directions the winding and normal checks rest on. objects() and the expected table must keep
// the same order, because the loops index both by k.
struct Vertex {
    int x, y, z;
    int n0, n1, n2;
};

// Corners are zero-based indices into the vertex list of the same file, and their order carries
// the winding.
struct Face {
    int a, b, c, spare;
};

struct ObjectFile {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    // Holds the real count, one more than the word stored in the file, so it is at least 1 after a
    // read. It is set even when the size check fails and the lists stay empty.
    int vertexCount = 0;
    int faceCount = 0;
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
};

// Little-endian, low byte first: 1F 01 gives 0x1F | 0x100 = 287. The result is 0 to 65535, as
// counts and face corners need.
int word(const unsigned char* p) {
    return p[0] | p[1] << 8;
}

// Narrowing to 16 bits brings the sign back: 89 FF reads as 65417 through word() and becomes -119
// here.
int signedWord(const unsigned char* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(word(p)));
}

// The layout is 37 bytes of tag and header, two count words, 9 bytes a vertex and 7 bytes a face.
// The counts are read before size is compared, so data must hold at least 41 bytes.
ObjectFile readObject(const unsigned char* data, std::size_t size) {
    ObjectFile file;
    file.data = data;
    file.size = size;
    file.vertexCount = word(data + 37) + 1;
    file.faceCount = word(data + 39) + 1;
    // The records must fill the file exactly: for the letters 41 + 9 * 68 + 7 * 124 = 1521. On a
    // mismatch the lists stay empty, so no record is read beyond the data, and the tests notice
    // the empty list.
    if (41u + 9u * file.vertexCount + 7u * file.faceCount != size) return file;
    for (int i = 0; i < file.vertexCount; ++i) {
        const unsigned char* p = data + 41 + 9 * i;
        // Coordinates are signed words, but the normal is three signed bytes: D6 has to come out
        // as -42, not 214.
        file.vertices.push_back({signedWord(p), signedWord(p + 2), signedWord(p + 4), static_cast<std::int8_t>(p[6]),
                                 static_cast<std::int8_t>(p[7]), static_cast<std::int8_t>(p[8])});
    }
    for (int i = 0; i < file.faceCount; ++i) {
        // Faces start right behind the last vertex, so this offset depends on the vertex count as
        // well as on i.
        const unsigned char* p = data + 41 + 9 * file.vertexCount + 7 * i;
        file.faces.push_back({word(p), word(p + 2), word(p + 4), p[6]});
    }
    return file;
}

struct Expected {
    const char* name;
    std::size_t size;
    std::uint8_t headerByte5;
    int vertices;
    int faces;
    // One {smallest, largest} pair for x, y and z in turn, both ends included.
    std::array<std::array<int, 2>, 3> bounds;
    Vertex first;
    std::array<int, 3> firstFace;
    // The counts add up to the vertex total, 12 + 24 + 16 + 16 = 68 for the letters, so a vertex
    // that no face uses would show up here as an extra solid of one.
    std::vector<int> solidVertexCounts; // solids in order of their smallest x
    // How many solids have outward normals only under the second reading in
    // VertexNormalsPointOutOfTheirSolids.
    int flippedSolids;
};

const Expected expected[] = {
    {"letters", 1521, 0x02, 68, 124, {{{287, 356}, {98, 104}, {66, 88}}}, {287, 98, 87, -42, 85, 85}, {5, 4, 3},
     {12, 24, 16, 16}, 0},
    {"blocks", 977, 0x01, 48, 72, {{{-119, 361}, {0, 119}, {-57, 124}}}, {-118, 0, 124, -42, 85, 85}, {0, 3, 2},
     {8, 8, 8, 8, 8, 8}, 1},
};

// The second size is what the first file leaves of the total, 2498 - 1521 = 977, so the table's
// sizes also check where the split falls.
std::array<ObjectFile, 2> objects() {
    return {readObject(objectFile0(), objectFile0Size),
            readObject(objectFile1(), objectFiles_size - objectFile0Size)};
}

// The vertex sets of the separate solids: vertices joined through faces.
std::vector<std::vector<int>> solidsOf(const ObjectFile& file) {
    // A union-find forest: each vertex starts as its own root, and each face hangs the roots of
    // its second and third corners under the root of its first. Vertices join through shared
    // indices, not equal positions, so two solids that merely touch stay apart.
    std::vector<int> parent(static_cast<std::size_t>(file.vertexCount));
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int v) {
        while (parent[static_cast<std::size_t>(v)] != v) v = parent[static_cast<std::size_t>(v)];
        return v;
    };
    for (const Face& f : file.faces) {
        // Linking root to root keeps the forest free of loops, which root() needs in order to end.
        // If both corners already share a root, this stores the root in itself and changes
        // nothing.
        parent[static_cast<std::size_t>(root(f.b))] = root(f.a);
        parent[static_cast<std::size_t>(root(f.c))] = root(f.a);
    }
    std::map<int, std::vector<int>> groups;
    for (int v = 0; v < file.vertexCount; ++v) groups[root(v)].push_back(v);
    std::vector<std::vector<int>> solids;
    for (auto& [key, members] : groups) solids.push_back(members);
    auto minX = [&](const std::vector<int>& s) {
        // Above anything a signed 16-bit coordinate can hold, so the first vertex replaces it.
        int m = 1 << 20;
        for (int v : s) m = std::min(m, file.vertices[static_cast<std::size_t>(v)].x);
        return m;
    };
    // The groups come out of the map in order of root index, which depends on how the faces are
    // listed. Sorting by smallest x gives the fixed order the expected counts rely on; solids with
    // equal x keep their root order.
    std::stable_sort(solids.begin(), solids.end(),
                     [&](const auto& a, const auto& b) { return minX(a) < minX(b); });
    return solids;
}

// The cross product (b - a) x (c - a): its length is twice the triangle's area, and it points to
// the side from which a, b, c run anticlockwise. Swapping two corners negates it, and corners on
// one line give zero.
std::array<double, 3> faceNormal(const ObjectFile& file, const Face& f) {
    const Vertex& a = file.vertices[static_cast<std::size_t>(f.a)];
    const Vertex& b = file.vertices[static_cast<std::size_t>(f.b)];
    const Vertex& c = file.vertices[static_cast<std::size_t>(f.c)];
    double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    double wx = c.x - a.x, wy = c.y - a.y, wz = c.z - a.z;
    return {uy * wz - uz * wy, uz * wx - ux * wz, ux * wy - uy * wx};
}

TEST(ObjectData, FilesHaveTheirHeadersCountsAndSizes) {
    // An assertion rather than an expectation, because objects() derives the second file's size
    // from this total.
    ASSERT_EQ(objectFiles_size, 2498u);
    auto files = objects();
    for (std::size_t k = 0; k < 2; ++k) {
        const Expected& e = expected[k];
        const ObjectFile& file = files[k];
        SCOPED_TRACE(e.name);
        ASSERT_EQ(file.size, e.size);
        EXPECT_EQ(file.vertexCount, e.vertices);
        EXPECT_EQ(file.faceCount, e.faces);
        // readObject leaves the list empty when counts and size disagree, so this tells a wrong
        // layout from a wrong count.
        ASSERT_EQ(file.vertices.size(), static_cast<std::size_t>(e.vertices)) << "records do not fill the file";
        for (int i = 0; i < 13; ++i) EXPECT_TRUE(file.data[i] >= 0x20 && file.data[i] <= 0x7E) << "tag byte " << i;
        EXPECT_EQ(file.data[13], 0xB3);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data) + 14, 7), "3d file");
        // These 16 bytes sit at offsets 21 to 36, just before the counts at 37 and 39. The two
        // files differ here in one byte, at offset 26.
        const std::uint8_t header[16] = {0x40, 0x00, 0x7D, 0x00, 0x00, e.headerByte5, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x09, 0x1F, 0xB5, 0x0F, 0xCD};
        for (int i = 0; i < 16; ++i) EXPECT_EQ(file.data[21 + i], header[i]) << "header byte " << 21 + i;
    }
}

TEST(ObjectData, BoundsFirstRecordsAndCornersAreExact) {
    auto files = objects();
    for (std::size_t k = 0; k < 2; ++k) {
        const Expected& e = expected[k];
        const ObjectFile& file = files[k];
        SCOPED_TRACE(e.name);
        ASSERT_FALSE(file.vertices.empty());
        // Each axis starts inverted, with its minimum above and its maximum below the 16-bit
        // range, so the first vertex sets both ends.
        std::array<std::array<int, 2>, 3> bounds{{{1 << 20, -(1 << 20)}, {1 << 20, -(1 << 20)}, {1 << 20, -(1 << 20)}}};
        for (const Vertex& v : file.vertices) {
            const int c[3] = {v.x, v.y, v.z};
            for (int a = 0; a < 3; ++a) {
                bounds[a][0] = std::min(bounds[a][0], c[a]);
                bounds[a][1] = std::max(bounds[a][1], c[a]);
            }
        }
        EXPECT_EQ(bounds, e.bounds);
        const Vertex& v = file.vertices[0];
        // The outer parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        EXPECT_EQ((std::array<int, 6>{v.x, v.y, v.z, v.n0, v.n1, v.n2}),
                  (std::array<int, 6>{e.first.x, e.first.y, e.first.z, e.first.n0, e.first.n1, e.first.n2}));
        // faces[0] exists whenever the vertex list is filled, since readObject fills both lists or
        // neither and a count is at least 1.
        EXPECT_EQ((std::array<int, 3>{file.faces[0].a, file.faces[0].b, file.faces[0].c}), e.firstFace);
        for (std::size_t i = 0; i < file.faces.size(); ++i) {
            const Face& f = file.faces[i];
            EXPECT_EQ(f.spare, 1) << "face " << i;
            EXPECT_TRUE(f.a < file.vertexCount && f.b < file.vertexCount && f.c < file.vertexCount) << "face " << i;
        }
    }
}

// Closed surfaces wound one way round with positive volume face outwards,
// which is what lets the screen-winding test keep exactly the near faces.
TEST(ObjectData, SolidsAreClosedAndWoundOutwards) {
    auto files = objects();
    for (std::size_t k = 0; k < 2; ++k) {
        const Expected& e = expected[k];
        const ObjectFile& file = files[k];
        SCOPED_TRACE(e.name);
        ASSERT_FALSE(file.vertices.empty());
        auto solids = solidsOf(file);
        std::vector<int> counts;
        for (const auto& s : solids) counts.push_back(static_cast<int>(s.size()));
        ASSERT_EQ(counts, e.solidVertexCounts);

        // Counts directed edges. A face 0,3,2 enters 0-3, 3-2 and 2-0, so its neighbours must
        // supply 3-0, 2-3 and 0-2. A turned face repeats a direction, and a missing one leaves an
        // edge without its reverse.
        std::map<std::pair<int, int>, int> edges;
        for (const Face& f : file.faces) {
            ++edges[{f.a, f.b}];
            ++edges[{f.b, f.c}];
            ++edges[{f.c, f.a}];
        }
        for (const auto& [edge, count] : edges) {
            EXPECT_EQ(count, 1) << "edge " << edge.first << "-" << edge.second << " used twice the same way";
            EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << "edge " << edge.first << "-" << edge.second
                                                                  << " has no face on its other side";
        }

        for (std::size_t s = 0; s < solids.size(); ++s) {
            SCOPED_TRACE("solid " + std::to_string(s));
            std::vector<bool> member(file.vertices.size(), false);
            for (int v : solids[s]) member[static_cast<std::size_t>(v)] = true;
            // The mean of the solid's vertices serves as the reference point for the volume sum
            // and, for the boxes, for the outward test.
            double cx = 0, cy = 0, cz = 0;
            for (int v : solids[s]) {
                cx += file.vertices[static_cast<std::size_t>(v)].x;
                cy += file.vertices[static_cast<std::size_t>(v)].y;
                cz += file.vertices[static_cast<std::size_t>(v)].z;
            }
            cx /= double(solids[s].size()), cy /= double(solids[s].size()), cz /= double(solids[s].size());
            double volume = 0;
            int faces = 0;
            for (const Face& f : file.faces) {
                // Looking at one corner is enough, because solidsOf has put the three corners of a
                // face into the same solid.
                if (!member[static_cast<std::size_t>(f.a)]) continue;
                ++faces;
                const Vertex& a = file.vertices[static_cast<std::size_t>(f.a)];
                auto n = faceNormal(file, f);
                // Each term is six times the signed volume of the tetrahedron from the centre to
                // the face. A cube of side 2 gives 12 faces * distance 1 * normal length 4 = 48,
                // six times its volume of 8. Inward winding would make the sum negative.
                volume += (a.x - cx) * n[0] + (a.y - cy) * n[1] + (a.z - cz) * n[2];
                EXPECT_GT(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 0) << "flat face " << f.a << "," << f.b << "," << f.c;
                // Checked for the boxes alone: in a concave outline such as the L, a correctly
                // wound face can look towards the mean point, so the letters rely on the volume
                // sum.
                if (k == 1) {
                    // A box is convex: every face looks away from its centre.
                    const Vertex& b = file.vertices[static_cast<std::size_t>(f.b)];
                    const Vertex& c = file.vertices[static_cast<std::size_t>(f.c)];
                    double mx = (a.x + b.x + c.x) / 3.0 - cx, my = (a.y + b.y + c.y) / 3.0 - cy,
                           mz = (a.z + b.z + c.z) / 3.0 - cz;
                    EXPECT_GT(n[0] * mx + n[1] * my + n[2] * mz, 0) << "face " << f.a << "," << f.b << "," << f.c;
                }
            }
            EXPECT_GT(volume, 0);
            if (k == 0) {
                // A closed triangle surface without a hole has 2V - 4 faces, and one through hole
                // adds 4. Sorted by x, the letters give 20, 44, 28 and 32, which is the file's
                // 124. Index 3 is therefore tied to the sort order of solidsOf.
                EXPECT_EQ(faces, 2 * static_cast<int>(solids[s].size()) - (s == 3 ? 0 : 4)) << "the O has a hole";
                for (int v : solids[s]) EXPECT_TRUE(file.vertices[static_cast<std::size_t>(v)].y == 98 ||
                                                    file.vertices[static_cast<std::size_t>(v)].y == 104);
            } else {
                // Six sides of two triangles, which is also 2 * 8 - 4.
                EXPECT_EQ(faces, 12);
            }
        }
    }
}

// Normal bytes hold x, z and -y of a unit normal at length 127, so that
// read back as (n0, -n2, n1) every vertex normal of a solid lies on the
// outer side of every face at the vertex (the faces are wound outwards);
// the long bar stores -z and y instead, so its normals lie outside only
// when read as (n0, n2, -n1).
TEST(ObjectData, VertexNormalsPointOutOfTheirSolids) {
    auto files = objects();
    for (std::size_t k = 0; k < 2; ++k) {
        const Expected& e = expected[k];
        const ObjectFile& file = files[k];
        SCOPED_TRACE(e.name);
        ASSERT_FALSE(file.vertices.empty());
        auto solids = solidsOf(file);
        int flipped = 0;
        for (std::size_t s = 0; s < solids.size(); ++s) {
            int plain = 0, turned = 0;
            for (int v : solids[s]) {
                const Vertex& p = file.vertices[static_cast<std::size_t>(v)];
                // Undoes the stored order x, z, -y. The first letter vertex holds -42, 85, 85 and
                // reads back as (-42, -85, 85), pointing away from its corner at low x, low y and
                // high z.
                const std::array<double, 3> asStored{double(p.n0), double(-p.n2), double(p.n1)};
                const std::array<double, 3> asTurned{double(p.n0), double(p.n2), double(-p.n1)};
                auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
                    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
                };
                // A normal at right angles to an adjoining face counts as a failure too, since the
                // dot product must be above zero.
                auto pointsOut = [&](const std::array<double, 3>& n) {
                    for (const Face& f : file.faces)
                        if (f.a == v || f.b == v || f.c == v)
                            if (dot(n, faceNormal(file, f)) <= 0) return false;
                    return true;
                };
                plain += pointsOut(asStored);
                turned += pointsOut(asTurned);
                double stored = std::sqrt(double(p.n0 * p.n0 + p.n1 * p.n1 + p.n2 * p.n2));
                // Rounding three components moves each by at most 0.5, so the length shifts by
                // less than 0.87 and a tolerance of 1 is enough: -42, 85, 85 has length 127.3.
                EXPECT_NEAR(stored, 127.0, 1.0) << "vertex " << v;
            }
            const int all = static_cast<int>(solids[s].size());
            // One reading must suit the whole solid; a mixture of the two among its vertices
            // fails.
            EXPECT_TRUE(plain == all || turned == all)
                << "solid " << s << ": " << plain << " outward as stored, " << turned << " turned, of " << all;
            // A solid that passes under both readings is not counted as flipped.
            flipped += turned == all && plain != all;
        }
        EXPECT_EQ(flipped, e.flippedSolids);
    }
}

// The generator: bad descriptions are refused with file:line and leave the
// previous output alone; an outline may be written either way round.
class ObjectGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name keeps the tests of this fixture in separate directories, so their in.txt
        // and out.bin do not mix.
        dir_ = std::filesystem::temp_directory_path() /
               ("objgen_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Returns the status of std::system, which the tests compare with 0 alone, and fills messages
    // from the tool's error stream. out.bin is not cleared first, so a test can place earlier
    // content there and see whether it survives.
    int run(const std::string& text, std::string& messages) {
        write(dir_ / "in.txt", text);
        // Paths are quoted because the temporary or build directory may contain spaces.
        std::string command = std::string("\"") + INVITE_BINARY_DIR + "/objgen\" \"" + (dir_ / "in.txt").string() +
                              "\" \"" + (dir_ / "out.bin").string() + "\" 2> \"" + (dir_ / "err.txt").string() + "\"";
        int status = std::system(command.c_str());
        messages = read(dir_ / "err.txt");
        return status;
    }

    static void write(const std::filesystem::path& path, const std::string& text) {
        // Binary mode keeps newlines as they are. The unnamed stream closes at the end of this
        // statement, so the text is on file before objgen starts.
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that cannot be opened gives an empty string, so a missing out.bin fails the
    // comparisons with expected content.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::string source() { return read(std::string(INVITE_SOURCE_DIR) + "/src/data/objects.txt"); }

    std::filesystem::path dir_;
};

// Changes the first match only. An empty result means the wanted text was not found, which the
// caller asserts against; otherwise an unchanged text would pass unnoticed.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    if (at == std::string::npos) return "";
    return text.replace(at, from.size(), to);
}

TEST_F(ObjectGenerator, RefusesBadDescriptionsAtTheirLine) {
    const std::string head = "object \"A\"\nheader 40 00 7D 00 00 02 00 00 00 00 00 09 1F B5 0F CD\n";
    const std::string second = "object \"B\"\nheader 40 00 7D 00 00 01 00 00 00 00 00 09 1F B5 0F CD\nbox b 0,0,0 1,1,1\n";
    const struct {
        std::string text;
        std::string where;
        std::string reason;
    } cases[] = {
        {head + "shape Z y 0 5\n  outline 0,0 10,10 10,0 0,10\n" + second, ":3:", "crosses itself"},
        {head + "shape U y 0 5\n  outline 0,0 0,10 10,10 10,0\n  hole 20,2 22,2 22,4\n" + second, ":3:", "not inside"},
        {head + "shape I y 0 5\n  outline 0,0 0,5 0,10 10,10 10,0\n" + second, ":3:", "straight"},
        {head + "box flat 0,0,0 5,0,5\n" + second, ":3:", "below the second"},
        {head + "box far 0,0,0 40000,1,1\n" + second, ":3:", "-32768..32767"},
        {"object \"FOURTEEN CHARS\"\n", ":1:", "1 to 13 characters"},
        {"object \"A\"\nheader 40 00 7D\n", ":2:", "exactly 16 bytes"},
        {head + "sphere s 1\n", ":3:", "unknown word"},
        {head + "box b 0,0,0 1,1,1\n", ":3:", "exactly 2 objects"},
        {head + "box b 0,0,0 1,1,1\n" + second + "box c 0,0,0 1,1,1\n" +
             [] {
                 std::string many;
                 for (int i = 0; i < 60; ++i) many += "box m" + std::to_string(i) + " 0,0,0 1,1,1\n";
                 return many;
             }(),
         ":4:", "room for 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Placed anew for each case, so the comparison at the end shows that this failed run left
        // the file untouched.
        write(dir_ / "out.bin", "previous");
        std::string messages;
        EXPECT_NE(run(c.text, messages), 0);
        EXPECT_NE(messages.find("in.txt" + c.where), std::string::npos) << messages;
        EXPECT_NE(messages.find(c.reason), std::string::npos) << messages;
        EXPECT_EQ(read(dir_ / "out.bin"), "previous");
    }
}

TEST_F(ObjectGenerator, BuildsTheSameFilesFromAnOutlineWrittenTheOtherWayRound) {
    // The reversed outline keeps 287,87 as its first point. The result is compared byte for byte,
    // so the starting point must not change along with the direction.
    std::string text = replaced(source(), "outline 287,87  292,87  292,71  302,71  302,66  287,66",
                                "outline 287,87  287,66  302,66  302,71  292,71  292,87");
    ASSERT_FALSE(text.empty()) << "the L outline is not where this test expects it";
    std::string messages;
    ASSERT_EQ(run(text, messages), 0) << messages;
    std::string built = read(dir_ / "out.bin");
    // Passing the length keeps the zero bytes inside the data from ending the string. As the rest
    // of the source text is unchanged, this also shows that the embedded files match what objgen
    // makes of it.
    EXPECT_EQ(built, std::string(reinterpret_cast<const char*>(objectFiles), objectFiles_size));
}

} // namespace
