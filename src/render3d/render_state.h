// The renderer's buffers and camera: the frame is drawn into workBuffer
// with texels from textureBank, seen from the camera.
#pragma once
#include <cstdint>

extern uint16_t workBuffer;        // segment of the frame being rendered
extern uint16_t textureBank;       // segment of the 256 x 256 texel grid
extern int16_t cameraPosition[3];  // x, y, z
extern uint16_t cameraAngles[3];   // x, y, z in 1/1024 turns

// Every value of the renderer back to zero, as at program start.
void resetRendererState();
