// Where the screen lands in the window: the picture rectangle and the whole
// multiples before the smooth step, for a table of window sizes and modes.
#include "host/common/view_geometry.h"
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace host {
void PrintTo(const ViewRect& r, std::ostream* out) { *out << r.w << "x" << r.h << " at " << r.x << "," << r.y; }
} // namespace host

namespace {

using host::ScaleMode;
using host::ViewRect;

struct Case {
    int window_w, window_h, screen_w, screen_h;
    ScaleMode mode;
    ViewRect picture;
    int factor_x, factor_y;
};

TEST(ViewGeometry, TableOfWindows) {
    const Case cases[] = {
        // Sharp: 4:3, the largest whole multiple that fits, then smooth.
        {960, 720, 320, 200, ScaleMode::sharp, {0, 0, 960, 720}, 3, 3},
        {1280, 1024, 320, 200, ScaleMode::sharp, {0, 32, 1280, 960}, 4, 4},
        {1920, 1080, 320, 200, ScaleMode::sharp, {240, 0, 1440, 1080}, 4, 5},
        {1600, 1200, 320, 200, ScaleMode::sharp, {0, 0, 1600, 1200}, 5, 6},
        {640, 480, 320, 200, ScaleMode::sharp, {0, 0, 640, 480}, 2, 2},
        {1000, 600, 320, 200, ScaleMode::sharp, {100, 0, 800, 600}, 2, 3},
        {200, 150, 320, 200, ScaleMode::sharp, {0, 0, 200, 150}, 1, 1},
        {960, 720, 720, 400, ScaleMode::sharp, {0, 0, 960, 720}, 1, 1},
        {1920, 1080, 720, 400, ScaleMode::sharp, {240, 0, 1440, 1080}, 2, 2},
        // Integer: whole multiples only, close to 4:3, else square pixels.
        {960, 720, 320, 200, ScaleMode::integer, {0, 60, 960, 600}, 3, 3},
        {1280, 1024, 320, 200, ScaleMode::integer, {0, 12, 1280, 1000}, 4, 5},
        {1920, 1080, 320, 200, ScaleMode::integer, {320, 40, 1280, 1000}, 4, 5},
        {1600, 1200, 320, 200, ScaleMode::integer, {0, 0, 1600, 1200}, 5, 6},
        {2000, 1200, 320, 200, ScaleMode::integer, {200, 0, 1600, 1200}, 5, 6},
        {960, 720, 720, 400, ScaleMode::integer, {120, 160, 720, 400}, 1, 1},
        {200, 150, 320, 200, ScaleMode::integer, {0, 0, 200, 150}, 1, 1},
        // Square: 16:10 for graphics, 9:5 for text.
        {960, 720, 320, 200, ScaleMode::square, {0, 60, 960, 600}, 3, 3},
        {1920, 1080, 320, 200, ScaleMode::square, {96, 0, 1728, 1080}, 5, 5},
        {1280, 1024, 720, 400, ScaleMode::square, {0, 156, 1280, 711}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.window_w) + "x" + std::to_string(c.window_h) + " screen " +
                     std::to_string(c.screen_w) + " " + host::scaleModeName(c.mode));
        auto g = host::viewGeometry(c.window_w, c.window_h, c.screen_w, c.screen_h, c.mode);
        EXPECT_EQ(g.picture, c.picture);
        EXPECT_EQ(g.factor_x, c.factor_x);
        EXPECT_EQ(g.factor_y, c.factor_y);
        EXPECT_EQ(g.scaled_w, c.screen_w * c.factor_x);
        EXPECT_EQ(g.scaled_h, c.screen_h * c.factor_y);
    }
}

// Every mode, every window: the picture lies inside the window, centred,
// and the multiple never exceeds the picture (the smooth step only grows,
// so no screen pixel is blurred over more than one window pixel), except
// where the window is smaller than the screen itself.
TEST(ViewGeometry, PictureInsideAndMultipleWithin) {
    for (ScaleMode mode : {ScaleMode::sharp, ScaleMode::integer, ScaleMode::square})
        for (int w = 100; w <= 2600; w += 37)
            for (int h = 100; h <= 1700; h += 41)
                for (auto [sw, sh] : {std::pair{320, 200}, std::pair{720, 400}}) {
                    auto g = host::viewGeometry(w, h, sw, sh, mode);
                    const ViewRect& p = g.picture;
                    ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x + p.w <= w && p.y + p.h <= h) << w << "x" << h;
                    ASSERT_LE(std::abs(p.x * 2 + p.w - w), 1);
                    ASSERT_LE(std::abs(p.y * 2 + p.h - h), 1);
                    if (mode != ScaleMode::integer && p.w >= sw && p.h >= sh) {
                        ASSERT_LE(g.scaled_w, p.w);
                        ASSERT_LE(g.scaled_h, p.h);
                        // The next multiple would not fit: it is the largest.
                        ASSERT_GT(g.scaled_w + sw, p.w);
                        ASSERT_GT(g.scaled_h + sh, p.h);
                    }
                    if (mode == ScaleMode::integer && g.scaled_w <= w && g.scaled_h <= h) {
                        ASSERT_FALSE(g.smooth()) << w << "x" << h;
                    }
                }
}

// Where the window opens: as asked where it fits the usable area with its
// frame, else the largest 4:3 that fits (never larger than asked), centred
// with its title bar on the screen.
TEST(WindowPlacement, TableOfDisplays) {
    using host::WindowFrame;
    const WindowFrame none{}, titled{30, 2, 2, 2};
    struct Placement {
        int want_w, want_h;
        ViewRect usable;
        WindowFrame frame;
        ViewRect window;
    } cases[] = {
        {960, 720, {0, 0, 1280, 1024}, none, {160, 152, 960, 720}},
        {960, 720, {0, 0, 1280, 1024}, titled, {160, 166, 960, 720}},
        {3000, 2000, {0, 0, 1280, 1024}, none, {0, 32, 1280, 960}},
        {3000, 2000, {0, 0, 1280, 1024}, titled, {2, 47, 1276, 957}},
        {1276, 992, {0, 0, 1280, 1024}, titled, {2, 30, 1276, 992}},           // just fits
        {1280, 1024, {0, 0, 1280, 994}, titled, {2, 32, 1276, 957}},           // a panel below
        {3000, 500, {0, 0, 1280, 1024}, none, {307, 262, 666, 500}},           // too wide only
        {800, 2000, {0, 0, 1280, 1024}, none, {240, 212, 800, 600}},           // too tall only
        {3000, 2000, {1920, 24, 1280, 1000}, none, {1920, 44, 1280, 960}},     // a second display, a panel above
        {16384, 16384, {0, 0, 640, 480}, titled, {21, 30, 597, 448}},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(std::to_string(c.want_w) + "x" + std::to_string(c.want_h) + " in " + std::to_string(c.usable.w) +
                     "x" + std::to_string(c.usable.h) + " frame top " + std::to_string(c.frame.top));
        EXPECT_EQ(host::windowPlacement(c.want_w, c.want_h, c.usable, c.frame), c.window);
    }
}

TEST(WindowPlacement, FrameAlwaysInsideTheUsableArea) {
    const host::WindowFrame frames[] = {{}, {30, 2, 2, 2}, {24, 0, 0, 0}, {40, 8, 8, 8}};
    const ViewRect areas[] = {{0, 0, 1280, 1024}, {0, 27, 1920, 1053}, {1920, 0, 1024, 768}, {0, 0, 800, 600}};
    for (const ViewRect& usable : areas)
        for (const host::WindowFrame& frame : frames)
            for (int w = 160; w <= 4000; w += 173)
                for (int h = 160; h <= 3000; h += 131) {
                    ViewRect r = host::windowPlacement(w, h, usable, frame);
                    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
                    ASSERT_GE(r.x - frame.left, usable.x);
                    ASSERT_GE(r.y - frame.top, usable.y);
                    ASSERT_LE(r.x + r.w + frame.right, usable.x + usable.w);
                    ASSERT_LE(r.y + r.h + frame.bottom, usable.y + usable.h);
                    ASSERT_LE(r.w, w);
                    ASSERT_LE(r.h, h);
                    bool fits = w + frame.left + frame.right <= usable.w && h + frame.top + frame.bottom <= usable.h;
                    if (fits) {
                        ASSERT_EQ(r.w, w);
                        ASSERT_EQ(r.h, h);
                    } else {
                        ASSERT_LE(std::abs(r.w * 3 - r.h * 4), 4) << r.w << "x" << r.h << " is not 4:3";
                    }
                }
}

} // namespace
