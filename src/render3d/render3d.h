// The 3D renderer as the shell sees it: start-up, then one scene per frame.
#pragma once
#include <cstdint>

extern uint16_t sortTable;       // segments of the renderer's blocks,
extern uint16_t vertexTable;     // the shell allocates the last three
extern uint16_t faceTable;       // (4,500 bytes each) before loadObject
extern uint16_t projectedTable;

void allocSortTable();                                 // sortTable from allocSegment, 18,048 bytes
void buildSineTables();                                // once, before any matrix
bool loadObject(uint16_t index, const uint8_t* data);  // object 0, then 1; false if it does not fit
void loadTexture();                                    // textureBank := the embedded texture, 0 elsewhere
void composeFrameMatrices(uint16_t clock);             // model and normal matrices for this clock
void drawScene();                                      // both objects into workBuffer, farthest face first
