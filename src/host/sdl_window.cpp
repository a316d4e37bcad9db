/*
 * Shows the emulated screen in an SDL window and turns window events into PC keys and requests.
 * Opening sets up the renderer and one streaming texture each for graphics and text, with larger
 * intermediate textures where the renderer is fast enough. Each present compares its input with
 * what was last shown, fills its texture and hands it to a common routine that scales to 4:3. The
 * stale flag ties the parts together: showing, hiding, closing and window events set it, so that
 * the next present draws even an unchanged picture.
 */
#include "host/sdl_window.h"
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <optional>
#include "platform/devices.h"

namespace host {

namespace {
// A 320 x 200 screen is first enlarged four times with hard pixel edges, then stretched smoothly,
// so that uneven window sizes blur only the edges of pixels.
constexpr int scaleFactor = 4;      // nearest-neighbour up to 1280 x 800, then smooth to the window
constexpr int textScaleFactor = 2;  // text: up to 1440 x 800

// Tells whether the CPU does the drawing: by SDL's own flag, or for a GL renderer by the name the
// driver gives. If that name cannot be had, the renderer counts as hardware.
bool softwareRendering(SDL_Renderer*, const SDL_RendererInfo& info) {
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    // A GL renderer may still be drawn by the CPU (Mesa's llvmpipe, as under Xvfb).
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = getString ? reinterpret_cast<const char*>(getString(0x1F01 /* GL_RENDERER */)) : nullptr;
    return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "Software"));
}
} // namespace

SdlWindow::~SdlWindow() { close(); }

// Returns true at once when the window is already open. Each failure undoes what was set up before
// it, so the caller can go on without a window.
bool SdlWindow::open() {
    if (window_) return true;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
    // Keeps SDL from installing its own SIGINT and SIGTERM handlers, which would turn those
    // signals into SDL_QUIT events. It has to be set before SDL starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // SDL falls back to drawing nowhere when the display cannot be reached;
    // then the terminal shows the screen instead. Asked for by name, it stays.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!std::getenv("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    window_ = SDL_CreateWindow("LETO 1996 invitation", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        // close() gives the video subsystem back only when there is a window, so this path does it
        // by hand.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    // Without an accelerated renderer the software one is tried, without asking for vsync.
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer_) {
        close();
        return false;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    // Read back from the renderer, since the request for vsync may not have been granted.
    vsync_ = info.flags & SDL_RENDERER_PRESENTVSYNC;
    SDL_DisplayMode mode{};
    // A rate outside 30 to 240 Hz, such as the 0 SDL gives when it does not know, leaves
    // refreshHz_ as it was.
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 && mode.refresh_rate >= 30 &&
        mode.refresh_rate <= 240)
        refreshHz_ = mode.refresh_rate;
    // SDL reads this hint when a texture is created, so the order matters: the two screen textures
    // are made under "nearest", the enlarged ones below under "linear".
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    screen_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
    textScreen_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, textScreenWidth,
                                    textScreenHeight);
    // The sharp two-step scaling costs a software rasterizer half a core; it gets one step.
    if ((info.flags & SDL_RENDERER_TARGETTEXTURE) && !softwareRendering(renderer_, info)) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 320 * scaleFactor,
                                    200 * scaleFactor);
        textScaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                        textScreenWidth * textScaleFactor, textScreenHeight * textScaleFactor);
    }
    // Only the two screen textures are required. If an enlarged one could not be made, its pointer
    // is null and showScreen scales in one step.
    if (!screen_ || !textScreen_) {
        close();
        return false;
    }
    // Typed characters come as SDL_TEXTINPUT events, which pumpEvents relies on for everything
    // printable.
    SDL_StartTextInput();
    visible_ = true;
    return true;
}

// Also serves a half-finished open() and repeated calls, as null pointers are skipped and all are
// cleared at the end. Textures go before their renderer, and the renderer before its window.
void SdlWindow::close() {
    for (SDL_Texture* texture : {scaled_, screen_, textScaled_, textScreen_})
        if (texture) SDL_DestroyTexture(texture);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    scaled_ = screen_ = textScaled_ = textScreen_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    // A window opened later starts empty, so nothing may count as shown already.
    shownKind_ = Shown::nothing;
    stale_ = true;
}

void SdlWindow::show(bool visible) {
    if (!window_ || visible == visible_) return;
    visible_ = visible;
    // Presents are dropped while the window is hidden, so the first one after it reappears has to
    // draw.
    stale_ = true;
    if (visible) SDL_ShowWindow(window_);
    else SDL_HideWindow(window_);
}

// Takes 64000 bytes of pixels and 768 of palette, and keeps a copy of both in shown_. The palette
// is part of the comparison because a fade can change the picture while the pixels stay the same.
void SdlWindow::present(const uint8_t* pixels, const uint8_t* palette) {
    if (!window_ || !visible_) return;
    // A screen that did not change since the last present is not sent again.
    if (!stale_ && shownKind_ == Shown::graphics && shown_.size() == 64000 + 768 &&
        std::memcmp(shown_.data(), pixels, 64000) == 0 && std::memcmp(shown_.data() + 64000, palette, 768) == 0)
        return;
    shown_.assign(pixels, pixels + 64000);
    shown_.insert(shown_.end(), palette, palette + 768);
    shownKind_ = Shown::graphics;
    stale_ = false;
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = 0xFF000000u | uint32_t(pc::dacLevelTo8(palette[i * 3])) << 16 |
                     uint32_t(pc::dacLevelTo8(palette[i * 3 + 1])) << 8 | pc::dacLevelTo8(palette[i * 3 + 2]);
    void* target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(screen_, nullptr, &target, &pitch) == 0) {
        for (int y = 0; y < 200; ++y) {
            // The pitch is in bytes and may be more than the 1280 that 320 pixels need, so each
            // row is found from it.
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target) + y * pitch);
            for (int x = 0; x < 320; ++x) row[x] = colours[pixels[y * 320 + x]];
        }
        SDL_UnlockTexture(screen_);
    }
    showScreen(screen_, scaled_);
}

// Works as present() does, but compares a key made from the text memory, cursor and blink phase.
// The shown kind is checked too, so a switch from graphics back to the same text is drawn.
void SdlWindow::presentText(const uint8_t* textMemory, const TextCursor& cursor, BlinkPhase blink) {
    if (!window_ || !visible_) return;
    // Unchanged text memory, cursor and blink give the same picture: not sent again.
    TextScreenKey key = textScreenKey(textMemory, cursor, blink);
    if (!stale_ && shownKind_ == Shown::text && key == shownText_) return;
    shownText_ = key;
    shownKind_ = Shown::text;
    stale_ = false;
    textPixels_.resize(size_t(textScreenWidth) * textScreenHeight);
    // Rendered as colour indices first, then turned into ARGB below through the 16 text colours.
    renderTextScreen(textMemory, cursor, blink, textPixels_.data());
    const auto& palette = textPalette();
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = 0xFF000000u | uint32_t(pc::dacLevelTo8(palette[size_t(i) * 3])) << 16 |
                     uint32_t(pc::dacLevelTo8(palette[size_t(i) * 3 + 1])) << 8 | pc::dacLevelTo8(palette[size_t(i) * 3 + 2]);
    void* target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(textScreen_, nullptr, &target, &pitch) == 0) {
        for (int y = 0; y < textScreenHeight; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target) + y * pitch);
            const uint8_t* from = textPixels_.data() + size_t(y) * textScreenWidth;
            // The mask keeps the index inside the 16-entry table.
            for (int x = 0; x < textScreenWidth; ++x) row[x] = colours[from[x] & 15];
        }
        SDL_UnlockTexture(textScreen_);
    }
    showScreen(textScreen_, textScaled_);
}

// Fits the largest 4:3 area into the output and centres it. At 1920 x 1080 the full width would
// need 1440 rows, so the height becomes 1080, the width 1440, and 240 columns stay black on either
// side.
void SdlWindow::showScreen(SDL_Texture* screen, SDL_Texture* scaled) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    // The monitor of the time showed 320 x 200, and 720 x 400 text, at 4:3.
    SDL_Rect area{0, 0, w, w * 3 / 4};
    if (area.h > h) {
        area.h = h;
        area.w = h * 4 / 3;
    }
    area.x = (w - area.w) / 2;
    area.y = (h - area.h) / 2;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (scaled) {
        // First step: the screen fills the enlarged texture, which replaces its old content. The
        // target must go back to the window before the clear and the final copy.
        SDL_SetRenderTarget(renderer_, scaled);
        SDL_RenderCopy(renderer_, screen, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, scaled, nullptr, &area);
    } else {
        // The whole output is cleared for each frame, as its content after a present is not
        // defined and the bars would otherwise show leftovers.
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, screen, nullptr, &area);
    }
    SDL_RenderPresent(renderer_);
}

namespace {
// Covers only keys that type no printable character. Letters, digits and the space give nothing
// here because they arrive as text input; mapping them too would deliver them twice.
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
    // Scan codes of F1 to F10 run on from 3Bh, so F3 gives 3Dh and F10 gives 44h.
    if (key.sym >= SDLK_F1 && key.sym <= SDLK_F10) return PcKey{uint8_t(0x3B + (key.sym - SDLK_F1)), 0};
    return std::nullopt;
}
} // namespace

// Handles all waiting events without blocking and calls back from inside the loop. Host shortcuts
// are tested before the key mapping, so the program does not see them.
void SdlWindow::pumpEvents(const std::function<void(PcKey)>& key, const std::function<void()>& breakRequest,
                           const std::function<void()>& screenshot) {
    if (!window_) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: breakRequest(); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) breakRequest();
            // Any window event, such as a resize or an uncovering, may have spoiled the picture,
            // so the next present draws again.
            stale_ = true;
            break;
        case SDL_KEYDOWN: {
            const SDL_Keysym& k = event.key.keysym;
            // Alt-Enter switches full screen and stops here; otherwise the program would get an
            // Enter as well.
            if (k.sym == SDLK_RETURN && (k.mod & KMOD_ALT)) {
                bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                break;
            }
            if (k.sym == SDLK_F12) {
                // A held F12 takes one screenshot; its repeats are swallowed.
                if (!event.key.repeat) screenshot();
                break;
            }
            // Ctrl-C and Ctrl-Pause ask for a break, as Ctrl-Break does on a PC.
            if ((k.mod & KMOD_CTRL) && (k.sym == SDLK_c || k.sym == SDLK_PAUSE)) {
                breakRequest();
                break;
            }
            if (auto pcKey = pcKeyFor(k)) key(*pcKey);
            break;
        }
        case SDL_TEXTINPUT: {
            // Printable characters arrive here, already with their shift state.
            uint8_t c = uint8_t(event.text.text[0]);
            // Accepts exactly one printable ASCII character. A letter such as é comes as two UTF-8
            // bytes, the first above 126, and is dropped, as is any longer text.
            if (c >= 32 && c < 127 && event.text.text[1] == 0) key(keyForCharacter(c));
            break;
        }
        default: break;
        }
    }
}

} // namespace host
