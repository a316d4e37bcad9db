#include "host/web/web_host.h"
#include <emscripten.h>
#include <algorithm>
#include <cstring>
#include "host/common/clock.h"
#include "host/common/keys.h"
#include "host/common/view_geometry.h"
#include "platform/bios.h"
#include "platform/devices.h"
#include "platform/memory.h"

// The page's side of each call is in page.js (Module.invite...). Every
// entry into JavaScript is guarded there: an exception thrown through
// one would end the program without a word.
// clang-format off
EM_JS(double, inviteNow, (), { return performance.now(); });
EM_JS(int, inviteNextKey, (), { return Module.inviteNextKey(); });
EM_ASYNC_JS(void, inviteWaitFrame, (), { await Module.inviteWaitFrame(); });
EM_JS(void, invitePresent, (const uint8_t* rgba, int width, int height, int text), {
    Module.invitePresent(rgba, width, height, text);
});
EM_JS(void, inviteModeChanged, (int mode), { Module.inviteModeChanged(mode); });
EM_JS(void, inviteConsole, (const char* text, int length), { Module.inviteConsole(UTF8ToString(text, length)); });
EM_JS(int, inviteSeed, (uint8_t* out), { return Module.inviteSeed(out); });
EM_JS(void, inviteLocalTime, (uint8_t* out), { Module.inviteLocalTime(out); });
EM_JS(int, inviteAudioOpen, (int rate, int channels), { return Module.inviteAudioOpen(rate, channels); });
EM_JS(int, inviteAudioFill, (), { return Module.inviteAudioFill(); });
EM_JS(void, inviteAudioPost, (const float* samples, int frames), { Module.inviteAudioPost(samples, frames); });
EM_JS(void, inviteAudioClose, (), { Module.inviteAudioClose(); });
EM_JS(void, invitePersist, (), { Module.invitePersist(); });
EM_JS(void, inviteSetupShowing, (int showing), { Module.inviteSetupShowing(showing); });
// clang-format on

namespace host {

namespace {
// A page frozen or hidden for a while comes back at the time it left:
// the virtual clock takes at most this much of real time per step, so the
// kit does not replay minutes of interrupts at once.
constexpr double longestStep_ms = 100;

// The steering's target for the worklet's ring: a late animation frame
// (33 ms) at any phase, within about 40 ms from the kit to the worklet's output.
constexpr double audioTarget_ms = 24;
} // namespace

WebHost::WebHost() { start_ms_ = last_ms_ = inviteNow(); }

void WebHost::syncClock() {
    double now = inviteNow();
    virtual_ms_ += std::clamp(now - last_ms_, 0.0, longestStep_ms);
    last_ms_ = now;
    pc::setClock(inputClocksIn(std::chrono::nanoseconds(int64_t(virtual_ms_ * 1e6))));
    // The worklet plays on its own thread, so frames go to it as they are
    // made, also through a start-up that does not yield, in batches of
    // about 10 ms.
    if (audio_.open && audio_.batchFrames >= audio_.format.rate_hz / 100) flushAudio();
}

void WebHost::videoModeChanged(uint8_t mode) {
    mode_ = mode;
    if (mode == 0x13) {
        graphicsSeen_ = true;
        setupShowing(false);
    }
    inviteModeChanged(mode);
    // The settings file is written in text mode, before the graphics come.
    invitePersist();
}

void WebHost::consoleWrite(std::string_view text) { inviteConsole(text.data(), int(text.size())); }

// Before the intro's first graphics, the only thing that asks for keys on
// the text screen is the sound setup; it is over when the graphics come
// (or the program ends, when it was cancelled).
void WebHost::keysAsked() {
    if (!graphicsSeen_ && mode_ != 0x13) setupShowing(true);
}

void WebHost::setupShowing(bool showing) {
    if (showing == setupShowing_) return;
    setupShowing_ = showing;
    inviteSetupShowing(showing ? 1 : 0);
}

void WebHost::pumpKeys() {
    for (int code; (code = inviteNextKey()) >= 0;) pc::keyboardPush(uint8_t(code >> 8), uint8_t(code & 0xFF));
}

void WebHost::keyboardPolled(bool empty) {
    keysAsked();
    pumpKeys();
    if (empty && pc::keyboardEmpty()) paceFrame();
}

void WebHost::waitForKey() {
    keysAsked();
    pumpKeys();
    if (pc::keyboardEmpty()) paceFrame();
}

void WebHost::paceFrame() {
    present();
    flushAudio();
    inviteWaitFrame();
}

// Indices through `entries` colours of 6-bit DAC levels into the canvas's
// RGBA, each level widened as the DAC does.
void WebHost::toRgba(const uint8_t* pixels, size_t count, const uint8_t* palette6, int entries) {
    uint8_t colours[256][4] = {};
    for (int i = 0; i < entries; ++i) {
        for (int k = 0; k < 3; ++k) colours[i][k] = pc::dacLevelTo8(palette6[i * 3 + k]);
        colours[i][3] = 255;
    }
    rgba_.resize(count * 4);
    for (size_t i = 0; i < count; ++i) std::memcpy(&rgba_[i * 4], colours[pixels[i]], 4);
}

void WebHost::present() {
    if (mode_ == 0x13) {
        const uint8_t* vram = pc::seg(pc::graphicsSegment);
        const uint8_t* palette = pc::dacPalette();
        if (shownAny_ && !shownIsText_ && std::memcmp(shown_.data(), vram, 64000) == 0 &&
            std::memcmp(shown_.data() + 64000, palette, 768) == 0)
            return;
        shown_.assign(vram, vram + 64000);
        shown_.insert(shown_.end(), palette, palette + 768);
        shownAny_ = true;
        shownIsText_ = false;
        toRgba(vram, 64000, palette, 256);
        invitePresent(rgba_.data(), 320, 200, 0);
        return;
    }
    TextCursor cursor = biosTextCursor();
    BlinkPhase blink = blinkPhaseAt(uint64_t((inviteNow() - start_ms_) * 1e6));
    TextScreenKey key = textScreenKey(pc::seg(pc::textSegment), cursor, blink);
    if (shownAny_ && shownIsText_ && key == shownText_) return;
    shownText_ = key;
    shownAny_ = true;
    shownIsText_ = true;
    textPixels_.resize(size_t(textScreenWidth) * textScreenHeight);
    renderTextScreen(pc::seg(pc::textSegment), cursor, blink, textPixels_.data());
    for (uint8_t& index : textPixels_) index &= 15;
    toRgba(textPixels_.data(), textPixels_.size(), textPalette().data(), 16);
    invitePresent(rgba_.data(), textScreenWidth, textScreenHeight, 1);
}

void WebHost::finish() {
    setupShowing(false);
    shownAny_ = false;
    present();
    invitePersist();
}

pc::TimeOfDay WebHost::timeOfDay() {
    uint8_t t[4] = {};
    if (!inviteSeed(t)) inviteLocalTime(t);
    return {t[0], t[1], t[2], t[3]};
}

bool WebHost::audioOpen(pc::AudioCard card, const pc::AudioFormat& format) {
    if (audio_.open) return false;  // one card heard at a time
    if (!inviteAudioOpen(int(format.rate_hz), format.channels)) return false;
    audio_.open = true;
    audio_.format = format;
    audio_.steering = AudioSteering(format.rate_hz, size_t(format.rate_hz * audioTarget_ms / 1000));
    audio_.batch.clear();
    audio_.batchFrames = 0;
    audio_.heard = false;
    audioCard_ = card;
    return true;
}

void WebHost::audioWrite(pc::AudioCard card, const uint8_t* bytes, size_t count) {
    if (!audio_.open || card != audioCard_) return;
    const pc::AudioFormat& f = audio_.format;
    size_t samples = f.bits == 16 ? count / 2 : count;
    size_t frames = samples / f.channels;
    size_t at = audio_.batch.size();
    audio_.batch.resize(at + frames * f.channels);
    float* to = audio_.batch.data() + at;
    if (f.bits == 16) {
        for (size_t i = 0; i < frames * f.channels; ++i)
            to[i] = float(int16_t(uint16_t(bytes[i * 2] | bytes[i * 2 + 1] << 8))) / 32768.0f;
    } else {
        for (size_t i = 0; i < frames * f.channels; ++i) to[i] = float(int(bytes[i]) - 128) / 128.0f;
    }
    audio_.batchFrames += uint32_t(frames);
}

// The frames the card played since the last hand-over go to the worklet in
// one message, with the steering's corrections made on the way.
void WebHost::flushAudio() {
    if (!audio_.open || audio_.batchFrames == 0) return;
    int fill = inviteAudioFill();
    if (fill < 0) {
        // Not heard (the visitor has not clicked yet, or the context is
        // suspended): nothing piles up.
        audio_.batch.clear();
        audio_.batchFrames = 0;
        return;
    }
    uint8_t channels = audio_.format.channels;
    if (!audio_.heard) {
        // The card's silence before the music's first sound is not handed
        // over: a start-up that did not yield would send it as one burst,
        // and the ring would throw the first notes away with it.
        auto first = std::find_if(audio_.batch.begin(), audio_.batch.end(), [](float v) { return v != 0.0f; });
        size_t skip = size_t(first - audio_.batch.begin()) / channels * channels;
        audio_.batch.erase(audio_.batch.begin(), audio_.batch.begin() + ptrdiff_t(skip));
        audio_.heard = !audio_.batch.empty();
        if (!audio_.heard) {
            audio_.batchFrames = 0;
            return;
        }
    }
    size_t frames = audio_.steering.correct(audio_.batch, channels, size_t(fill));
    inviteAudioPost(audio_.batch.data(), int(frames));
    audio_.batch.clear();
    audio_.batchFrames = 0;
}

void WebHost::audioClose(pc::AudioCard card) {
    if (!audio_.open || card != audioCard_) return;
    flushAudio();
    audio_.open = false;
    inviteAudioClose();
}

} // namespace host

// Called from page.js.
extern "C" {
EMSCRIPTEN_KEEPALIVE int inviteScanCodeFor(int ch) { return host::keyForCharacter(uint8_t(ch)).scanCode; }

// The canvas's picture rectangle and the whole multiple before the smooth
// step, as the window computes them: x, y, w, h, then the multiple's w, h.
EMSCRIPTEN_KEEPALIVE void inviteViewGeometry(int canvas_w, int canvas_h, int screen_w, int screen_h, int* out) {
    host::ViewGeometry g = host::viewGeometry(canvas_w, canvas_h, screen_w, screen_h, host::ScaleMode::sharp);
    int values[6] = {g.picture.x, g.picture.y, g.picture.w, g.picture.h, g.scaled_w, g.scaled_h};
    std::memcpy(out, values, sizeof values);
}
}
