// The PC's screen in an SDL2 window, mode 13h or 80 x 25 text, scaled as
// the settings say (sharp 4:3, whole multiples, or square pixels),
// resizable with black borders, Alt+Enter for full screen, F12 for a
// screenshot of the screen, Shift+F12 for one of the view as shown. The
// only file that talks to SDL video.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "host/common/host_settings.h"
#include "host/common/keys.h"
#include "host/common/sharp_scale.h"
#include "host/common/text_screen.h"
#include "host/common/view_geometry.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace host {

class SdlWindow {
public:
    ~SdlWindow();
    // Scale mode, window size and full screen at start; before open().
    void configure(const HostSettings& settings);
    // Opens the window; false when there is no display or SDL cannot.
    bool open();
    bool isOpen() const { return window_ != nullptr; }
    void close();
    void show(bool visible);
    // 320 x 200 indices through a 6-bit palette. True when the window was
    // drawn; a screen unchanged since the last one is not sent again.
    bool present(const uint8_t* pixels, const uint8_t* palette);
    // Text memory (80 x 25 cells) with the BIOS cursor, at the given blink phase.
    bool presentText(const uint8_t* textMemory, const TextCursor& cursor, BlinkPhase blink);
    int refreshHz() const { return refreshHz_; }
    bool hasVsync() const { return vsync_; }
    // Whether the scaling is done here on the CPU (no renderer that draws on a GPU).
    bool scalesOnCpu() const { return cpuScaling_; }
    // The renderer, who scales, vsync and refresh rate, for logs; "no window" before one opened.
    std::string description() const;
    // The view as shown, at 4:3 with sharp pixels at the window's current
    // size: RGB, 3 bytes a pixel. Empty when nothing was shown yet.
    std::vector<uint8_t> viewImage(int& width, int& height) const;
    // Keys pressed (not the host's own, not a modifier alone) and mouse
    // buttons clicked in the window so far.
    uint64_t presses() const { return presses_; }
    // Pumps events: keys for the PC, the host's own keys, a closed window.
    void pumpEvents(const std::function<void(PcKey)>& key, const std::function<void()>& breakRequest,
                    const std::function<void()>& screenshot, const std::function<void()>& viewScreenshot);

private:
    enum class Shown : uint8_t { nothing, graphics, text };
    // One screen kind: its colours, and the textures that carry it.
    struct Layer {
        int width = 0, height = 0;
        std::vector<uint32_t> argb;           // the screen through its palette (renderer path)
        std::vector<uint8_t> rgb;             // the same, 3 bytes a pixel (window surface path, screenshots)
        SDL_Texture* screen = nullptr;        // width x height (renderer scales)
        SDL_Texture* scaled = nullptr;        // the whole multiple
        int scaled_w = 0, scaled_h = 0;
        bool scaledCurrent = false;           // `scaled` holds the current argb
    };
    void draw(Layer& layer);
    // Without a renderer: the final picture made here into the window's own surface.
    void drawOnSurface(Layer& layer, bool changed, bool whole);
    bool ensureScaled(Layer& layer, const ViewGeometry& g, bool target);
    void destroyTextures(Layer& layer);
    void readRefreshRate();
    // Once the window manager's frame is known, the window placed again so
    // that the frame too is inside the display's usable area.
    void keepFrameOnScreen();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    Layer graphics_{320, 200, {}, {}, nullptr, nullptr, 0, 0, false};
    Layer text_{textScreenWidth, textScreenHeight, {}, {}, nullptr, nullptr, 0, 0, false};
    // The window surface path: the scaler for the current sizes, its output,
    // and what the surface holds.
    bool surfaceMode_ = false;
    std::unique_ptr<SharpScaler> scaler_;
    int scalerFrom_w_ = 0, scalerFrom_h_ = 0, scalerTo_w_ = 0, scalerTo_h_ = 0;
    std::vector<uint8_t> picture_;
    ViewRect surfacePicture_{};
    const Layer* surfaceLayer_ = nullptr;
    ScaleMode scale_ = ScaleMode::sharp;
    int startWidth_ = 960, startHeight_ = 720;
    bool startFullscreen_ = false;
    ViewRect usable_{}, placed_{};  // the display's usable area, and where the window was put
    bool framePending_ = false;
    uint64_t framePendingUntil_ms_ = 0;
    int refreshHz_ = 60;
    bool vsync_ = false;
    bool cpuScaling_ = false;
    bool targets_ = false;  // the renderer draws into textures
    bool visible_ = true;
    bool stale_ = true;  // the window needs drawing even if the screen did not change
    uint64_t presses_ = 0;
    std::string rendererName_;
    Shown shownKind_ = Shown::nothing;
    std::vector<uint8_t> shown_;  // the pixels and palette last presented
    TextScreenKey shownText_{};   // the text screen last presented
    std::vector<uint8_t> textPixels_;
};

} // namespace host
