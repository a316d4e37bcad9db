#include <gtest/gtest.h>

#include <array>
#include <random>

#include "render3d/render_fixture.h"

namespace {

using namespace render_test;

constexpr uint8_t untouched = 0x80;

class RasterizerTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        std::memset(screen(), untouched, 65536);
        fillTexture(1);
    }
    static TriangleVertex at(int16_t x, int16_t y, int16_t column = 0, int16_t row = 0) {
        return {x, y, 0, column, row};
    }
    // One row through drawTriangleSpans: edges at integer x, texture in 9.7.
    static void oneSpan(int16_t y, int16_t leftX, int16_t rightX, int16_t leftColumn, int16_t rightColumn) {
        spanState = {};
        spanState.rowOffset = y * 320;
        spanState.leftX = int32_t(uint32_t(uint16_t(leftX)) << 16);
        spanState.rightX = rightX;
        spanState.leftColumn = leftColumn;
        spanState.rightColumn = rightColumn;
        spanState.rows = 1;
        drawTriangleSpans(0, 0, 0, 0, 0, 0);
    }
};

TEST_F(RasterizerTest, SampleTrianglesCoverage) {
    // Flat top: 11 pixels on row 10, one fewer each row down to 2 on row 19.
    drawTexturedTriangle(at(10, 10), at(20, 10), at(10, 20));
    EXPECT_EQ(countPixels(1), 65);
    for (int y = 10; y < 20; ++y) {
        EXPECT_EQ(countRow(y, 1), 21 - y) << "row " << y;
        for (int x = 10; x <= 20 - (y - 10); ++x) EXPECT_EQ(pixel(x, y), 1) << x << ", " << y;
    }
    EXPECT_EQ(countRow(20, 1), 0);

    std::memset(screen(), untouched, 64000);
    drawTexturedTriangle(at(50, 10), at(60, 30), at(40, 40));
    EXPECT_EQ(countPixels(1), 285);
    EXPECT_EQ(countRow(10, 1), 1);
    EXPECT_EQ(pixel(50, 10), 1) << "the top corner's own pixel";
    EXPECT_EQ(countRow(39, 1), 3);
    EXPECT_EQ(countRow(40, 1), 0) << "the bottom row is not drawn";
}

TEST_F(RasterizerTest, CornerOrderDoesNotChangeCoverage) {
    const TriangleVertex a = at(50, 10), b = at(60, 30), c = at(40, 40);
    std::vector<uint8_t> first;
    for (const auto& corners : {std::array{a, b, c}, std::array{c, a, b}, std::array{b, c, a}, std::array{a, c, b}}) {
        std::memset(screen(), untouched, 64000);
        drawTexturedTriangle(corners[0], corners[1], corners[2]);
        std::vector<uint8_t> image(screen(), screen() + 64000);
        if (first.empty()) first = image;
        EXPECT_EQ(image, first);
    }
}

TEST_F(RasterizerTest, DropsAndCuts) {
    drawTexturedTriangle(at(100, 150), at(140, 200), at(90, 260));
    for (int y = 0; y < 200; ++y) EXPECT_EQ(countRow(y, 1) > 0, y >= 150) << "row " << y;
    for (int i = 64000; i < 65536; ++i) ASSERT_EQ(screen()[i], untouched) << "past the screen at " << i;

    std::memset(screen(), untouched, 64000);
    drawTexturedTriangle(at(10, 120), at(50, 120), at(90, 120));     // zero height
    drawTexturedTriangle(at(320, 10), at(400, 50), at(330, 90));     // wholly right
    drawTexturedTriangle(at(-1, 10), at(-40, 50), at(-30, 90));      // wholly left
    drawTexturedTriangle(at(10, 200), at(50, 220), at(30, 250));     // wholly below
    drawTexturedTriangle(at(10, 30), at(50, 20), at(30, 10));        // all rows fine: drawn
    EXPECT_EQ(countPixels(1, 0, 10), 0);
    EXPECT_EQ(countPixels(1, 30, 200), 0);
    EXPECT_GT(countPixels(1, 10, 30), 0);
}

TEST_F(RasterizerTest, ClippedAtTheScreenSides) {
    // A big triangle over every side: only the screen is written.
    std::memset(screen(), untouched, 65536);
    drawTexturedTriangle(at(-3000, -2000), at(3000, -1500), at(160, 3000));
    EXPECT_EQ(countPixels(1), 64000);
    for (int i = 64000; i < 65536; ++i) ASSERT_EQ(screen()[i], untouched) << i;
}

TEST_F(RasterizerTest, Spans) {
    columnTexture();
    // From x = -5 to 9: columns 0..9, starting with the left edge's texel and
    // stepping as for 15 pixels: (150 x 128) / 15 = 1,280 per pixel in 9.7,
    // so pixel x shows column 10 x (x + 0), from column 0 at x = 0.
    oneSpan(50, -5, 9, 0, 150 * 128);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(pixel(x, 50), 10 * x) << x;
    EXPECT_EQ(pixel(10, 50), untouched);

    // Two pixels whose edge columns are 0 and 255: 127.5 columns per pixel.
    oneSpan(60, 100, 101, 0, 255 * 128);
    EXPECT_EQ(pixel(100, 60), 0);
    EXPECT_EQ(pixel(101, 60), 127);
    EXPECT_EQ(pixel(99, 60), untouched);
    EXPECT_EQ(pixel(102, 60), untouched);

    // Left edge two past the right edge: a negative count, nothing drawn.
    oneSpan(70, 50, 47, 0, 0);
    // Exactly one past: width 0.
    oneSpan(71, 50, 48, 0, 0);
    // Right end at 325: cut at 320.
    oneSpan(72, 315, 325, 0, 0);
    EXPECT_EQ(countRow(70, untouched), 320);
    EXPECT_EQ(countRow(71, untouched), 320);
    EXPECT_EQ(countRow(72, untouched), 315);
    EXPECT_EQ(pixel(0, 73), untouched) << "no spill onto the next row";
}

TEST_F(RasterizerTest, SecondHalfGoesOnFromTheFirst) {
    // The lower half starts where the upper half's edges ended: with
    // the middle corner on the left the long edge keeps its 16.16 position.
    drawTexturedTriangle(at(100, 10), at(60, 23), at(130, 47));
    for (int y = 10; y < 47; ++y) EXPECT_GT(countRow(y, 1), 0) << y;
    // The spans are contiguous: no crack between the halves.
    for (int y = 10; y < 47; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < 320; ++x)
            if (pixel(x, y) == 1) {
                if (first < 0) first = x;
                last = x;
            }
        EXPECT_EQ(last - first + 1, countRow(y, 1)) << y;
    }
}

TEST(SpanGradient, MultiplyGivesTheTruncatedQuotient) {
    // Every difference a span can have, every width the fast path serves.
    useReferenceSpans = false;
    for (int w = 1; w < 1100; ++w)
        for (int n = -32768; n <= 32767; ++n)
            ASSERT_EQ(spanGradientForTest(int16_t(n), int16_t(w)), int16_t(n / w)) << n << " / " << w;
    EXPECT_EQ(spanGradientForTest(-32768, -1), -32768) << "no divide fault; cut to 16 bits";
    EXPECT_EQ(spanGradientForTest(100, -7), -14);
}

TEST_F(RasterizerTest, FastSpansMatchTheReference) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 65536; ++i) pc::seg(textureBank)[i] = uint8_t(rng());
    std::uniform_int_distribution<int> coord(-80, 400), tex(0, 255);
    for (int n = 0; n < 2000; ++n) {
        TriangleVertex v[3];
        for (TriangleVertex& c : v) c = at(int16_t(coord(rng)), int16_t(coord(rng) - 60), int16_t(tex(rng)), int16_t(tex(rng)));
        std::vector<uint8_t> images[2];
        for (bool reference : {false, true}) {
            std::memset(screen(), untouched, 65536);
            useReferenceSpans = reference;
            drawTexturedTriangle(v[0], v[1], v[2]);
            images[reference].assign(screen(), screen() + 65536);
        }
        ASSERT_EQ(images[0], images[1]) << "triangle " << n;
        for (int i = 64000; i < 65536; ++i) ASSERT_EQ(images[0][i], untouched) << "triangle " << n;
    }
    // Odd and even counts, wrapping coordinates.
    for (int16_t count = 1; count <= 9; ++count) {
        std::vector<uint8_t> images[2];
        for (bool reference : {false, true}) {
            std::memset(screen(), untouched, 64000);
            (reference ? drawSpanReference : drawSpan)(1000, count, 0xFF80, 0xFE40, 0x3456, 0xC321);
            images[reference].assign(screen(), screen() + 64000);
        }
        EXPECT_EQ(images[0], images[1]) << count;
    }
}

} // namespace
