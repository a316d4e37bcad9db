#include "render3d/transform.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render3d/fixed_point.h"
#include "render3d/objects.h"
#include "render3d/rasterizer.h"

namespace {

// The matrices as the vertex loop reads them: the low 16 bits of each
// entry, and the translation in model units.
struct VertexMatrices {
    int16_t rot[3][3] = {};
    int16_t nrm[2][3] = {};
    int16_t tx = 0, ty = 0, tz = 0;
};

VertexMatrices vertexMatrices(const Matrix4& model, const Matrix4& normal) {
    VertexMatrices m;
    // Translation divided once per call, truncated toward zero, cut to 16 bits.
    m.tx = int16_t(model.m[0][3] / 256);
    m.ty = int16_t(model.m[1][3] / 256);
    m.tz = int16_t(model.m[2][3] / 256);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            m.rot[r][c] = int16_t(model.m[r][c]);
            if (r < 2) m.nrm[r][c] = int16_t(normal.m[r][c]);
        }
    return m;
}

int16_t dot(const int16_t row[3], int16_t a, int16_t b, int16_t c) {
    return mulAccumStep16(mulAccumStep16(mulAccumStep16(0, row[0], a), row[1], b), row[2], c);
}

// The reference: one vertex at a time, as the original.
ProjectedVertex transformVertex(const VertexMatrices& m, const ObjectVertex& v) {
    const int16_t X = int16_t(uint16_t(m.tx + uint16_t(dot(m.rot[0], v.x, v.y, v.z))));
    const int16_t Y = int16_t(uint16_t(m.ty + uint16_t(dot(m.rot[1], v.x, v.y, v.z))));
    const int16_t Z = int16_t(uint16_t(m.tz + uint16_t(dot(m.rot[2], v.x, v.y, v.z))));
    // The normal bytes enter in reverse: byte 2 pairs with column 0.
    const int16_t rowDot = dot(m.nrm[0], v.normal[2], v.normal[1], v.normal[0]);
    const int16_t colDot = dot(m.nrm[1], v.normal[2], v.normal[1], v.normal[0]);

    ProjectedVertex p;
    p.column = uint8_t(int16_t(colDot + 129) / 2);
    p.row = uint8_t(int16_t(rowDot + 129) / 2);
    const int16_t d = int16_t(uint16_t(Z + 256));
    p.y = projectAxis(Y, d, 100);
    p.x = projectAxis(X, d, 160);
    p.depth = Z;
    return p;
}

#if defined(__SSE2__)
// Eight vertices at a time, one vertex a 16-bit lane; every result equals
// the reference's bit for bit (the test runs both).
class EightVertices {
public:
    explicit EightVertices(const VertexMatrices& m) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) rot_[r][c] = _mm_set1_epi16(m.rot[r][c]);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) nrm_[r][c] = _mm_set1_epi16(m.nrm[r][c]);
        t_[0] = _mm_set1_epi16(m.tx);
        t_[1] = _mm_set1_epi16(m.ty);
        t_[2] = _mm_set1_epi16(m.tz);
    }

    // Reads eight 9-byte records from `from` (and 7 bytes past the last,
    // which the caller keeps inside memory), writes eight 8-byte records.
    void run(const uint8_t* from, uint8_t* to) const {
        // Each load holds one record in words 0..4: x, y, z, normal bytes
        // 0 | 1 << 8, normal byte 2 | junk << 8. A word transpose turns
        // the eight loads into one vector a field.
        __m128i r[8];
        for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 9 * i));
        __m128i a[4], b[4];
        for (int i = 0; i < 4; ++i) {
            a[i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);  // words 0..3 of two records
            b[i] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);  // words 4..7
        }
        const __m128i xy03 = _mm_unpacklo_epi32(a[0], a[1]), zn03 = _mm_unpackhi_epi32(a[0], a[1]);
        const __m128i xy47 = _mm_unpacklo_epi32(a[2], a[3]), zn47 = _mm_unpackhi_epi32(a[2], a[3]);
        const __m128i x = _mm_unpacklo_epi64(xy03, xy47), y = _mm_unpackhi_epi64(xy03, xy47);
        const __m128i z = _mm_unpacklo_epi64(zn03, zn47), n01 = _mm_unpackhi_epi64(zn03, zn47);
        const __m128i n2x = _mm_unpacklo_epi64(_mm_unpacklo_epi32(b[0], b[1]), _mm_unpacklo_epi32(b[2], b[3]));
        // The signed normal bytes, widened.
        const __m128i n0 = _mm_srai_epi16(_mm_slli_epi16(n01, 8), 8);
        const __m128i n1 = _mm_srai_epi16(n01, 8);
        const __m128i n2 = _mm_srai_epi16(_mm_slli_epi16(n2x, 8), 8);

        const __m128i X = _mm_add_epi16(t_[0], dot(rot_[0], x, y, z));
        const __m128i Y = _mm_add_epi16(t_[1], dot(rot_[1], x, y, z));
        const __m128i Z = _mm_add_epi16(t_[2], dot(rot_[2], x, y, z));
        const __m128i rowDot = dot(nrm_[0], n2, n1, n0);
        const __m128i colDot = dot(nrm_[1], n2, n1, n0);

        // Divisor Z + 256 as a float of divisor * 256, exact (at most 24
        // significant bits); a zero divisor becomes 1.0, see project().
        const __m128i d = _mm_add_epi16(Z, _mm_set1_epi16(256));
        const __m128i one = _mm_and_si128(_mm_cmpeq_epi16(d, _mm_setzero_si128()), _mm_set1_epi16(256));
        const __m128 dLo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(one, d), 8));
        const __m128 dHi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(one, d), 8));
        const __m128i PY = project<100>(Y, dLo, dHi);
        const __m128i PX = project<160>(X, dLo, dHi);
        // Texture row in the low byte, column in the high one.
        const __m128i rc = _mm_or_si128(_mm_and_si128(halved(rowDot), _mm_set1_epi16(0xFF)),
                                        _mm_slli_epi16(halved(colDot), 8));

        // Back to records: depth, x, y, row | column << 8.
        const __m128i zx03 = _mm_unpacklo_epi16(Z, PX), zx47 = _mm_unpackhi_epi16(Z, PX);
        const __m128i yr03 = _mm_unpacklo_epi16(PY, rc), yr47 = _mm_unpackhi_epi16(PY, rc);
        auto* out = reinterpret_cast<__m128i*>(to);
        _mm_storeu_si128(out + 0, _mm_unpacklo_epi32(zx03, yr03));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(zx03, yr03));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(zx47, yr47));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(zx47, yr47));
    }

private:
    // Sums of bits 8..23 of 32-bit products, wrapping in 16 bits, as
    // mulAccumStep16 adds them. pmullw gives a product's low word, pmulhw
    // its high word; its bits 8..23 are lo >> 8 plus hi << 8 (no bit in
    // common), and the sum of the shifted high words is their sum shifted,
    // modulo 2^16, so one shift serves all three products.
    static __m128i dot(const __m128i row[3], __m128i a, __m128i b, __m128i c) {
        const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(row[0], a), 8),
                                                       _mm_srli_epi16(_mm_mullo_epi16(row[1], b), 8)),
                                         _mm_srli_epi16(_mm_mullo_epi16(row[2], c), 8));
        const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(row[0], a), _mm_mulhi_epi16(row[1], b)),
                                         _mm_mulhi_epi16(row[2], c));
        return _mm_add_epi16(lo, _mm_slli_epi16(hi, 8));
    }
    // int16_t(s + 129) / 2 truncated toward zero: a negative sum gets 1
    // added before the arithmetic shift.
    static __m128i halved(__m128i s) {
        const __m128i t = _mm_add_epi16(s, _mm_set1_epi16(129));
        return _mm_srai_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 15)), 1);
    }
    // projectAxis(value, divisor, offset) in eight lanes; d holds divisor
    // * 256 as floats (lanes 0..3, 4..7).
    //
    // The quotient (value * 65536) / (divisor * 256) is value * 256 /
    // divisor: a = value * 256 has |a| <= 2^23, b = divisor has 1 <= |b|
    // <= 2^15, and both operands are exact floats. Division rounds to
    // nearest, off by at most 2^-24 |a / b| <= 1 / (2 |b|); a quotient that
    // is not a whole number lies at least 1 / |b| from every whole number,
    // and one that is (|q| <= 2^23) comes out exact, so truncating the
    // float gives the integer division's quotient.
    //
    // A zero divisor reads as 1.0: q = value * 65536, |q| <= 2^31 and
    // exact. A value of 0 gives 0 + offset; any other is at least 65536
    // from 0, so q + offset (no overflow for an offset of 0..32767)
    // saturates to the edge on the value's side: projectAxis's rule.
    template <int16_t offset>
    static __m128i project(__m128i value, __m128 dLo, __m128 dHi) {
        static_assert(offset >= 0, "the zero-divisor reading needs q + offset to stay inside 32 bits");
        const __m128i zero = _mm_setzero_si128();
        const __m128i qLo = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(zero, value)), dLo));
        const __m128i qHi = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(zero, value)), dHi));
        // q fits 16 bits exactly when q >> 15 is 0 or -1; that survives
        // the saturating pack, and s == s >> 15 tests for it.
        const __m128i s = _mm_packs_epi32(_mm_srai_epi32(qLo, 15), _mm_srai_epi32(qHi, 15));
        const __m128i fits = _mm_cmpeq_epi16(s, _mm_srai_epi16(s, 15));
        // Fits: the offset added in 16 bits, wrapping. Beyond: q + offset
        // in 32 bits, saturated by the pack.
        const __m128i wrapped = _mm_add_epi16(_mm_packs_epi32(qLo, qHi), _mm_set1_epi16(offset));
        const __m128i off = _mm_set1_epi32(offset);
        const __m128i saturated = _mm_packs_epi32(_mm_add_epi32(qLo, off), _mm_add_epi32(qHi, off));
        return _mm_or_si128(_mm_and_si128(fits, wrapped), _mm_andnot_si128(fits, saturated));
    }

    __m128i rot_[3][3] = {};
    __m128i nrm_[2][3] = {};
    __m128i t_[3] = {};
};
#endif

} // namespace

int16_t projectAxis(int16_t value, int16_t divisor, int16_t offset) {
    const int32_t dividend = int32_t(value) * 256;
    // The original's divide faults on a zero divisor or a quotient beyond
    // 16 bits. Such a point goes to the screen edge on its side, saturated
    // so that the offset cannot wrap it round to the other side.
    auto saturate = [](int32_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); };
    if (divisor == 0) return dividend == 0 ? offset : dividend > 0 ? int16_t(32767) : int16_t(-32768);
    const int32_t q = dividend / divisor;
    if (q > 32767 || q < -32768) return saturate(q + offset);
    return int16_t(uint16_t(uint16_t(q) + uint16_t(offset)));  // wraps in 16 bits, as the original's add
}

void transformObject(Matrix4 model, Matrix4 normal, uint16_t vertices, uint16_t projected, uint16_t count) {
    const VertexMatrices m = vertexMatrices(model, normal);
    // Both tables through pointers taken once: the stores below are bytes
    // that could alias the segment globals.
    const uint8_t* const from = pc::seg(vertexTable);
    uint8_t* const to = pc::seg(projectedTable);

#if defined(__SSE2__)
    // Eight at a time where neither table's offsets wrap round their
    // segment (the last load reads 7 bytes past its record, still inside
    // memory, and drops them) and no record written is one still to read.
    const uint32_t inBytes = uint32_t(count) * sizeof(ObjectVertex);
    const uint32_t outBytes = uint32_t(count) * sizeof(ProjectedVertex);
    const uint8_t* const in = from + vertices;
    uint8_t* const out = to + projected;
    const bool apart = out + outBytes <= in || in + inBytes <= out;
    if (!useReferenceSpans && count >= 8 && vertices + inBytes + 7 <= 0x10000 && projected + outBytes <= 0x10000 &&
        apart) {
        const EightVertices eight(m);
        uint16_t i = 0;
        for (; i + 8 <= count; i += 8) eight.run(in + i * sizeof(ObjectVertex), out + i * sizeof(ProjectedVertex));
        // The last few as the last eight: records already written are
        // written again with the same bytes.
        if (i < count) {
            i = uint16_t(count - 8);
            eight.run(in + i * sizeof(ObjectVertex), out + i * sizeof(ProjectedVertex));
        }
        return;
    }
#endif
    for (uint16_t i = 0; i < count; ++i) {
        ObjectVertex v;
        std::memcpy(&v, from + uint16_t(vertices + i * sizeof(ObjectVertex)), sizeof v);
        const ProjectedVertex p = transformVertex(m, v);
        std::memcpy(to + uint16_t(projected + i * sizeof(ProjectedVertex)), &p, sizeof p);
    }
}
