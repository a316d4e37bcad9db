// Where the screen goes in the window, for each scaling mode: the picture's
// rectangle, and the whole multiple of the screen that nearest-neighbour
// scaling makes before the one smooth step to that rectangle. Pure, so
// tests check a table of window sizes.
#pragma once
#include "host/common/host_settings.h"

namespace host {

struct ViewRect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

struct ViewGeometry {
    ViewRect picture{};   // in the window's pixels; the rest is black border
    int factor_x = 1, factor_y = 1;  // whole multiples of the screen, per axis
    int scaled_w = 0, scaled_h = 0;  // screen size times the factors
    // The smooth step is needed: the multiple is not the picture's size.
    bool smooth() const { return scaled_w != picture.w || scaled_h != picture.h; }
    friend bool operator==(const ViewGeometry&, const ViewGeometry&) = default;
};

// The screen is screen_w x screen_h (320 x 200, or 720 x 400 for text);
// sharp and integer show it at 4:3 as the monitor of the time did, square
// with square pixels. A window smaller than the screen still gets a
// picture, scaled down.
ViewGeometry viewGeometry(int window_w, int window_h, int screen_w, int screen_h, ScaleMode mode);

// The frame the window manager draws around a window (title bar, borders).
struct WindowFrame {
    int top = 0, left = 0, bottom = 0, right = 0;
};

// Where the window opens, in the display's coordinates: the size asked for
// where it fits the display's usable area (panels left out) with its
// frame, else the largest 4:3 that fits both that area and the size asked
// for; centred in the area, frame included, so the title bar is on the
// screen.
ViewRect windowPlacement(int want_w, int want_h, const ViewRect& usable, const WindowFrame& frame);

} // namespace host
