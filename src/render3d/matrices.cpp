#include "render3d/matrices.h"

#include "render3d/fixed_point.h"
#include "render3d/rasterizer.h"
#include "render3d/render_state.h"

Matrix4 modelMatrix;
Matrix4 normalMatrix;

namespace {

Matrix4 identity() {
    Matrix4 r;
    for (int i = 0; i < 4; ++i) r.m[i][i] = 256;
    return r;
}

// Angles index the tables directly; the mask keeps a stray angle inside them.
int32_t cosOf(int16_t n) { return cosTable[uint16_t(n) & 1023]; }
int32_t sinOf(int16_t n) { return sinTable[uint16_t(n) & 1023]; }

// A turn by n in the plane of axes a and b, from a towards b: Z is (x, y),
// X is (y, z) and Y is (z, x).
Matrix4 planeRotation(int a, int b, int16_t n) {
    Matrix4 r = identity();
    const int32_t c = cosOf(n), s = sinOf(n);
    r.m[a][a] = c; r.m[a][b] = -s;
    r.m[b][a] = s; r.m[b][b] = c;
    return r;
}

// The products by a plane rotation or a translation with only the terms
// that are not zero: the sums wrap, so dropping terms of 0 and reordering
// the rest changes nothing. A unit entry (256) contributes (256 * m, low
// 32 bits) >> 8: m itself unless m is beyond 24 bits.
int32_t unitTerm(int32_t m) { return mulAccumStep32(0, 256, m); }

// M := R * M for the turn by n from axis a towards b.
void preRotate(Matrix4& M, int a, int b, int16_t n) {
    const int32_t c = cosOf(n), s = sinOf(n);
    for (int i = 0; i < 4; ++i) {
        const int32_t ma = M.m[a][i], mb = M.m[b][i];
        M.m[a][i] = mulAccumStep32(mulAccumStep32(0, c, ma), -s, mb);
        M.m[b][i] = mulAccumStep32(mulAccumStep32(0, s, ma), c, mb);
    }
    for (int j = 0; j < 4; ++j)
        if (j != a && j != b)
            for (int i = 0; i < 4; ++i) M.m[j][i] = unitTerm(M.m[j][i]);
}

// M := M * R on the upper-left 3 x 3, the rest cleared, as matrixPostMultiply3.
void postRotate3(Matrix4& M, int a, int b, int16_t n) {
    const int32_t c = cosOf(n), s = sinOf(n);
    const int other = 3 - a - b;  // the axis turned about
    for (int j = 0; j < 3; ++j) {
        const int32_t ma = M.m[j][a], mb = M.m[j][b];
        M.m[j][a] = mulAccumStep32(mulAccumStep32(0, ma, c), mb, s);
        M.m[j][b] = mulAccumStep32(mulAccumStep32(0, ma, -s), mb, c);
        M.m[j][other] = unitTerm(M.m[j][other]);
        M.m[j][3] = 0;
    }
    for (int i = 0; i < 4; ++i) M.m[3][i] = 0;
}

void rotateBoth(Matrix4& model, Matrix4& normal, int a, int b, int16_t n) {
    if (useReferenceSpans) {
        const Matrix4 r = planeRotation(a, b, n);
        matrixPreMultiply(model, r);
        matrixPostMultiply3(normal, r);
        return;
    }
    preRotate(model, a, b, n);
    postRotate3(normal, a, b, n);
}
void rotateBothZ(Matrix4& model, Matrix4& normal, int16_t n) { rotateBoth(model, normal, 0, 1, n); }
void rotateBothX(Matrix4& model, Matrix4& normal, int16_t n) { rotateBoth(model, normal, 1, 2, n); }
void rotateBothY(Matrix4& model, Matrix4& normal, int16_t n) { rotateBoth(model, normal, 2, 0, n); }

} // namespace

void matrixPreMultiply(Matrix4& M, Matrix4 R) {
    Matrix4 result;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            int32_t sum = 0;
            for (int k = 0; k < 4; ++k) sum = mulAccumStep32(sum, R.m[j][k], M.m[k][i]);
            result.m[j][i] = sum;
        }
    M = result;
}

void matrixPostMultiply3(Matrix4& M, Matrix4 R) {
    Matrix4 result;  // row 3 and column 3 stay zero: nothing reads them
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            int32_t sum = 0;
            for (int k = 0; k < 3; ++k) sum = mulAccumStep32(sum, M.m[j][k], R.m[k][i]);
            result.m[j][i] = sum;
        }
    M = result;
}

void initMatrices(Matrix4& model, Matrix4& normal, int16_t ax, int16_t ay, int16_t az, uint16_t scale) {
    // Rz even for az = 0: index 0 is a one-step tilt, not the identity.
    model = planeRotation(0, 1, az);
    normal = model;
    if (ax != 0) rotateBothX(model, normal, ax);
    if (ay != 0) rotateBothY(model, normal, ay);
    if (scale != 256) {
        Matrix4 s = identity();
        s.m[0][0] = s.m[1][1] = s.m[2][2] = scale;
        matrixPreMultiply(model, s);  // normals are never scaled
    }
}

void rotateMatrices(Matrix4& model, Matrix4& normal, int16_t ax, int16_t ay, int16_t az) {
    if (az != 0) rotateBothZ(model, normal, az);
    if (ax != 0) rotateBothX(model, normal, ax);
    if (ay != 0) rotateBothY(model, normal, ay);
}

void translateMatrix(Matrix4& model, int32_t tx, int32_t ty, int32_t tz) {
    Matrix4 t = identity();
    t.m[0][3] = int32_t(uint32_t(tx) << 8);  // wraps, as the shift did
    t.m[1][3] = int32_t(uint32_t(ty) << 8);
    t.m[2][3] = int32_t(uint32_t(tz) << 8);
    if (useReferenceSpans) {
        matrixPreMultiply(model, t);
        return;
    }
    // Rows 0..2: the unit term plus the translation times row 3.
    for (int i = 0; i < 4; ++i) {
        const int32_t w = model.m[3][i];
        for (int j = 0; j < 3; ++j) model.m[j][i] = mulAccumStep32(unitTerm(model.m[j][i]), t.m[j][3], w);
        model.m[3][i] = unitTerm(w);
    }
}

void composeFrameMatrices(uint16_t clock) {
    const int16_t spin = int16_t(uint16_t(clock * 3u) & 0x3FF);  // product cut to 16 bits first
    initMatrices(modelMatrix, normalMatrix, 0, 0, 0, 256);
    translateMatrix(modelMatrix, 0, -100, 0);
    rotateMatrices(modelMatrix, normalMatrix, 256, spin, 0);
    translateMatrix(modelMatrix, 0, -150, 0);
    // Negated in 16 bits, then widened with the sign.
    translateMatrix(modelMatrix, int16_t(-uint16_t(cameraPosition[0])), int16_t(-uint16_t(cameraPosition[1])),
                    int16_t(-uint16_t(cameraPosition[2])));
    rotateMatrices(modelMatrix, normalMatrix, int16_t((1024 - cameraAngles[0]) & 1023),
                   int16_t((1024 - cameraAngles[1]) & 1023), int16_t((1024 - cameraAngles[2]) & 1023));
}
