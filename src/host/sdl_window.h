// The PC's screen in an SDL2 window, mode 13h or 80 x 25 text: 4:3,
// resizable, Alt+Enter for full screen, F12 for a screenshot. The only
// file that talks to SDL video.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>
#include "host/keys.h"
#include "host/text_screen.h"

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
    // 320 x 200 indices through a 6-bit palette.
    void present(const uint8_t* pixels, const uint8_t* palette);
    // Text memory (80 x 25 cells) with the BIOS cursor, at the given blink phase.
    void presentText(const uint8_t* textMemory, const TextCursor& cursor, BlinkPhase blink);
    int refreshHz() const { return refreshHz_; }
    bool hasVsync() const { return vsync_; }
    // Pumps events: keys for the PC, the host's own keys, a closed window.
    void pumpEvents(const std::function<void(PcKey)>& key, const std::function<void()>& breakRequest,
                    const std::function<void()>& screenshot);

private:
    enum class Shown : uint8_t { nothing, graphics, text };
    // Copies the screen texture to the window at 4:3, through its scaled copy if any.
    void showScreen(SDL_Texture* screen, SDL_Texture* scaled);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* screen_ = nullptr;
    SDL_Texture* scaled_ = nullptr;
    SDL_Texture* textScreen_ = nullptr;  // 720 x 400
    SDL_Texture* textScaled_ = nullptr;
    int refreshHz_ = 60;
    bool vsync_ = false;
    bool visible_ = true;
    bool stale_ = true;  // the window needs drawing even if the screen did not change
    Shown shownKind_ = Shown::nothing;
    std::vector<uint8_t> shown_;  // the pixels and palette last presented
    TextScreenKey shownText_{};   // the text screen last presented
    std::vector<uint8_t> textPixels_;
};

} // namespace host
