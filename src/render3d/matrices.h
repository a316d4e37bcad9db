// Position and normal matrices: 4 x 4 int32, row by row, 8 fraction bits.
// modelMatrix is multiplied from the left (first rotation given acts first on
// a point), normalMatrix from the right on its 3 x 3 (last given acts first).
// Rotations and translations multiply by their non-zero terms only, the same
// sums; useReferenceSpans selects the full products instead.
#pragma once
#include <cstdint>

struct Matrix4 {
    int32_t m[4][4] = {};  // m[row][column]; column 3 of rows 0..2 is translation * 256
};

extern Matrix4 modelMatrix;
extern Matrix4 normalMatrix;

// M := R * M, all sixteen entries.
void matrixPreMultiply(Matrix4& M, Matrix4 R);
// M := M * R on the upper-left 3 x 3; the other entries are not kept (cleared).
void matrixPostMultiply3(Matrix4& M, Matrix4 R);
// model := Rz(az), normal := model, then x, y rotations on both, scale on model.
void initMatrices(Matrix4& model, Matrix4& normal, int16_t ax, int16_t ay, int16_t az, uint16_t scale);
// Rotations about z, x, y in that order; an angle of 0 skips its axis.
void rotateMatrices(Matrix4& model, Matrix4& normal, int16_t ax, int16_t ay, int16_t az);
// model := T(tx, ty, tz) * model; the normal matrix is not touched.
void translateMatrix(Matrix4& model, int32_t tx, int32_t ty, int32_t tz);
// The frame's placement of both objects and the camera, from the clock.
void composeFrameMatrices(uint16_t clock);
