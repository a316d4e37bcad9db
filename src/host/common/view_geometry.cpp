#include "host/common/view_geometry.h"
#include <algorithm>
#include <cmath>

namespace host {

namespace {
// The largest rectangle of aspect aw:ah inside the window, centred.
ViewRect fit(int window_w, int window_h, long aw, long ah) {
    ViewRect r;
    r.w = window_w;
    r.h = int(long(window_w) * ah / aw);
    if (r.h > window_h) {
        r.h = window_h;
        r.w = int(long(window_h) * aw / ah);
    }
    r.w = std::max(r.w, 1);
    r.h = std::max(r.h, 1);
    r.x = (window_w - r.w) / 2;
    r.y = (window_h - r.h) / 2;
    return r;
}

ViewRect centred(int window_w, int window_h, int w, int h) {
    return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}
} // namespace

ViewGeometry viewGeometry(int window_w, int window_h, int screen_w, int screen_h, ScaleMode mode) {
    window_w = std::max(window_w, 1);
    window_h = std::max(window_h, 1);
    ViewGeometry g;
    if (mode == ScaleMode::integer) {
        // Whole multiples per axis: of the pairs that fit, the largest whose
        // shape is within 8 % of 4:3; failing that, square pixels.
        int most_x = std::max(window_w / screen_w, 1), most_y = std::max(window_h / screen_h, 1);
        double want = double(screen_w) * 3 / (double(screen_h) * 4);  // height factor over width factor
        int best_x = 0, best_y = 0;
        for (int fx = 1; fx <= most_x; ++fx)
            for (int fy = 1; fy <= most_y; ++fy) {
                double off = std::abs(double(fy) / fx / want - 1);
                if (off <= 0.08 && long(fx) * fy > long(best_x) * best_y) best_x = fx, best_y = fy;
            }
        if (best_x == 0) best_x = best_y = std::min(most_x, most_y);
        g.factor_x = best_x;
        g.factor_y = best_y;
        g.scaled_w = screen_w * best_x;
        g.scaled_h = screen_h * best_y;
        // A window smaller than the screen shows it scaled down, as the others do.
        if (g.scaled_w > window_w || g.scaled_h > window_h) g.picture = fit(window_w, window_h, 4, 3);
        else g.picture = centred(window_w, window_h, g.scaled_w, g.scaled_h);
        return g;
    }
    g.picture = mode == ScaleMode::square ? fit(window_w, window_h, screen_w, screen_h) : fit(window_w, window_h, 4, 3);
    // The largest whole multiple that fits the picture, per axis: past it one
    // smooth step, so no screen pixel blurs across more than one window pixel.
    g.factor_x = std::max(g.picture.w / screen_w, 1);
    g.factor_y = std::max(g.picture.h / screen_h, 1);
    g.scaled_w = screen_w * g.factor_x;
    g.scaled_h = screen_h * g.factor_y;
    return g;
}

ViewRect windowPlacement(int want_w, int want_h, const ViewRect& usable, const WindowFrame& frame) {
    int room_w = std::max(usable.w - frame.left - frame.right, 1), room_h = std::max(usable.h - frame.top - frame.bottom, 1);
    ViewRect r{0, 0, std::max(want_w, 1), std::max(want_h, 1)};
    if (r.w > room_w || r.h > room_h) {
        ViewRect fitted = fit(std::min(r.w, room_w), std::min(r.h, room_h), 4, 3);
        r.w = fitted.w;
        r.h = fitted.h;
    }
    r.x = usable.x + (usable.w - frame.left - frame.right - r.w) / 2 + frame.left;
    r.y = usable.y + (usable.h - frame.top - frame.bottom - r.h) / 2 + frame.top;
    return r;
}

} // namespace host
