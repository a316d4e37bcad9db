// Vertex transform, perspective projection and normal-derived texture
// coordinates: one ObjectVertex in, one ProjectedVertex out.
#pragma once
#include <cstdint>
#include "render3d/matrices.h"

// vertices: offset in vertexTable; projected: offset in projectedTable.
// Eight vertices at a time with SSE2; one at a time, the reference, on other
// CPUs and while useReferenceSpans selects the plain forms.
void transformObject(Matrix4 model, Matrix4 normal, uint16_t vertices, uint16_t projected, uint16_t count);
// (value * 256) / divisor + offset, all 16-bit; see transform.cpp for the
// divisor-zero and overflow cases.
int16_t projectAxis(int16_t value, int16_t divisor, int16_t offset);
