#include "host/desktop/real_host.h"
#ifdef _WIN32
#include "host/windows/windows_edge.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>
#include "host/desktop/png_writer.h"
#include "host/common/text_screen.h"
#include "host/desktop/user_notes.h"
#include "platform/bios.h"
#include "platform/devices.h"
#include "platform/memory.h"

namespace host {

namespace {
#ifndef _WIN32
// Counted by the handler on whichever thread the signal lands.
std::atomic<int> breakSignals{0};
// Every break, the window's and the terminal's keys included.
std::atomic<int> hostBreaks{0};

// The orderly end after a break takes some 20 ms. Whatever holds it up
// longer (a FIFO, a pipe or a terminal that takes no output, a display
// that does not answer) is cut short when the deadline passes, as a
// second break would: a break always ends the program within a second.
constexpr long breakDeadline_ns = 900'000'000;
timer_t breakTimer{};
std::atomic<bool> breakTimerReady{false};
std::atomic<int> deadlineSignal{0};  // the break's signal, once the deadline is set

// On the way out at once the terminal may be the very thing that takes no
// output: its modes are put back, and what it does not take at once of
// the way back is dropped rather than waited for.
[[noreturn]] void leaveNow(int status) {
    int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
    terminalRestore();
    // The descriptor is shared with the shell, which expects it blocking.
    if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags);
    _exit(status);
}

void onBreakDeadline(int) { leaveNow(128 + deadlineSignal.load()); }

// Async-signal-safe: timer_settime is.
void setBreakDeadline(int signal) {
    int none = 0;
    if (!breakTimerReady || !deadlineSignal.compare_exchange_strong(none, signal)) return;
    itimerspec when{};
    when.it_value.tv_nsec = breakDeadline_ns;
    timer_settime(breakTimer, 0, &when, nullptr);
}

// A break from the window or the terminal's keys; `signal` is the one that
// stands for it in the exit status if the deadline passes.
void requestHostBreak(int signal) {
    hostBreaks.fetch_add(1);
    pc::requestBreak();
    setBreakDeadline(signal);
}

void onBreakSignal(int signal) {
    int savedErrno = errno;
    // The program did not come to an end after the first: leave now.
    if (breakSignals.fetch_add(1) > 0) leaveNow(128 + signal);
    requestHostBreak(signal);
    errno = savedErrno;
}

std::string readStandardInput(bool& end) {
    std::string bytes;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
        char buffer[4096];
        ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            end = true;
            break;
        }
        bytes.append(buffer, size_t(got));
        if (!(p.revents & POLLIN)) break;
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL) && !(p.revents & POLLIN)) end = true;
    return bytes;
}
#endif

constexpr auto frameInterval(int hz) { return std::chrono::nanoseconds(1'000'000'000 / hz); }
} // namespace

#ifndef _WIN32
void installBreakSignals() {
    struct sigaction action {};
    action.sa_handler = onBreakSignal;
    // A break interrupts no read or write half way.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // Ctrl-\ ends the program as Ctrl-C does: a dump is of no use to its audience.
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    if (!breakTimerReady) {
        struct sigaction deadline {};
        deadline.sa_handler = onBreakDeadline;
        sigemptyset(&deadline.sa_mask);
        sigaction(SIGALRM, &deadline, nullptr);
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGALRM;
        breakTimerReady = timer_create(CLOCK_MONOTONIC, &event, &breakTimer) == 0;
    }
}

void keepEarlyBreak() {
    if (breakSignals > 0) pc::requestBreak();
}

int hostBreakCount() { return hostBreaks.load(); }
#endif

void RealHost::start() {
    start_ = nextFrame_ = Clock::now();
    outputIsTerminal_ = isatty(STDOUT_FILENO);
    linesOnTerminal_ = outputIsTerminal_;
    keysFromTerminal_ = isatty(STDIN_FILENO);
    keysFromPipe_ = !keysFromTerminal_;
#ifdef _WIN32
    displayWanted_ = displayTried_ = true;  // Windows always has its desktop
#else
    displayWanted_ = displayTried_ = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
#endif
    const HostSettings& settings = hostSettings();
    window_.configure(settings);
    audio_.configure(settings.audio_latency_ms ? timingForLatency(*settings.audio_latency_ms) : AudioQueue::Timing{},
                     settings.audio_device);
    audioStats_ = settings.audio_stats;
    if (!settings.present_log.empty()) presentLog_.begin(settings.present_log, start_);
    // A terminal that cannot draw gets the text alone, as a pipe does.
    if (!terminalCanDraw(std::getenv("TERM"))) outputIsTerminal_ = false;
    screen_.setColours(terminalColoursFor(std::getenv("COLORTERM")));
    // Handlers before the terminal changes, so that no way out leaves it changed.
    terminalInstallCrashRestore();
    installBreakSignals();
    terminalInstallSuspend();
    if (keysFromTerminal_) terminalEnterRaw();
    if (keysFromPipe_) {
#ifdef _WIN32
        bool isPipe = standardInputIsPipe();
#else
        struct stat input {};
        bool isPipe = fstat(STDIN_FILENO, &input) == 0 && (S_ISFIFO(input.st_mode) || S_ISSOCK(input.st_mode));
#endif
        typist_.attach(readStandardInput, isPipe);
    }
    std::error_code ignored;
    startFolder_ = std::filesystem::current_path(ignored).string();
    // The PC gets sound cards only when there is an output to hear them on.
    audio_.probe();
}

void RealHost::waitAfterEnd(bool kitEnded) {
    if (hostBreakCount() > 0 || mode_ == 0x13) return;
    // Started from a menu, with nothing to show the line, the user would
    // see nothing at all happen.
    if (!window_.isOpen() && kitEnded && !linesOnTerminal_ && displayWanted_) window_.open();
    if (!window_.isOpen()) return;
    window_.show(true);
    bool closed = false;
    auto onClose = [&closed] { closed = true; };
    auto ignoreKey = [](PcKey) {};
    // Presses still queued from the program's run are not the user's answer.
    pumpWindow(ignoreKey, onClose);
    const uint64_t pressesBefore = window_.presses();
    const int breaksBefore = hostBreakCount();
    if (keysFromTerminal_) terminalReadAvailable();
    constexpr auto step = std::chrono::milliseconds(16);  // the cursor blinks at 4.4 Hz
    while (!closed) {
        window_.presentText(pc::seg(pc::textSegment), biosTextCursor(), textBlinkPhase());
        std::this_thread::sleep_for(step);
        serviceTerminalSignals();
        pumpWindow(ignoreKey, onClose);
        if (window_.presses() != pressesBefore || hostBreakCount() != breaksBefore) break;
        if (keysFromTerminal_ && !terminalReadAvailable().empty()) break;
        if (typist_.attached() && typist_.endsWaitAfterProgram()) break;
    }
}

void RealHost::finish() {
    std::string audioStats = audio_.statsText();
    audio_.shutdown();
    std::string drawnBy = window_.description();
    window_.close();
    bool textLeftOnScreen = textFullScreen_ && mode_ == 0x03 && screen_.active();
    screen_.leave();
    terminalRestore();
    // As DOS left it: the last text screen stays readable after the program.
    if (textLeftOnScreen) {
        const uint8_t* text = pc::seg(pc::textSegment);
        auto blank = [&](int row) {
            for (int col = 0; col < 80; ++col)
                if (text[(row * 80 + col) * 2] != ' ' && text[(row * 80 + col) * 2] != 0) return false;
            return true;
        };
        int last = 24;
        while (last > pc::textCursor().row && blank(last)) --last;
        std::string out;
        for (int row = 0; row <= last && row < 25; ++row) {
            std::string line;
            for (int col = 0; col < 80; ++col) line += cp437ToUtf8(text[(row * 80 + col) * 2]);
            line.erase(line.find_last_not_of(' ') + 1);
            out += line + "\n";
        }
        consoleWrite(out);
    }
    // For soak runs; after the terminal is restored, so the line stays readable.
    if (audioStats_) std::fputs(audioStats.c_str(), stderr);
    presentLog_.write(drawnBy);
}

void RealHost::syncClock() {
    serviceTerminalSignals();
    pc::setClock(inputClocksIn(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_)));
}

// Every boundary passes here, never in the middle of a frame's output: the
// place to stop for Ctrl-Z and to take the terminal back after fg.
void RealHost::serviceTerminalSignals() {
    if (terminalTakeSuspend()) terminalSuspend();  // returns once continued
    if (terminalTakeContinued()) {
        if (keysFromTerminal_) terminalEnterRaw();
        screen_.resume();
    }
}

bool RealHost::drawingOnTerminal() const { return screen_.active(); }

void RealHost::videoModeChanged(uint8_t mode) {
    mode_ = mode;
    textFullScreen_ = false;
    if (mode == 0x13) {
        if (displayWanted_ && !window_.isOpen()) window_.open();
        window_.show(true);
        if (!window_.isOpen() && outputIsTerminal_) screen_.enter();
        noteIfNothingShows();
    } else {
        // An open window goes on showing the screen, now as text.
        screen_.leave();
    }
}

// The first text screen drawn through the BIOS opens the window, or takes
// the terminal without a display; teletype alone needs neither.
void RealHost::textScreenTouched() {
    if (mode_ != 0x03 || textFullScreen_) return;
    // A display that refuses a window is not asked again on every screen write.
    if (displayWanted_ && !window_.isOpen()) displayWanted_ = window_.open();
    if (window_.isOpen()) {
        textFullScreen_ = true;
        window_.show(true);
    } else if (outputIsTerminal_) {
        textFullScreen_ = true;
        screen_.enter();
    }
    noteIfNothingShows();
}

// Once, where the program first shows a screen that nothing shows: what
// is missing and how to end the intro, which otherwise runs unseen.
void RealHost::noteIfNothingShows() {
    if (noPictureNoted_ || window_.isOpen() || screen_.active()) return;
    noPictureNoted_ = true;
    NoPicture facts;
    facts.displayTried = displayTried_;
    facts.outputIsTerminal = isatty(STDOUT_FILENO);
    facts.term = std::getenv("TERM");
    facts.keysFromTerminal = keysFromTerminal_;
#ifdef _WIN32
    showNoteBox(windowsNoPictureNote());
#else
    std::fprintf(stderr, "%s\n", noPictureNote(facts).c_str());
#endif
}

void RealHost::consoleWrite(std::string_view text) {
    // Shown through text memory while the terminal holds a full screen.
    if (drawingOnTerminal()) return;
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    size_t done = 0;
    while (done < out.size()) {
        ssize_t put = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += size_t(put);
    }
}

void RealHost::pushKey(PcKey key) { pc::keyboardPush(key.scanCode, key.ascii); }

void RealHost::pumpWindow(const std::function<void(PcKey)>& key, const std::function<void()>& closed) {
    window_.pumpEvents(key, closed, [this] { writeScreenScreenshot(); }, [this] { writeViewScreenshot(); });
}

void RealHost::writeScreenScreenshot() {
    if (pc::videoMode() == 0x13) {
        takeScreenshot({320, 200, PngPixels::indexed, pc::seg(pc::graphicsSegment), pc::dacPalette()},
                       screenshotFolder());
        return;
    }
    std::vector<uint8_t> pixels(size_t(textScreenWidth) * textScreenHeight);
    renderTextScreen(pc::seg(pc::textSegment), biosTextCursor(), textBlinkPhase(), pixels.data());
    // The sixteen text colours, the rest of the 256 black.
    std::array<uint8_t, 768> palette{};
    std::copy(textPalette().begin(), textPalette().end(), palette.begin());
    takeScreenshot({textScreenWidth, textScreenHeight, PngPixels::indexed, pixels.data(), palette.data()},
                   screenshotFolder());
}

// The folder the program runs in, named whole in the screenshot's line; the
// one it started in when the current one is gone.
std::string RealHost::screenshotFolder() const {
    std::error_code error;
    std::string here = std::filesystem::current_path(error).string();
    return error || here.empty() ? startFolder_ : here;
}

void RealHost::pumpInput() {
    pumpWindow([this](PcKey k) { pushKey(k); }, [] { requestHostBreak(SIGHUP); });
    if (keysFromTerminal_) {
        terminalBytes_ += terminalReadAvailable();
        while (!terminalBytes_.empty()) {
            Decoded d = decodeTerminalKey(terminalBytes_, true);
            if (d.used == 0) {
                // A lone ESC: the rest of a sequence comes at once, or it was the key.
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
                terminalBytes_ += terminalReadAvailable();
                d = decodeTerminalKey(terminalBytes_, false);
            }
            terminalBytes_.erase(0, d.used);
            if (d.breakKey) requestHostBreak(SIGINT);
            if (d.key) pushKey(*d.key);
        }
    }
}

void RealHost::writeViewScreenshot() {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb = window_.viewImage(width, height);
    takeScreenshot({width, height, PngPixels::rgb, rgb.data(), nullptr}, screenshotFolder());
}

bool RealHost::presentFrame() {
    if (mode_ == 0x13) {
        const uint8_t* vram = pc::seg(pc::graphicsSegment);
        if (window_.isOpen()) return window_.present(vram, pc::dacPalette());
        else if (screen_.active()) {
            auto now = Clock::now();
            // A terminal takes a frame at a time; thirty a second is plenty
            // (the loop is paced to that, and a frame early by a little is still drawn).
            if (now - lastTerminalFrame_ >= std::chrono::milliseconds(25)) {
                lastTerminalFrame_ = now;
                screen_.drawGraphics(vram, pc::dacPalette());
            }
        }
    } else if (window_.isOpen()) {
        return window_.presentText(pc::seg(pc::textSegment), biosTextCursor(), textBlinkPhase());
    } else if (textFullScreen_) {
        pc::Cursor c = pc::textCursor();
        screen_.drawText(pc::seg(pc::textSegment), c.row, c.column, c.visible);
    }
    return false;
}

BlinkPhase RealHost::textBlinkPhase() const {
    return blinkPhaseAt(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count()));
}

// Sleeps until the deadline, waking for every timer interrupt on the way.
void RealHost::idleUntil(Clock::time_point deadline) {
    for (;;) {
        auto now = Clock::now();
        if (now >= deadline) break;
        auto dueIn = timeOfInputClock(pc::nextTimerDue());
        // A due time past any deadline (far off, or beyond the clock's range) waits for the deadline.
        auto due = dueIn >= deadline - start_ ? deadline : start_ + dueIn;
        // The kit's 200 interrupts a second are taken a few at a time, in
        // even steps to the deadline none longer than wakeSpacing (at 30
        // frames a second, two a frame): the cards play on the virtual clock
        // whatever the host's steps, the audio ring rides out a 17 ms stall,
        // and fewer wakes cost less.
        auto left = deadline - now;
        auto steps = (left + wakeSpacing - Clock::duration(1)) / wakeSpacing;
        due = std::max(due, now + left / steps);
        std::this_thread::sleep_until(std::min(deadline, due));
        pc::boundary();
    }
}

// One program frame per display refresh: present, then idle until the next.
// With vsync a drawn frame returns from the present at a refresh: the next
// frame is timed from there, a little ahead of the refresh after it, so
// the present that follows waits little and lands on that refresh.
void RealHost::paceFrame() {
    // A terminal takes thirty frames a second, and with no screen none is
    // seen at all: there the loop runs no faster than that.
    int hz = window_.isOpen() ? window_.refreshHz() : 30;
    auto interval = frameInterval(hz);
    auto now = Clock::now();
    if (now < nextFrame_) idleUntil(nextFrame_);
    bool drawn = presentFrame();
    now = Clock::now();
    presentLog_.record(now, drawn);
    if (drawn && window_.hasVsync()) nextFrame_ = now + interval - interval / 4;
    else nextFrame_ = std::max(nextFrame_ + interval, now + interval / 4);
}

void RealHost::keyboardPolled(bool empty) {
    pumpInput();
    if (typist_.attached()) {
        if (auto key = typist_.onPoll(empty && pc::keyboardEmpty(), pc::clockNow())) pushKey(*key);
    }
    if (empty && pc::keyboardEmpty()) paceFrame();
}

void RealHost::waitForKey() {
    pumpInput();
    if (!pc::keyboardEmpty()) return;
    if (typist_.attached()) {
        if (auto at = typist_.nextKeyTime()) {
            if (pc::clockNow() < *at) {
                paceFrame();
                return;
            }
            if (auto key = typist_.typeNow(pc::clockNow())) {
                pushKey(*key);
                return;
            }
        }
    }
    paceFrame();
}

bool RealHost::audioOpen(pc::AudioCard card, const pc::AudioFormat& format) { return audio_.open(card, format); }

void RealHost::audioWrite(pc::AudioCard card, const uint8_t* bytes, size_t count) { audio_.write(card, bytes, count); }

void RealHost::audioClose(pc::AudioCard card) { audio_.close(card); }

pc::TimeOfDay RealHost::timeOfDay() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
#ifdef _WIN32
    localtime_s(&local, &now.tv_sec);
#else
    localtime_r(&now.tv_sec, &local);
#endif
    return {uint8_t(local.tm_hour), uint8_t(local.tm_min), uint8_t(local.tm_sec), uint8_t(now.tv_nsec / 10'000'000)};
}

} // namespace host
