// The host a user runs the program on: the real clock, an SDL window or
// the terminal for the screen, keys from the window, the terminal or a
// pipe, and breaks from the window and from signals.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include "host/common/clock.h"
#include "host/common/host_settings.h"
#include "host/desktop/pipe_typist.h"
#include "host/desktop/present_log.h"
#include "host/desktop/sdl_audio.h"
#include "host/desktop/sdl_window.h"
#include "host/desktop/terminal.h"
#include "platform/machine.h"

namespace host {

class RealHost : public pc::Host {
public:
    void start();   // before power-on: terminal, signals, clock
    // After the program ended, before finish(): a window that shows the
    // text screen keeps showing it, as DOS left it at the prompt, until a
    // key or a click in the window, a key typed in the terminal, a key left
    // in piped input or its end, the window closed, or a break. Returns at
    // once when a break ended the program or no window shows its screen.
    // `kitEnded`: the sound kit's fatal line ended it, perhaps before any
    // window opened; where standard output is no terminal that shows the
    // line, a window is opened for it when there is a display.
    void waitAfterEnd(bool kitEnded);
    void finish();  // after the program ended: window closed, terminal restored

    void syncClock() override;
    void videoModeChanged(uint8_t mode) override;
    void textScreenTouched() override;
    void consoleWrite(std::string_view text) override;
    void keyboardPolled(bool empty) override;
    void waitForKey() override;
    pc::TimeOfDay timeOfDay() override;
    bool audioOpen(pc::AudioCard card, const pc::AudioFormat& format) override;
    void audioWrite(pc::AudioCard card, const uint8_t* bytes, size_t count) override;
    void audioClose(pc::AudioCard card) override;
    // Whether start() found an audio output: the PC gets sound cards only then.
    bool hasAudioOutput() const { return audio_.available(); }
    bool windowOpen() const { return window_.isOpen(); }
    // SDL's words for why there is none.
    const std::string& audioProbeError() const { return audio_.probeError(); }

private:
    using Clock = std::chrono::steady_clock;
    void pumpInput();
    void pushKey(PcKey key);
    // True when the window was drawn.
    bool presentFrame();
    void pumpWindow(const std::function<void(PcKey)>& key, const std::function<void()>& closed);
    void writeScreenScreenshot();
    void writeViewScreenshot();
    std::string screenshotFolder() const;
    void idleUntil(Clock::time_point deadline);
    void serviceTerminalSignals();
    void paceFrame();
    BlinkPhase textBlinkPhase() const;
    void noteIfNothingShows();
    bool drawingOnTerminal() const;

    Clock::time_point start_{};
    Clock::time_point nextFrame_{};
    static constexpr std::chrono::milliseconds wakeSpacing{17};  // the longest idle sleep
    Clock::time_point lastTerminalFrame_{};
    std::string startFolder_;
    SdlWindow window_;
    TerminalScreen screen_;
    PipeTypist typist_;
    SdlAudio audio_;
    PresentLog presentLog_;
    bool audioStats_ = false;
    std::string terminalBytes_;
    bool keysFromTerminal_ = false, keysFromPipe_ = false, outputIsTerminal_ = false;
    bool linesOnTerminal_ = false;  // standard output is a terminal, drawing or not
    bool displayWanted_ = false, displayTried_ = false;
    bool noPictureNoted_ = false;
    bool textFullScreen_ = false;
    uint8_t mode_ = 0x03;
};

// Installs SIGINT, SIGQUIT, SIGTERM and SIGHUP as breaks; a second one
// while the first is still pending ends the process at once, terminal
// restored, with 128 + the signal as its status, and so does the first
// when the orderly end it asked for has not come within 0.9 s.
void installBreakSignals();
// A break signal that came before power-on (which clears pending breaks)
// is requested again; call right after powerOn.
void keepEarlyBreak();
// Breaks asked for so far: signals, the window closed, Ctrl-C.
int hostBreakCount();


} // namespace host
