// The host of the page: the PC's screen in a canvas, keys and touches from
// the page, the cards heard through an AudioWorklet, the browser's clock.
// The program's waits yield to the browser (the build's ASYNCIFY), one
// animation frame at a time, so the page never blocks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "host/common/audio_steering.h"
#include "host/common/text_screen.h"
#include "platform/machine.h"

namespace host {

class WebHost : public pc::Host {
public:
    WebHost();
    void syncClock() override;
    void videoModeChanged(uint8_t mode) override;
    void consoleWrite(std::string_view text) override;
    void keyboardPolled(bool empty) override;
    void waitForKey() override;
    pc::TimeOfDay timeOfDay() override;
    bool audioOpen(pc::AudioCard card, const pc::AudioFormat& format) override;
    void audioWrite(pc::AudioCard card, const uint8_t* bytes, size_t count) override;
    void audioClose(pc::AudioCard card) override;

    // After the program ended: the last screen (the credits) drawn once more.
    void finish();

private:
    void pumpKeys();
    void keysAsked();
    // Tells the page while the sound setup asks its questions.
    void setupShowing(bool showing);
    // Presents the screen when it changed, hands the frame's sound over,
    // then waits for the browser's next frame.
    void paceFrame();
    void present();
    void toRgba(const uint8_t* pixels, size_t count, const uint8_t* palette6, int entries);
    void flushAudio();

    double start_ms_ = 0, last_ms_ = 0, virtual_ms_ = 0;
    uint8_t mode_ = 0x03;
    bool graphicsSeen_ = false, setupShowing_ = false;
    // What the canvas shows, to send a picture only when it changed.
    std::vector<uint8_t> shown_;
    TextScreenKey shownText_{};
    bool shownIsText_ = false, shownAny_ = false;
    std::vector<uint8_t> rgba_;
    std::vector<uint8_t> textPixels_;

    // The one card heard: its format, the steering of the worklet's fill,
    // and the frames of this frame waiting to be handed over.
    struct Output {
        bool open = false;
        pc::AudioFormat format{};
        AudioSteering steering;
        std::vector<float> batch;
        uint32_t batchFrames = 0;
        bool heard = false;  // a sound was handed over since the card opened
    };
    Output audio_;
    pc::AudioCard audioCard_ = pc::AudioCard::soundBlaster;
};

} // namespace host
