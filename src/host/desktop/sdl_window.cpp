#include "host/desktop/sdl_window.h"
#include <SDL.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <optional>
#include "host/common/sharp_scale.h"
#include "platform/devices.h"

namespace host {

namespace {
bool softwareRendering(SDL_Renderer*, const SDL_RendererInfo& info) {
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    // A GL renderer may still be drawn by the CPU (Mesa's llvmpipe, as under Xvfb).
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = getString ? reinterpret_cast<const char*>(getString(0x1F01 /* GL_RENDERER */)) : nullptr;
    return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "Software"));
}

// Without a GPU device node every GL renderer is drawn by the CPU, and
// bringing one up (Mesa's llvmpipe) costs a quarter of a second.
bool noGpuDevice() {
    if (std::getenv("SDL_RENDER_DRIVER")) return false;  // asked for by name: tried
#ifdef _WIN32
    return false;  // Linux's device nodes; SDL's own choice picks Direct3D where there is one
#endif
    for (const char* node : {"/dev/dri/renderD128", "/dev/dri/card0", "/dev/nvidia0", "/dev/dri/renderD129"})
        if (::access(node, F_OK) == 0) return false;
    return true;
}

uint32_t argbOf(const uint8_t* rgb6) {
    return 0xFF000000u | uint32_t(pc::dacLevelTo8(rgb6[0] & 63)) << 16 | uint32_t(pc::dacLevelTo8(rgb6[1] & 63)) << 8 |
           pc::dacLevelTo8(rgb6[2] & 63);
}

// Each pixel repeated fx times across and each row fy times down.
void repeatPixels(const uint32_t* from, int width, int height, int fx, int fy, uint8_t* to, int pitch) {
    for (int y = 0; y < height; ++y) {
        uint32_t* first = reinterpret_cast<uint32_t*>(to + size_t(y) * fy * size_t(pitch));
        const uint32_t* row = from + size_t(y) * width;
        uint32_t* out = first;
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < fx; ++k) *out++ = row[x];
        for (int k = 1; k < fy; ++k)
            std::memcpy(to + (size_t(y) * fy + k) * size_t(pitch), first, size_t(width) * fx * 4);
    }
}
} // namespace

SdlWindow::~SdlWindow() { close(); }

void SdlWindow::configure(const HostSettings& settings) {
    scale_ = settings.scale;
    startWidth_ = settings.window_width;
    startHeight_ = settings.window_height;
    startFullscreen_ = settings.fullscreen;
    stale_ = true;
}

bool SdlWindow::open() {
    if (window_) return true;
#ifndef _WIN32
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
#endif
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's class is the desktop entry's name and its StartupWMClass,
    // so that docks tie the window to the entry; one the user sets stays.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", "leto-invite", 0);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", "leto-invite", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // SDL falls back to drawing nowhere when the display cannot be reached;
    // then the terminal shows the screen instead. Asked for by name, it stays.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!std::getenv("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // Inside the display's usable area (panels left out), a size too large
    // for it made the largest 4:3 that fits.
    SDL_Rect bounds{};
    bool bounded = SDL_GetDisplayUsableBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0;
    ViewRect usable{bounds.x, bounds.y, bounds.w, bounds.h};
    ViewRect place = bounded ? windowPlacement(startWidth_, startHeight_, usable, {})
                             : ViewRect{int(SDL_WINDOWPOS_CENTERED), int(SDL_WINDOWPOS_CENTERED), startWidth_, startHeight_};
    window_ = SDL_CreateWindow("LETO 1996 invitation", place.x, place.y, place.w, place.h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                   (startFullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!window_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // The window manager's frame (title bar, borders) is learnt a little
    // after the window is shown: the window is placed again then.
    framePending_ = bounded && !startFullscreen_;
    usable_ = usable;
    placed_ = place;
    framePendingUntil_ms_ = SDL_GetTicks64() + 2000;
    // Drawn by the CPU, a renderer spends a quarter of a core on texture
    // uploads and filtering for 18 new frames a second: there the picture
    // is made here, once per changed screen, straight into the window's own
    // surface (the X server's shared memory), and no renderer is kept.
    bool cpuDrawn = noGpuDevice();
    if (!cpuDrawn) {
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            close();
            return false;
        }
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        vsync_ = info.flags & SDL_RENDERER_PRESENTVSYNC;
        targets_ = info.flags & SDL_RENDERER_TARGETTEXTURE;
        rendererName_ = info.name ? info.name : "";
        cpuDrawn = softwareRendering(renderer_, info) || !targets_;
        if (cpuDrawn) {
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
        }
    }
    cpuScaling_ = cpuDrawn;
    surfaceMode_ = false;
    if (cpuDrawn) {
        // The native framebuffer, not one that SDL would draw through a renderer again.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        vsync_ = false;
        if (SDL_GetWindowSurface(window_)) {
            surfaceMode_ = true;
            rendererName_ = "window surface";
        } else {
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
            if (!renderer_) {
                close();
                return false;
            }
            rendererName_ = "software";
        }
    }
    readRefreshRate();
    SDL_StartTextInput();
    visible_ = true;
    stale_ = true;
    return true;
}

void SdlWindow::keepFrameOnScreen() {
    WindowFrame frame;
    bool known = SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) == 0 &&
                 (frame.top > 0 || frame.left > 0 || frame.bottom > 0 || frame.right > 0);
    // No frame within two seconds: there is no window manager that draws one.
    if (!known) {
        framePending_ = SDL_GetTicks64() < framePendingUntil_ms_;
        return;
    }
    framePending_ = false;
    if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) return;
    ViewRect framed = windowPlacement(startWidth_, startHeight_, usable_, frame);
    if (framed == placed_) return;
    SDL_SetWindowSize(window_, framed.w, framed.h);
    SDL_SetWindowPosition(window_, framed.x, framed.y);
    placed_ = framed;
    stale_ = true;
}

void SdlWindow::readRefreshRate() {
    SDL_DisplayMode mode{};
    // An unknown or implausible rate (0 from some drivers) is taken as 60 Hz.
    refreshHz_ = 60;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 && mode.refresh_rate >= 30 &&
        mode.refresh_rate <= 240)
        refreshHz_ = mode.refresh_rate;
}

void SdlWindow::destroyTextures(Layer& layer) {
    for (SDL_Texture* texture : {layer.screen, layer.scaled})
        if (texture) SDL_DestroyTexture(texture);
    layer.screen = layer.scaled = nullptr;
    layer.scaled_w = layer.scaled_h = 0;
    layer.scaledCurrent = false;
}

void SdlWindow::close() {
    destroyTextures(graphics_);
    destroyTextures(text_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    renderer_ = nullptr;
    window_ = nullptr;
    scaler_.reset();
    surfaceLayer_ = nullptr;
    surfaceMode_ = false;
    framePending_ = false;
    shownKind_ = Shown::nothing;
    stale_ = true;
}

void SdlWindow::show(bool visible) {
    if (!window_ || visible == visible_) return;
    visible_ = visible;
    stale_ = true;
    if (visible) SDL_ShowWindow(window_);
    else SDL_HideWindow(window_);
}

bool SdlWindow::present(const uint8_t* pixels, const uint8_t* palette) {
    if (!window_ || !visible_) return false;
    if (!stale_ && shownKind_ == Shown::graphics && shown_.size() == 64000 + 768 &&
        std::memcmp(shown_.data(), pixels, 64000) == 0 && std::memcmp(shown_.data() + 64000, palette, 768) == 0)
        return false;
    bool changed = shownKind_ != Shown::graphics || shown_.size() != 64000 + 768 ||
                   std::memcmp(shown_.data(), pixels, 64000) != 0 || std::memcmp(shown_.data() + 64000, palette, 768) != 0;
    shownKind_ = Shown::graphics;
    bool whole = stale_;
    stale_ = false;
    if (changed) {
        shown_.assign(pixels, pixels + 64000);
        shown_.insert(shown_.end(), palette, palette + 768);
        graphics_.rgb.resize(64000 * 3);
        paletteToRgb(pixels, 64000, palette, graphics_.rgb.data());
        if (!surfaceMode_) {
            uint32_t colours[256];
            for (int i = 0; i < 256; ++i) colours[i] = argbOf(palette + i * 3);
            graphics_.argb.resize(64000);
            for (size_t i = 0; i < 64000; ++i) graphics_.argb[i] = colours[pixels[i]];
        }
        graphics_.scaledCurrent = false;
    }
    if (surfaceMode_) drawOnSurface(graphics_, changed, whole);
    else draw(graphics_);
    return true;
}

bool SdlWindow::presentText(const uint8_t* textMemory, const TextCursor& cursor, BlinkPhase blink) {
    if (!window_ || !visible_) return false;
    // Unchanged text memory, cursor and blink give the same picture: not sent again.
    TextScreenKey key = textScreenKey(textMemory, cursor, blink);
    bool changed = shownKind_ != Shown::text || !(key == shownText_);
    if (!stale_ && !changed) return false;
    shownKind_ = Shown::text;
    bool whole = stale_;
    stale_ = false;
    if (changed || text_.argb.empty()) {
        shownText_ = key;
        textPixels_.resize(size_t(textScreenWidth) * textScreenHeight);
        renderTextScreen(textMemory, cursor, blink, textPixels_.data());
        const auto& palette = textPalette();
        uint8_t palette256[768] = {};
        std::memcpy(palette256, palette.data(), palette.size());
        for (uint8_t& index : textPixels_) index &= 15;
        text_.rgb.resize(textPixels_.size() * 3);
        paletteToRgb(textPixels_.data(), textPixels_.size(), palette256, text_.rgb.data());
        if (!surfaceMode_) {
            uint32_t colours[16];
            for (int i = 0; i < 16; ++i) colours[i] = argbOf(palette.data() + i * 3);
            text_.argb.resize(textPixels_.size());
            for (size_t i = 0; i < textPixels_.size(); ++i) text_.argb[i] = colours[textPixels_[i]];
        }
        text_.scaledCurrent = false;
    }
    if (surfaceMode_) drawOnSurface(text_, changed, whole);
    else draw(text_);
    return true;
}

// The texture of the whole multiple: streaming when filled here, a render
// target when the renderer fills it; made again when its size changes.
bool SdlWindow::ensureScaled(Layer& layer, const ViewGeometry& g, bool target) {
    if (layer.scaled && layer.scaled_w == g.scaled_w && layer.scaled_h == g.scaled_h) return true;
    if (layer.scaled) SDL_DestroyTexture(layer.scaled);
    layer.scaled = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     target ? SDL_TEXTUREACCESS_TARGET : SDL_TEXTUREACCESS_STREAMING, g.scaled_w,
                                     g.scaled_h);
    layer.scaled_w = layer.scaled ? g.scaled_w : 0;
    layer.scaled_h = layer.scaled ? g.scaled_h : 0;
    layer.scaledCurrent = false;
    return layer.scaled != nullptr;
}

void SdlWindow::draw(Layer& layer) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    ViewGeometry g = viewGeometry(w, h, layer.width, layer.height, scale_);
    SDL_Rect picture{g.picture.x, g.picture.y, g.picture.w, g.picture.h};
    SDL_ScaleMode last = g.smooth() ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
    SDL_Texture* shown = nullptr;
    bool multiple = g.factor_x > 1 || g.factor_y > 1;
    if (cpuScaling_ && multiple && ensureScaled(layer, g, false)) {
        if (!layer.scaledCurrent) {
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(layer.scaled, nullptr, &pixels, &pitch) == 0) {
                repeatPixels(layer.argb.data(), layer.width, layer.height, g.factor_x, g.factor_y,
                             static_cast<uint8_t*>(pixels), pitch);
                SDL_UnlockTexture(layer.scaled);
                layer.scaledCurrent = true;
            }
        }
        shown = layer.scaled;
    } else {
        if (!layer.screen) {
            layer.screen = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             layer.width, layer.height);
            if (!layer.screen) return;
            layer.scaledCurrent = false;
        }
        // The screen texture is refreshed with the picture; the scaled one is
        // drawn again each time, as a renderer may lose a target's contents.
        SDL_UpdateTexture(layer.screen, nullptr, layer.argb.data(), layer.width * 4);
        shown = layer.screen;
        if (multiple && targets_ && ensureScaled(layer, g, true)) {
            SDL_SetTextureScaleMode(layer.screen, SDL_ScaleModeNearest);
            SDL_SetRenderTarget(renderer_, layer.scaled);
            SDL_RenderCopy(renderer_, layer.screen, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            shown = layer.scaled;
        }
    }
    SDL_SetTextureScaleMode(shown, last);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, shown, nullptr, &picture);
    SDL_RenderPresent(renderer_);
}

void SdlWindow::drawOnSurface(Layer& layer, bool changed, bool whole) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // made again by SDL after a resize
    if (!surface) return;
    ViewGeometry g = viewGeometry(surface->w, surface->h, layer.width, layer.height, scale_);
    const ViewRect& p = g.picture;
    bool moved = !(p == surfacePicture_) || surfaceLayer_ != &layer;
    if (!scaler_ || scalerFrom_w_ != layer.width || scalerFrom_h_ != layer.height || scalerTo_w_ != p.w ||
        scalerTo_h_ != p.h) {
        scaler_ = std::make_unique<SharpScaler>(layer.width, layer.height, p.w, p.h);
        scalerFrom_w_ = layer.width;
        scalerFrom_h_ = layer.height;
        scalerTo_w_ = p.w;
        scalerTo_h_ = p.h;
        picture_.resize(size_t(p.w) * p.h * 3);
        changed = true;
    }
    if (changed || moved) scaler_->scale(layer.rgb.data(), picture_.data());
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    // The whole surface after a resize or expose, only the picture otherwise.
    whole = whole || moved;
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    auto* target = static_cast<uint8_t*>(surface->pixels) + size_t(p.y) * surface->pitch +
                   size_t(p.x) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(p.w, p.h, SDL_PIXELFORMAT_RGB24, picture_.data(), p.w * 3, surface->format->format, target,
                      surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_Rect rect{p.x, p.y, p.w, p.h};
    if (whole) SDL_UpdateWindowSurface(window_);
    else SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    surfacePicture_ = p;
    surfaceLayer_ = &layer;
}

std::string SdlWindow::description() const {
    if (rendererName_.empty()) return "no window";
    return "renderer " + rendererName_ + (cpuScaling_ ? ", whole multiple made on the CPU" : ", scaled by the renderer") +
           (vsync_ ? ", vsync" : ", no vsync") + ", " + std::to_string(refreshHz_) + " Hz";
}

std::vector<uint8_t> SdlWindow::viewImage(int& width, int& height) const {
    const Layer& layer = shownKind_ == Shown::text ? text_ : graphics_;
    if (!window_ || shownKind_ == Shown::nothing || layer.rgb.empty()) return {};
    int w = 0, h = 0;
    if (renderer_) SDL_GetRendererOutputSize(renderer_, &w, &h);
    else SDL_GetWindowSizeInPixels(window_, &w, &h);
    ViewRect picture = viewGeometry(w, h, layer.width, layer.height, ScaleMode::sharp).picture;
    // Never smaller than the screen's own 4:3 size, so a small window still gives a readable picture.
    if (picture.w < layer.width)
        picture = viewGeometry(layer.width, layer.width * 3 / 4, layer.width, layer.height, ScaleMode::sharp).picture;
    std::vector<uint8_t> out(size_t(picture.w) * picture.h * 3);
    sharpScale(layer.rgb.data(), layer.width, layer.height, out.data(), picture.w, picture.h);
    width = picture.w;
    height = picture.h;
    return out;
}

namespace {
std::optional<PcKey> pcKeyFor(const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_UP: return keyUp;
    case SDLK_DOWN: return keyDown;
    case SDLK_LEFT: return keyLeft;
    case SDLK_RIGHT: return keyRight;
    case SDLK_ESCAPE: return keyEsc;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return keyEnter;
    case SDLK_BACKSPACE: return keyBackspace;
    case SDLK_TAB: return PcKey{0x0F, 0x09};
    case SDLK_HOME: return PcKey{0x47, 0};
    case SDLK_END: return PcKey{0x4F, 0};
    case SDLK_PAGEUP: return PcKey{0x49, 0};
    case SDLK_PAGEDOWN: return PcKey{0x51, 0};
    case SDLK_INSERT: return PcKey{0x52, 0};
    case SDLK_DELETE: return PcKey{0x53, 0};
    default: break;
    }
    if (key.sym >= SDLK_F1 && key.sym <= SDLK_F10) return PcKey{uint8_t(0x3B + (key.sym - SDLK_F1)), 0};
    return std::nullopt;
}

// Keys that are no key press on their own: a PC's BIOS put nothing in its
// buffer for them either.
bool isModifier(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK: return true;
    default: return false;
    }
}
} // namespace

void SdlWindow::pumpEvents(const std::function<void(PcKey)>& key, const std::function<void()>& breakRequest,
                           const std::function<void()>& screenshot, const std::function<void()>& viewScreenshot) {
    if (!window_) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: breakRequest(); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) breakRequest();
            // Moved to another display: pace to that one's refresh.
            if (event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) readRefreshRate();
            stale_ = true;
            break;
        case SDL_RENDER_TARGETS_RESET: stale_ = true; break;
        case SDL_RENDER_DEVICE_RESET:
            // Every texture is gone with the device: made again on the next draw.
            destroyTextures(graphics_);
            destroyTextures(text_);
            stale_ = true;
            break;
        case SDL_KEYDOWN: {
            const SDL_Keysym& k = event.key.keysym;
            if (k.sym == SDLK_RETURN && (k.mod & KMOD_ALT)) {
                bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                break;
            }
            if (k.sym == SDLK_F12) {
                if (!event.key.repeat) (k.mod & KMOD_SHIFT) ? viewScreenshot() : screenshot();
                break;
            }
            if (!event.key.repeat && !isModifier(k.sym)) ++presses_;
            if ((k.mod & KMOD_CTRL) && (k.sym == SDLK_c || k.sym == SDLK_PAUSE)) {
                breakRequest();
                break;
            }
            if (auto pcKey = pcKeyFor(k)) key(*pcKey);
            break;
        }
        case SDL_MOUSEBUTTONDOWN: ++presses_; break;
        case SDL_TEXTINPUT: {
            // Printable characters arrive here, already with their shift state.
            uint8_t c = uint8_t(event.text.text[0]);
            if (c >= 32 && c < 127 && event.text.text[1] == 0) key(keyForCharacter(c));
            break;
        }
        default: break;
        }
    }
    if (framePending_) keepFrameOnScreen();
}

} // namespace host
