// One scene per frame: both objects transformed, culled, sorted and drawn
// into workBuffer, farthest face first, with the matrices of the frame.
#pragma once

void drawScene();
