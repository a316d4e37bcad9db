#include "render3d/matrices.h"

#include "render3d/fixed_point.h"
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
Matrix4 rotationZ(int16_t n) { return planeRotation(0, 1, n); }
Matrix4 rotationX(int16_t n) { return planeRotation(1, 2, n); }
Matrix4 rotationY(int16_t n) { return planeRotation(2, 0, n); }

void rotateBoth(Matrix4& model, Matrix4& normal, const Matrix4& r) {
    matrixPreMultiply(model, r);
    matrixPostMultiply3(normal, r);
}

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
    model = rotationZ(az);
    normal = model;
    if (ax != 0) rotateBoth(model, normal, rotationX(ax));
    if (ay != 0) rotateBoth(model, normal, rotationY(ay));
    if (scale != 256) {
        Matrix4 s = identity();
        s.m[0][0] = s.m[1][1] = s.m[2][2] = scale;
        matrixPreMultiply(model, s);  // normals are never scaled
    }
}

void rotateMatrices(Matrix4& model, Matrix4& normal, int16_t ax, int16_t ay, int16_t az) {
    if (az != 0) rotateBoth(model, normal, rotationZ(az));
    if (ax != 0) rotateBoth(model, normal, rotationX(ax));
    if (ay != 0) rotateBoth(model, normal, rotationY(ay));
}

void translateMatrix(Matrix4& model, int32_t tx, int32_t ty, int32_t tz) {
    Matrix4 t = identity();
    t.m[0][3] = int32_t(uint32_t(tx) << 8);  // wraps, as the shift did
    t.m[1][3] = int32_t(uint32_t(ty) << 8);
    t.m[2][3] = int32_t(uint32_t(tz) << 8);
    matrixPreMultiply(model, t);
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
