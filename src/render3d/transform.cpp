#include "render3d/transform.h"

#include <cstring>

#include "render3d/fixed_point.h"
#include "render3d/objects.h"

namespace {
int16_t dot(const int16_t row[3], int16_t a, int16_t b, int16_t c) {
    return mulAccumStep16(mulAccumStep16(mulAccumStep16(0, row[0], a), row[1], b), row[2], c);
}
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
    // Translation divided once per call, truncated toward zero, cut to 16 bits.
    const int16_t tx = int16_t(model.m[0][3] / 256);
    const int16_t ty = int16_t(model.m[1][3] / 256);
    const int16_t tz = int16_t(model.m[2][3] / 256);
    int16_t rot[3][3], nrm[2][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            rot[r][c] = int16_t(model.m[r][c]);
            if (r < 2) nrm[r][c] = int16_t(normal.m[r][c]);
        }

    // Both tables through pointers taken once: the stores below are bytes
    // that could alias the segment globals.
    const uint8_t* const from = pc::seg(vertexTable);
    uint8_t* const to = pc::seg(projectedTable);
    for (uint16_t i = 0; i < count; ++i) {
        ObjectVertex v;
        std::memcpy(&v, from + uint16_t(vertices + i * sizeof(ObjectVertex)), sizeof v);
        const int16_t X = int16_t(uint16_t(tx + uint16_t(dot(rot[0], v.x, v.y, v.z))));
        const int16_t Y = int16_t(uint16_t(ty + uint16_t(dot(rot[1], v.x, v.y, v.z))));
        const int16_t Z = int16_t(uint16_t(tz + uint16_t(dot(rot[2], v.x, v.y, v.z))));
        // The normal bytes enter in reverse: byte 2 pairs with column 0.
        const int16_t rowDot = dot(nrm[0], v.normal[2], v.normal[1], v.normal[0]);
        const int16_t colDot = dot(nrm[1], v.normal[2], v.normal[1], v.normal[0]);

        ProjectedVertex p;
        p.column = uint8_t(int16_t(colDot + 129) / 2);
        p.row = uint8_t(int16_t(rowDot + 129) / 2);
        const int16_t d = int16_t(uint16_t(Z + 256));
        p.y = projectAxis(Y, d, 100);
        p.x = projectAxis(X, d, 160);
        p.depth = Z;
        std::memcpy(to + uint16_t(projected + i * sizeof(ProjectedVertex)), &p, sizeof p);
    }
}
