// A renderer on cleared memory: every block at a fixed free segment, so the
// tests need no heap. Helpers build object files and read pixels back.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/embedded.h"
#include "platform/memory.h"
#include "render3d/depth_sort.h"
#include "render3d/fixed_point.h"
#include "render3d/matrices.h"
#include "render3d/objects.h"
#include "render3d/rasterizer.h"
#include "backdrop/backdrop.h"
#include "pager/pager.h"
#include "render3d/render_state.h"
#include "shell/shell_state.h"
#include "support/fixed_blocks.h"

namespace render_test {

struct Vertex {
    int16_t x, y, z;
    int8_t n0, n1, n2;
};
struct Face {
    uint16_t a, b, c;
};

// An object file: 41-byte header with the two counts minus 1, then records.
inline std::vector<uint8_t> objectFile(const std::vector<Vertex>& vertices, const std::vector<Face>& faces) {
    std::vector<uint8_t> file(objectHeaderSize, 0);
    std::memcpy(file.data(), "test object  \xB3" "3d file", 21);
    auto word = [&](size_t at, uint16_t v) {
        file[at] = uint8_t(v);
        file[at + 1] = uint8_t(v >> 8);
    };
    word(37, uint16_t(vertices.size() - 1));
    word(39, uint16_t(faces.size() - 1));
    for (const Vertex& v : vertices) {
        for (int16_t c : {v.x, v.y, v.z}) {
            file.push_back(uint8_t(c));
            file.push_back(uint8_t(uint16_t(c) >> 8));
        }
        for (int8_t n : {v.n0, v.n1, v.n2}) file.push_back(uint8_t(n));
    }
    for (const Face& f : faces) {
        for (uint16_t c : {f.a, f.b, f.c}) {
            file.push_back(uint8_t(c));
            file.push_back(uint8_t(c >> 8));
        }
        file.push_back(1);
    }
    return file;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::placeRendererBlocks();
        for (ObjectDescriptor& d : objectDescriptors) d = {};
        spanState = {};
        useReferenceSpans = false;
    }
    static uint8_t* screen() { return pc::seg(workBuffer); }
    static uint8_t pixel(int x, int y) { return screen()[y * 320 + x]; }
    // Every texel the same, so a written pixel shows as that value.
    static void fillTexture(uint8_t value) { std::memset(pc::seg(textureBank), value, 65536); }
    // Texel (row, column) = column: a pixel shows the column it sampled.
    static void columnTexture() {
        for (int i = 0; i < 65536; ++i) pc::seg(textureBank)[i] = uint8_t(i);
    }
    static int countPixels(uint8_t value, int fromRow = 0, int toRow = 200) {
        int n = 0;
        for (int i = fromRow * 320; i < toRow * 320; ++i) n += screen()[i] == value;
        return n;
    }
    static int countRow(int y, uint8_t value) { return countPixels(value, y, y + 1); }
};

// The two embedded objects and the texture, the camera as at start-up.
class SceneFixture : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(loadObject(0, objectFile0()));
        ASSERT_TRUE(loadObject(1, objectFile1()));
        loadTexture();
        cameraPosition[0] = cameraPosition[1] = 0;
        cameraPosition[2] = 1000;
        cameraAngles[0] = cameraAngles[1] = cameraAngles[2] = 0;
    }
};

} // namespace render_test
