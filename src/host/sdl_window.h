// The mode 13h screen in an SDL2 window: 4:3, resizable, Alt+Enter for
// full screen, F12 for a screenshot. The only file that talks to SDL video.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>
#include "host/keys.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host {

class SdlWindow {
public:
    ~SdlWindow();
    // Opens the window; false when there is no display or SDL cannot.
    bool open();
    bool isOpen() const { return window_ != nullptr; }
    void close();
    void show(bool visible);
    void present(const uint8_t* pixels, const uint8_t* palette);
    int refreshHz() const { return refreshHz_; }
    bool hasVsync() const { return vsync_; }
    // Pumps events: keys for the PC, the host's own keys, a closed window.
    void pumpEvents(const std::function<void(PcKey)>& key, const std::function<void()>& breakRequest,
                    const std::function<void()>& screenshot);

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* screen_ = nullptr;
    SDL_Texture* scaled_ = nullptr;
    int refreshHz_ = 60;
    bool vsync_ = false;
    bool visible_ = true;
    bool stale_ = true;  // the window needs drawing even if the screen did not change
    std::vector<uint8_t> shown_;  // the pixels and palette last presented
};

} // namespace host
