#include "render3d/rasterizer.h"

#include <cstring>

#include "platform/memory.h"
#include "render3d/fixed_point.h"
#include "render3d/render_state.h"

SpanState spanState;
bool useReferenceSpans;

void loadTextureFrom(const uint8_t* image) {
    uint8_t* bank = pc::seg(textureBank);
    std::memset(bank, 0, 65536);
    for (int r = 0; r < 128; ++r) std::memcpy(bank + 256 * r, image + 4 + 128 * r, 128);
}

void drawSpanReference(uint16_t at, int16_t count, uint16_t column, uint16_t row, uint16_t dc, uint16_t dr) {
    uint8_t* screen = pc::seg(workBuffer);
    const uint8_t* bank = pc::seg(textureBank);
    for (int16_t i = 0; i < count; ++i) {
        screen[at + i] = bank[(row & 0xFF00) | (column >> 8)];
        column = uint16_t(column + dc);
        row = uint16_t(row + dr);
    }
}

namespace {

// Span inner loop. Both texture coordinates are 8.8 and wrap modulo 2^16;
// they travel packed in one 64-bit register:
//
//   bits 63........48  47...16   15........0
//        column 8.8    (carries) row 8.8
//
// so one addition of the packed steps advances both. A carry out of the
// row lands in bits 16..47 and, within a span of at most 320 pixels, never
// reaches the column; the column's own carry leaves the register, which is
// its wrap. The texel address is the row's integer part as high byte and
// the column's as low byte (bits 15..8 and 63..56: a mask and one shift),
// which is why textureBank rows are 256 bytes apart.
//
// One byte store a pixel: a quarter of the spans are a single pixel and
// three in four at most eight, and wider stores, tried, cost more in the
// set-up of their groups than they saved. The index runs from -count up
// to 0, so its increment is also the loop's test.
constexpr uint64_t packTexture(uint16_t column, uint16_t row) { return uint64_t(column) << 48 | row; }
inline uint32_t texel(const uint8_t* bank, uint64_t uv) {
    return bank[(uint32_t(uv) & 0xFF00) | uint32_t(uv >> 56)];
}
inline void spanPixels(uint8_t* out, const uint8_t* bank, int count, uint64_t uv, uint64_t step) {
    uint8_t* const end = out + count;
    for (intptr_t i = -intptr_t(count); i != 0; ++i, uv += step) end[i] = uint8_t(texel(bank, uv));
}

// Divisions by a small positive w through a reciprocal: with
// m = floor(2^k / w) + 1, floor(n m / 2^k) is floor(n / w) for n >= 0
// while |n| w < 2^k, and one below the quotient truncated toward zero for
// n < 0, where one more gives it. The set-up's heights and the spans'
// widths stay below 1024; larger divisors, and 0 or negative ones, divide.
constexpr int32_t reciprocalLimit = 1024;
struct Reciprocals {
    int64_t m32[reciprocalLimit] = {};  // k = 32: |n| up to 2^16
    int64_t m47[reciprocalLimit] = {};  // k = 47: |n| up to 2^31
    Reciprocals() {
        for (int64_t w = 1; w < reciprocalLimit; ++w) {
            m32[w] = (int64_t(1) << 32) / w + 1;
            m47[w] = (int64_t(1) << 47) / w + 1;
        }
    }
};
const Reciprocals reciprocals;

bool hasReciprocal(int32_t w) { return uint32_t(w - 1) < uint32_t(reciprocalLimit - 1); }
// n / w truncated, |n| <= 2^16; C++20's >> of a negative value is the floor.
int32_t divideByReciprocal32(int32_t n, int32_t w) {
    return int32_t(((int64_t(n) * reciprocals.m32[w]) >> 32) + (n < 0));
}

// The triangle set-up's two divisions (see fixed_point.h), the same
// quotients by multiplication where the divisor allows.
int32_t setUpDiv16(int32_t a, int32_t b, bool reference) {
    if (reference || !hasReciprocal(b)) return fixedDiv16(a, b);
    // n = (a as int16) * 2^16, and (n m47) >> 47 is (a m47) >> 31, which
    // stays within 64 bits: |a| m47 <= 2^15 (2^47 + 1).
    const int64_t n = int16_t(uint16_t(a));
    return int32_t(((n * reciprocals.m47[b]) >> 31) + (n < 0));
}
int16_t setUpDiv7(int16_t a, int16_t b, bool reference) {
    if (reference || !hasReciprocal(b)) return fixedDiv7(a, b);
    // The same dividend and the same saturation as fixedDiv7's.
    const uint32_t high = a < 0 ? 0xFFFF0000u : 0u;
    const int32_t q = divideByReciprocal32(int32_t(high | uint16_t(uint32_t(uint16_t(a)) << 7)), b);
    return int16_t(q > 32767 ? 32767 : q < -32768 ? -32768 : q);
}

// Span gradients divide by the unclipped width on every row.
int16_t spanGradient(int16_t difference, int16_t w, bool reference) {
    // In 32 bits: a 16-bit divide would fault on -32768 / -1; the quotient
    // is then cut to 16 bits.
    if (reference || !hasReciprocal(w)) return int16_t(int32_t(difference) / w);
    return int16_t(divideByReciprocal32(difference, w));
}

} // namespace

void drawSpan(uint16_t at, int16_t count, uint16_t column, uint16_t row, uint16_t dc, uint16_t dr) {
    if (count <= 0) return;
    spanPixels(pc::seg(workBuffer) + at, pc::seg(textureBank), count, packTexture(column, row), packTexture(dc, dr));
}

int16_t spanGradientForTest(int16_t difference, int16_t w) { return spanGradient(difference, w, useReferenceSpans); }

namespace {
// drawTriangleSpans on a given state: the triangle keeps its own on the
// stack and hands it over to spanState once, when it is done.
inline void drawRows(SpanState& s, int32_t leftStep, int32_t rightStep, int16_t leftColumnStep,
                     int16_t rightColumnStep, int16_t leftRowStep, int16_t rightRowStep) {
    if (s.rows <= 0) return;
    // The state lives in locals for the call: pixel stores through a byte
    // pointer could alias it, and every row would reload it otherwise.
    const bool reference = useReferenceSpans;
    uint8_t* const screen = pc::seg(workBuffer);
    const uint8_t* const bank = pc::seg(textureBank);
    uint32_t rightX = uint32_t(uint16_t(s.rightX)) << 16;  // fraction starts at 0 in every call
    uint32_t leftX = uint32_t(s.leftX);
    // The edges' texture coordinates, 9.7, packed as the span's are:
    //
    //   bits 63........48  47...16   15........0
    //        column 9.7    (carries) row 9.7
    //
    // one addition a row for each edge; a call steps fewer than 2^15 rows,
    // so the row's carries never reach the column. Doubled and masked they
    // are the span's 8.8 start.
    constexpr uint64_t fields = packTexture(0xFFFF, 0xFFFF);
    uint64_t left = packTexture(uint16_t(s.leftColumn), uint16_t(s.leftRow));
    uint64_t right = packTexture(uint16_t(s.rightColumn), uint16_t(s.rightRow));
    const uint64_t leftTextureStep = packTexture(uint16_t(leftColumnStep), uint16_t(leftRowStep));
    const uint64_t rightTextureStep = packTexture(uint16_t(rightColumnStep), uint16_t(rightRowStep));
    int32_t rowOffset = s.rowOffset, skipRows = s.skipRows;
    auto nextRow = [&] {
        left += leftTextureStep;
        right += rightTextureStep;
        rowOffset += 320;
        leftX += uint32_t(leftStep);
        rightX += uint32_t(rightStep);
    };
    auto column = [](uint64_t v) { return uint16_t(v >> 48); };
    auto row = [](uint64_t v) { return uint16_t(v); };

    int16_t n = s.rows;
    for (; n > 0 && skipRows > 0; --n, --skipRows) nextRow();  // above row 0: stepped over
    for (; n > 0; --n, nextRow()) {
        const int16_t xl = int16_t(leftX >> 16);
        const int16_t xe = int16_t(uint16_t((rightX >> 16) + 1));
        // Cut to columns 0..319. A span left with pixels also has a
        // non-zero unclipped width, the gradients' divisor.
        const int32_t start = xl < 0 ? 0 : xl;
        const int32_t count = (xe > 320 ? 320 : xe) - start;
        if (count <= 0) continue;
        const int16_t w = int16_t(uint16_t(xe - xl));
        // Once per span, by the unclipped width.
        const int16_t dc = spanGradient(int16_t(uint16_t(column(right) - column(left))), w, reference);
        const int16_t dr = spanGradient(int16_t(uint16_t(row(right) - row(left))), w, reference);
        const uint16_t at = uint16_t(rowOffset + start);
        const uint16_t dc8 = uint16_t(uint16_t(dc) * 2u), dr8 = uint16_t(uint16_t(dr) * 2u);
        const uint64_t uv = (left << 1) & fields;
        if (reference)
            drawSpanReference(at, int16_t(count), column(uv), row(uv), dc8, dr8);
        else
            spanPixels(screen + at, bank, count, uv, packTexture(dc8, dr8));
    }
    s.leftColumn = int16_t(column(left));
    s.rightColumn = int16_t(column(right));
    s.leftRow = int16_t(row(left));
    s.rightRow = int16_t(row(right));
    s.rowOffset = rowOffset;
    s.skipRows = skipRows;
    s.leftX = int32_t(leftX);
    s.rightX = int16_t(rightX >> 16);
}
} // namespace

void drawTriangleSpans(int32_t leftStep, int32_t rightStep, int16_t leftColumnStep, int16_t rightColumnStep,
                       int16_t leftRowStep, int16_t rightRowStep) {
    drawRows(spanState, leftStep, rightStep, leftColumnStep, rightColumnStep, leftRowStep, rightRowStep);
}

namespace {
// Rows for one half: its height, or up to the last screen row when it ends below.
int16_t rowsFor(uint16_t height, int16_t startY, int16_t endY) {
    return endY >= 200 ? int16_t(200 - startY) : int16_t(height);
}
} // namespace

void drawTexturedTriangle(TriangleVertex a, TriangleVertex b, TriangleVertex c) {
    const TriangleVertex corners[3] = {a, b, c};
    drawTexturedTriangle(corners);
}

void drawTexturedTriangle(const TriangleVertex (&corners)[3]) {
    if (corners[0].x >= 320 && corners[1].x >= 320 && corners[2].x >= 320) return;
    if (corners[0].x < 0 && corners[1].x < 0 && corners[2].x < 0) return;
    // Three compare-and-swaps, strictly greater only, as the original did:
    // a stable sort by row, equal rows in the order given. The same order
    // comes from sorting y * 4 + index, which are all distinct, by minimum
    // and maximum, without a branch: how three corners come is anyone's guess.
    auto rank = [&](int i) { return int32_t(corners[i].y) * 4 + i; };
    const int32_t r0 = rank(0), r1 = rank(1), r2 = rank(2);
    // By the sign of the difference: GCC makes jumps of std::min and
    // std::max here. Ranks lie within +-2^17, so no difference overflows.
    auto lesser = [](int32_t p, int32_t q) { const int32_t d = p - q; return q + (d & (d >> 31)); };
    auto greater = [](int32_t p, int32_t q) { const int32_t d = p - q; return p - (d & (d >> 31)); };
    const int32_t first = lesser(lesser(r0, r1), r2), last = greater(greater(r0, r1), r2);
    const int32_t middle = r0 ^ r1 ^ r2 ^ first ^ last;
    const TriangleVertex *a = &corners[first & 3], *b = &corners[middle & 3], *c = &corners[last & 3];
    const TriangleVertex& T = *a;
    const TriangleVertex& M = *b;
    const TriangleVertex& B = *c;
    if (T.y >= 200 || T.y == B.y) return;

    const uint16_t hUpper = uint16_t(M.y - T.y), hLower = uint16_t(B.y - M.y);
    const uint16_t hAll = uint16_t(hUpper + hLower);
    // One edge's steps per row: x in 16.16, texture in 9.7. An edge of no
    // height is never stepped along, so its steps are not worked out.
    struct Edge {
        int32_t x = 0;
        int16_t column = 0, row = 0;
    };
    const bool reference = useReferenceSpans;
    auto edge = [reference](const TriangleVertex& from, const TriangleVertex& to, uint16_t height) {
        auto d = [](int16_t t, int16_t f) { return int16_t(uint16_t(t - f)); };
        return Edge{setUpDiv16(d(to.x, from.x), height, reference),
                    setUpDiv7(d(to.column, from.column), int16_t(height), reference),
                    setUpDiv7(d(to.row, from.row), int16_t(height), reference)};
    };
    // The middle corner's edge on the left or on the right of the long one,
    // chosen value by value (selects, not branches).
    SpanState s;
    auto draw = [&s](bool middleLeft, const Edge& middle, const Edge& other) {
        auto pick = [middleLeft](auto m, auto o) { return middleLeft ? m : o; };
        drawRows(s, pick(middle.x, other.x), pick(other.x, middle.x), pick(middle.column, other.column),
                          pick(other.column, middle.column), pick(middle.row, other.row), pick(other.row, middle.row));
    };
    const Edge longEdge = edge(T, B, hAll);

    s.rowOffset = int32_t(T.y) * 320;
    s.skipRows = T.y < 0 ? -int32_t(T.y) : 0;
    auto times128 = [](int16_t v) { return int16_t(uint16_t(uint16_t(v) << 7)); };

    if (hUpper == 0) {  // flat top: T and M start the two edges, the left one first
        const Edge lowerEdge = edge(M, B, hLower);
        const bool middleLeft = M.x < T.x;
        const TriangleVertex& L = middleLeft ? M : T;
        const TriangleVertex& R = middleLeft ? T : M;
        s.leftX = int32_t(uint32_t(uint16_t(L.x)) << 16);
        s.rightX = R.x;
        s.leftColumn = times128(L.column);
        s.leftRow = times128(L.row);
        s.rightColumn = times128(R.column);
        s.rightRow = times128(R.row);
        s.rows = rowsFor(hLower, M.y, B.y);
        draw(middleLeft, lowerEdge, longEdge);
        spanState = s;
        return;
    }

    const Edge upperEdge = edge(T, M, hUpper);
    s.leftX = int32_t(uint32_t(uint16_t(T.x)) << 16);
    s.rightX = T.x;
    s.leftColumn = s.rightColumn = times128(T.column);
    s.leftRow = s.rightRow = times128(T.row);
    s.rows = rowsFor(hUpper, T.y, M.y);
    // The middle corner's side, by the edges' slopes; the lower half goes on
    // from where the upper half's edges ended, not from M's exact values.
    const bool middleLeft = upperEdge.x < longEdge.x;
    draw(middleLeft, upperEdge, longEdge);
    if (hLower != 0) {
        s.rows = rowsFor(hLower, M.y, B.y);
        draw(middleLeft, edge(M, B, hLower), longEdge);
    }
    spanState = s;
}
