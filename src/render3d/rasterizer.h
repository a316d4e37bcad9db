// Affine texture-mapped triangles into workBuffer, texels from textureBank
// (256 x 256, the 128 x 128 texture in its top-left corner, 0 elsewhere).
#pragma once
#include <cstdint>

struct TriangleVertex {
    int16_t x = 0, y = 0;  // screen
    int16_t spare = 0;     // not read
    int16_t column = 0, row = 0;  // texture, 0..255
};

// What the two halves of one triangle share.
struct SpanState {
    int32_t rowOffset = 0;  // y * 320 of the row being drawn; negative above the screen
    int32_t leftX = 0;      // 16.16
    int16_t rightX = 0;     // integer part; its fraction lives inside one call
    int16_t leftColumn = 0, leftRow = 0, rightColumn = 0, rightRow = 0;  // 9.7
    int16_t rows = 0;       // rows the next call draws
    int32_t skipRows = 0;   // rows above row 0 still to step over
};
extern SpanState spanState;

// Clears textureBank and copies the embedded texture into its corner.
void loadTexture();
// Same, from a given image: 4-byte header, then 128 rows of 128 bytes.
void loadTextureFrom(const uint8_t* image);
void drawTexturedTriangle(TriangleVertex a, TriangleVertex b, TriangleVertex c);
// The same, with the corners in place (the depth order's way in).
void drawTexturedTriangle(const TriangleVertex (&corners)[3]);
// Steps: x in 16.16 per row, texture in 9.7 per row.
void drawTriangleSpans(int32_t leftStep, int32_t rightStep, int16_t leftColumnStep, int16_t rightColumnStep,
                       int16_t leftRowStep, int16_t rightRowStep);

// One span's pixels: count texels from (column, row) in 8.8 stepping by
// (dc, dr), to workBuffer at byte offset `at`. Reference and fast forms.
void drawSpanReference(uint16_t at, int16_t count, uint16_t column, uint16_t row, uint16_t dc, uint16_t dr);
void drawSpan(uint16_t at, int16_t count, uint16_t column, uint16_t row, uint16_t dc, uint16_t dr);
// The plain forms instead of the fast ones (tests compare the two): the
// full matrix products, one vertex at a time, spans pixel by pixel, every
// set-up and span gradient by division, and the depth trees built and drawn
// by walking them.
extern bool useReferenceSpans;
// difference / w truncated, as the span setup computes it.
int16_t spanGradientForTest(int16_t difference, int16_t w);
