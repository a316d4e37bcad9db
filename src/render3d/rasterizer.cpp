#include "render3d/rasterizer.h"

#include <bit>
#include <cstring>
#include <utility>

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

// Span inner loop. Both texture coordinates are 8.8 and wrap modulo 2^16;
// they travel packed in one 64-bit register:
//
//   bits 63..48  47........32  31..16  15........0
//   (carries)    column 8.8    (carries) row 8.8
//
// so one addition of the packed steps advances both. A carry out of the
// row lands in bits 16..31 and, within a span of at most 320 pixels, never
// reaches the column. The texel address is the row's integer part as high
// byte and the column's as low byte (bits 15..8 and 47..40), which is why
// textureBank rows are 256 bytes apart. An odd first pixel is stored alone,
// the rest as pairs, one 16-bit store each.
void drawSpan(uint16_t at, int16_t count, uint16_t column, uint16_t row, uint16_t dc, uint16_t dr) {
    static_assert(std::endian::native == std::endian::little, "pixel pairs are stored low byte first");
    uint8_t* out = pc::seg(workBuffer) + at;
    const uint8_t* bank = pc::seg(textureBank);
    uint64_t uv = uint64_t(column) << 32 | row;
    const uint64_t step = uint64_t(dc) << 32 | dr;
    auto texel = [bank](uint64_t p) { return bank[(uint32_t(p) & 0xFF00) | (uint32_t(p >> 40) & 0xFF)]; };
    if (count & 1) {
        *out++ = texel(uv);
        uv += step;
    }
    for (int16_t pairs = int16_t(count >> 1); pairs > 0; --pairs) {
        const uint8_t first = texel(uv);
        uv += step;
        const uint16_t pair = uint16_t(first | texel(uv) << 8);
        uv += step;
        std::memcpy(out, &pair, 2);
        out += 2;
    }
}

namespace {

// Span gradients divide by the width on every row. With m = 2^32 / w
// (truncated) + 1, (n m) >> 32 is the exact truncated quotient of any
// |n| <= 2^15 for w < 2^16 (the error n (m w - 2^32) / 2^32 stays below
// 1 / w), so the fast path multiplies instead; the reference path divides.
struct Reciprocals {
    uint32_t m[1024] = {};
    Reciprocals() {
        for (uint32_t w = 2; w < 1024; ++w) m[w] = uint32_t((uint64_t(1) << 32) / w + 1);
    }
};
const Reciprocals reciprocals;

int16_t spanGradient(int16_t difference, int16_t w) {
    // In 32 bits: a 16-bit divide would fault on -32768 / -1; the quotient
    // is then cut to 16 bits.
    if (useReferenceSpans || w <= 1 || w >= 1024) return int16_t(int32_t(difference) / w);
    const uint32_t magnitude = uint32_t(difference < 0 ? -int32_t(difference) : difference);
    const int32_t q = int32_t((uint64_t(magnitude) * reciprocals.m[w]) >> 32);
    return int16_t(difference < 0 ? -q : q);
}

} // namespace

int16_t spanGradientForTest(int16_t difference, int16_t w) { return spanGradient(difference, w); }

void drawTriangleSpans(int32_t leftStep, int32_t rightStep, int16_t leftColumnStep, int16_t rightColumnStep,
                       int16_t leftRowStep, int16_t rightRowStep) {
    SpanState& s = spanState;
    if (s.rows <= 0) return;
    uint32_t rightX = uint32_t(uint16_t(s.rightX)) << 16;  // fraction starts at 0 in every call
    uint32_t leftX = uint32_t(s.leftX);
    for (int16_t n = s.rows; n > 0; --n) {
        if (s.skipRows > 0) {
            --s.skipRows;
        } else {
            const int16_t xl = int16_t(leftX >> 16);
            int16_t xe = int16_t(uint16_t((rightX >> 16) + 1));
            const int16_t w = int16_t(uint16_t(xe - xl));  // unclipped width, the gradients' divisor
            int16_t start = 0, count = 0;
            if (w != 0 && xe >= 0 && xl <= 320) {
                if (xe > 320) xe = 320;
                if (xl < 0) {
                    count = xe;  // clipped on the left: starts at column 0
                } else {
                    start = xl;
                    count = int16_t(xe - xl);
                }
            }
            if (count > 0) {
                // Once per span, by the unclipped width.
                const int16_t dc = spanGradient(int16_t(uint16_t(s.rightColumn - s.leftColumn)), w);
                const int16_t dr = spanGradient(int16_t(uint16_t(s.rightRow - s.leftRow)), w);
                const uint16_t at = uint16_t(s.rowOffset + start);
                const uint16_t c = uint16_t(uint16_t(s.leftColumn) * 2u);
                const uint16_t r = uint16_t(uint16_t(s.leftRow) * 2u);
                const uint16_t dc8 = uint16_t(uint16_t(dc) * 2u), dr8 = uint16_t(uint16_t(dr) * 2u);
                if (useReferenceSpans)
                    drawSpanReference(at, count, c, r, dc8, dr8);
                else
                    drawSpan(at, count, c, r, dc8, dr8);
            }
        }
        s.leftColumn = int16_t(uint16_t(s.leftColumn + leftColumnStep));
        s.rightColumn = int16_t(uint16_t(s.rightColumn + rightColumnStep));
        s.leftRow = int16_t(uint16_t(s.leftRow + leftRowStep));
        s.rightRow = int16_t(uint16_t(s.rightRow + rightRowStep));
        s.rowOffset += 320;
        leftX += uint32_t(leftStep);
        rightX += uint32_t(rightStep);
    }
    s.leftX = int32_t(leftX);
    s.rightX = int16_t(rightX >> 16);
}

namespace {
// Rows for one half: its height, or up to the last screen row when it ends below.
int16_t rowsFor(uint16_t height, int16_t startY, int16_t endY) {
    return endY >= 200 ? int16_t(200 - startY) : int16_t(height);
}
} // namespace

void drawTexturedTriangle(TriangleVertex a, TriangleVertex b, TriangleVertex c) {
    if (a.x >= 320 && b.x >= 320 && c.x >= 320) return;
    if (a.x < 0 && b.x < 0 && c.x < 0) return;
    // Three compare-and-swaps, strictly greater only: equal rows keep their order.
    if (a.y > b.y) std::swap(a, b);
    if (b.y > c.y) std::swap(b, c);
    if (a.y > b.y) std::swap(a, b);
    const TriangleVertex& T = a;
    const TriangleVertex& M = b;
    const TriangleVertex& B = c;
    if (T.y >= 200 || T.y == B.y) return;

    const uint16_t hUpper = uint16_t(M.y - T.y), hLower = uint16_t(B.y - M.y);
    const uint16_t hAll = uint16_t(hUpper + hLower);
    auto dx = [](int16_t to, int16_t from) { return int32_t(int16_t(uint16_t(to - from))); };
    auto dt = [](int16_t to, int16_t from) { return int16_t(uint16_t(to - from)); };
    const int32_t sTB = fixedDiv16(dx(B.x, T.x), hAll), sTM = fixedDiv16(dx(M.x, T.x), hUpper),
                  sMB = fixedDiv16(dx(B.x, M.x), hLower);
    const int16_t cTB = fixedDiv7(dt(B.column, T.column), int16_t(hAll)),
                  cTM = fixedDiv7(dt(M.column, T.column), int16_t(hUpper)),
                  cMB = fixedDiv7(dt(B.column, M.column), int16_t(hLower));
    const int16_t rTB = fixedDiv7(dt(B.row, T.row), int16_t(hAll)), rTM = fixedDiv7(dt(M.row, T.row), int16_t(hUpper)),
                  rMB = fixedDiv7(dt(B.row, M.row), int16_t(hLower));

    SpanState& s = spanState;
    s.rowOffset = int32_t(T.y) * 320;
    s.skipRows = T.y < 0 ? -int32_t(T.y) : 0;
    auto times128 = [](int16_t v) { return int16_t(uint16_t(uint16_t(v) << 7)); };

    if (hUpper == 0) {  // flat top
        s.leftX = int32_t(uint32_t(uint16_t(T.x)) << 16);
        s.rightX = M.x;
        s.leftColumn = times128(T.column);
        s.leftRow = times128(T.row);
        s.rightColumn = times128(M.column);
        s.rightRow = times128(M.row);
        s.rows = rowsFor(hLower, M.y, B.y);
        if (M.x >= T.x) {
            drawTriangleSpans(sTB, sMB, cTB, cMB, rTB, rMB);
        } else {
            s.leftX = int32_t(uint32_t(uint16_t(M.x)) << 16);
            s.rightX = T.x;
            std::swap(s.leftColumn, s.rightColumn);
            std::swap(s.leftRow, s.rightRow);
            drawTriangleSpans(sMB, sTB, cMB, cTB, rMB, rTB);
        }
        return;
    }

    s.leftX = int32_t(uint32_t(uint16_t(T.x)) << 16);
    s.rightX = T.x;
    s.leftColumn = s.rightColumn = times128(T.column);
    s.leftRow = s.rightRow = times128(T.row);
    s.rows = rowsFor(hUpper, T.y, M.y);
    // The lower half goes on from where the upper half's edges ended, not
    // from M's exact values.
    if (sTM < sTB) {  // middle corner on the left
        drawTriangleSpans(sTM, sTB, cTM, cTB, rTM, rTB);
        if (hLower != 0) {
            s.rows = rowsFor(hLower, M.y, B.y);
            drawTriangleSpans(sMB, sTB, cMB, cTB, rMB, rTB);
        }
    } else {
        drawTriangleSpans(sTB, sTM, cTB, cTM, rTB, rTM);
        if (hLower != 0) {
            s.rows = rowsFor(hLower, M.y, B.y);
            drawTriangleSpans(sTB, sMB, cTB, cMB, rTB, rMB);
        }
    }
}
