/*
 * Runs the program on a virtual PC and collects its screen as RGB frames and its sound as bytes.
 * run checks the options, enters a scratch folder and starts a Recorder, which powers the machine
 * on with a CaptureHost; the program's requests for keys and sound come back through that host
 * into the same Recorder. For each 70 Hz frame the recorder types the keys due, advances the
 * clock, lets the program draw and then reads the screen. The machine, the program state and the
 * current directory belong to the whole process, so runs must not overlap. failure and wavBytes
 * then work on the finished result.
 */
#include "capture/capture_lib.h"
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <memory>
#include <sstream>
#include "host/common/keys.h"
#include "host/common/offline_host.h"
#include "host/common/sharp_scale.h"
#include "host/common/text_screen.h"
#include "pager/pager.h"
#include "platform/bios.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "shell/program.h"
#include "shell/shell_state.h"

namespace capture {

namespace {
struct NamedKey {
    const char* name;
    pc::PcKey key;
};
// Keys that type no character carry 0 as their second value. "space" needs a name because
// parseKeys splits its text at white space.
constexpr NamedKey namedKeys[] = {
    {"up", pc::keyUp},         {"down", pc::keyDown},   {"left", pc::keyLeft},   {"right", pc::keyRight},
    {"pgup", {0x49, 0}},       {"pgdn", {0x51, 0}},     {"home", {0x47, 0}},     {"end", {0x4F, 0}},
    {"enter", pc::keyEnter},   {"esc", pc::keyEsc},     {"space", {0x39, ' '}},  {"tab", pc::keyTab},
    {"backspace", pc::keyBackspace},
};

std::optional<pc::PcKey> keyNamed(std::string name) {
    // A single character is looked up before lower-casing, so "A" and "a" stay different keys
    // while names such as "Esc" match in any case. The casts keep negative char values out of
    // isprint and tolower, where they are undefined.
    if (name.size() == 1 && std::isprint(uint8_t(name[0]))) return host::keyForCharacter(uint8_t(name[0]));
    for (char& c : name) c = char(std::tolower(uint8_t(c)));
    for (const NamedKey& k : namedKeys)
        if (name == k.name) return k.key;
    // "f5" gives scanF1 + 4. A plain "f" never gets here, as it was taken as a character above.
    if (name.size() >= 2 && name[0] == 'f') {
        char* end = nullptr;
        long n = std::strtol(name.c_str() + 1, &end, 10);
        if (*end == 0 && n >= 1 && n <= 10) return pc::PcKey{uint8_t(pc::scanF1 + n - 1), 0};
    }
    return std::nullopt;
}
} // namespace

// Reads SECONDS:KEY tokens, with times counted from the start of the intro. Times may repeat but
// not go back, because the recorder looks only at the next key in the list. An empty text gives an
// empty list, not a failure; error may be null.
std::optional<std::vector<TimedKey>> parseKeys(std::string_view text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<std::vector<TimedKey>> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::vector<TimedKey> keys;
    size_t at = 0;
    while (at < text.size()) {
        if (std::isspace(uint8_t(text[at]))) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !std::isspace(uint8_t(text[end]))) ++end;
        std::string token(text.substr(at, end - at));
        at = end;
        // The first colon divides the token, so "1::" types a colon after one second.
        size_t colon = token.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == token.size())
            return fail("\"" + token + "\" is not SECONDS:KEY");
        std::string seconds = token.substr(0, colon);
        char* stop = nullptr;
        double s = std::strtod(seconds.c_str(), &stop);
        // The part before the colon is not empty here, so *stop alone shows text that is no
        // number. strtod also accepts "nan" and "inf", which isfinite turns away.
        if (*stop != 0 || !std::isfinite(s) || s < 0 || s > 86400)
            return fail("\"" + seconds + "\" in \"" + token + "\" is no time in seconds (0 to 86400)");
        std::optional<pc::PcKey> key = keyNamed(token.substr(colon + 1));
        if (!key) return fail("\"" + token.substr(colon + 1) + "\" in \"" + token + "\" is no key I know");
        uint64_t clocks = uint64_t(std::llround(s * pc::inputClockHz));
        if (!keys.empty() && clocks < keys.back().at_clocks)
            return fail("\"" + token + "\" comes before the key ahead of it");
        keys.push_back({clocks, *key});
    }
    return keys;
}

// The length of one pass of the tune in clock ticks. Nothing when the file cannot be read, is not
// a module or has no usable length, so callers can go on without default keys.
std::optional<uint64_t> tunePass_clocks(const std::filesystem::path& music) {
    std::ifstream in(music, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        // Takes the library's messages, which would otherwise go to std::clog.
        std::ostringstream log;
        openmpt::module m(bytes, log, {{"play.at_end", "continue"}});
        m.select_subsong(0);  // from order 0, as the kit starts it
        double s = m.get_duration_seconds();
        if (!(s > 0) || s > 86400) return std::nullopt;
        return uint64_t(std::llround(s * pc::inputClockHz));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Spreads the pages evenly over one pass: with 39 pages and 195 s, Down comes at 5 s, 10 s and so
// on up to 190 s, and Esc at 195 s.
std::vector<TimedKey> invitationKeys(uint64_t pass_clocks) {
    static_assert(invitationPages == lastPageIndex + 1);
    // The frame loop takes one key a frame and a page drawn drops what waits:
    // a tune too short for the pages still gives each page a few frames.
    pass_clocks = std::max<uint64_t>(pass_clocks, invitationPages * frameClocks(4));
    // There is one Down fewer than there are pages, since the first page needs no key. Multiplying
    // before dividing keeps rounding from adding up over the pages.
    std::vector<TimedKey> keys;
    for (unsigned page = 1; page < invitationPages; ++page)
        keys.push_back({pass_clocks * page / invitationPages, pc::keyDown});
    keys.push_back({pass_clocks, pc::keyEsc});
    return keys;
}

namespace {
// The VGA's 320 x 200 mode with 256 colours; captureFrame treats any other mode as text.
constexpr uint8_t graphicsMode = 0x13;

// The first frame shown at or after virtual time `clocks`.
uint64_t firstFrameFrom(uint64_t clocks) {
    // The division and frameClocks may round differently, so this is a first guess; the loops move
    // it to the smallest n whose time is not before clocks.
    uint64_t n = clocks * framesPerSecond / pc::inputClockHz;
    while (frameClocks(n) < clocks) ++n;
    while (n > 0 && frameClocks(n - 1) >= clocks) --n;
    return n;
}

// Frames of the 70 Hz stream of a run whose intro starts at `introStart`
// and ends at its last key, if that is Esc; else all frames up to the limit.
uint64_t framesDue(const Options& o, uint64_t introStart) {
    // An estimate for the progress display and expectedFrames; the run itself stops where the
    // program or the limit does.
    uint64_t limit = firstFrameFrom(o.limit_clocks);
    if (o.keys.empty() || !(o.keys.back().key == pc::keyEsc)) return limit;
    // Keys are typed only at frame times, so the tail is counted from the frame that delivers Esc,
    // not from the time written for it.
    uint64_t end = frameClocks(firstFrameFrom(introStart + o.keys.back().at_clocks));
    return std::min(limit, firstFrameFrom(end + o.tail_clocks));
}

// Of the frames at `fps`, those shown before 70 Hz frame `n`: frame k is
// the 70 Hz frame floor(70 k / fps), the one on screen at k / fps seconds.
uint64_t framesAtRate(uint64_t n, uint32_t fps) { return (n * fps + framesPerSecond - 1) / framesPerSecond; }

// The virtual time of frame `k` at `fps`.
uint64_t clocksAtRate(uint64_t k, uint32_t fps) { return k * pc::inputClockHz / fps; }

// The scratch folder the program runs in, the current directory meanwhile.
class Scratch {
public:
    // The music is read before the directory changes, so a relative path still means the caller's
    // directory. An exception here skips the destructor, so each failure after mkdtemp has to
    // remove the folder itself.
    explicit Scratch(const Options& o) {
        std::vector<char> music;
        {
            std::ifstream in(o.music, std::ios::binary);
            if (!in) throw CaptureError("cannot read the music " + o.music.string());
            music.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "capture-XXXXXX").string();
        // mkdtemp writes the real name over the X's in pattern.
        if (!mkdtemp(pattern.data())) throw CaptureError("cannot make a scratch folder in " + pattern);
        path_ = pattern;
        write("skyg1az.mod", music.data(), music.size());
        // The missing MIDAS.CFG is what makes a first run.
        if (!o.firstRun) write("MIDAS.CFG", reinterpret_cast<const char*>(o.settings.data()), o.settings.size());
        std::error_code e;
        previous_ = std::filesystem::current_path(e);
        std::filesystem::current_path(path_, e);
        if (e) {
            std::filesystem::remove_all(path_, e);
            throw CaptureError("cannot enter the scratch folder " + path_.string());
        }
    }
    ~Scratch() {
        std::error_code ignored;
        // Goes back first, so that the folder is no longer the current directory when it is
        // removed.
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder a second time, while the other might still be using it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

private:
    void write(const char* name, const char* bytes, size_t count) {
        std::ofstream out(path_ / name, std::ios::binary);
        out.write(bytes, std::streamsize(count));
        if (!out) {
            // Called from the constructor, so the destructor will not run after this throw.
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
            throw CaptureError("cannot write " + (path_ / name).string());
        }
    }
    std::filesystem::path path_, previous_;
};

// Thrown by checkLimit to get out of the loops in run; it is caught there and does not reach the
// caller.
struct LimitReached {};

class Recorder;

// The machine the program runs on: no screen, no real clock; keys and the
// clock come from the recorder, the card's bytes go to it.
class CaptureHost final : public pc::Host {
public:
    explicit CaptureHost(Recorder& r, pc::TimeOfDay seed) : recorder_(r), seed_(seed) {}
    void consoleWrite(std::string_view text) override { console.append(text); }
    void waitForKey() override;
    // The same time at every call, however far the clock has run, so that a run can be repeated
    // exactly.
    pc::TimeOfDay timeOfDay() override { return seed_; }
    bool audioOpen(pc::AudioCard card, const pc::AudioFormat& format) override;
    void audioWrite(pc::AudioCard card, const uint8_t* bytes, size_t count) override;
    // Text the program prints, kept for failure to search for error messages.
    std::string console;

private:
    Recorder& recorder_;
    pc::TimeOfDay seed_;
};

// Drives one run and gathers its result. The options and sinks are held by reference and must
// outlive it; run moves the result out, so a recorder serves once.
class Recorder {
public:
    Recorder(const Options& o, const FrameSink& frames, const ProgressSink& progress)
        : options_(o), onFrame_(frames), onProgress_(progress),
          graphics_(320, 200, o.width, o.height),
          text_(host::textScreenWidth, host::textScreenHeight, o.width, o.height),
          rgb_(size_t(host::textScreenWidth) * host::textScreenHeight * 3),
          indexed_(size_t(host::textScreenWidth) * host::textScreenHeight),
          out_(size_t(o.width) * size_t(o.height) * 3) {
        // Zero stands for unknown: the length of the setup dialog is not settled until the intro
        // starts.
        progress_.framesDue = options_.firstRun ? 0 : framesAtRate(framesDue(options_, 0), options_.fps);
    }

    Result run() {
        // Runs detach on every way out of run, exceptions included.
        struct Detach {
            ~Detach() { detach(); }
        } detachAtEnd;
        CaptureHost machine(*this, options_.seed);
        pc::powerOn(machine, pc::MachineConfig::withHostCards(nullptr, nullptr));
        uint64_t end_clocks = 0;
        try {
            // The program keeps its state in globals, which an earlier run in this process may
            // have changed.
            resetProgramState();
            startUp();
            // Key times count from here, while frame_ runs on from the setup dialog if there was
            // one.
            result_.introStart_clocks = pc::clockNow();
            introStarted_ = result_.introStarted = true;
            progress_.framesDue = framesAtRate(framesDue(options_, result_.introStart_clocks), options_.fps);
            // Leaves only by exception: ProgramExit when the program ends, LimitReached at the
            // limit, or an error.
            for (;;) {
                uint64_t t = frameClocks(frame_);
                checkLimit(t);
                // Keys due by this frame's time go in before the pass, so the program can see them
                // in the same frame.
                while (nextKey_ < options_.keys.size() &&
                       result_.introStart_clocks + options_.keys[nextKey_].at_clocks <= t) {
                    const pc::PcKey& k = options_.keys[nextKey_++].key;
                    pc::keyboardPush(k.scanCode, k.ascii);
                }
                advanceTo(t);
                frameLoopPass();
                captureFrame();
                if (quitRequested) exitSequence();
            }
        } catch (const pc::ProgramExit& end) {
            result_.programEnded = true;
            result_.exitCode = end.code;
            end_clocks = result_.end_clocks = pc::clockNow();
        } catch (const LimitReached&) {
        }
        // The screen as the program left it: its credits, or its last error.
        if (result_.programEnded) {
            try {
                // The program has ended, but its last screen is captured for tail_clocks more,
                // with the clock still moving so that the text cursor blinks.
                for (uint64_t t = frameClocks(frame_); t < end_clocks + options_.tail_clocks; t = frameClocks(frame_)) {
                    checkLimit(t);
                    advanceTo(t);
                    captureFrame();
                }
            } catch (const LimitReached&) {
            }
        }
        advanceTo(clocksAtRate(shown_, options_.fps));  // the last frame's sound too
        result_.console = machine.console;
        result_.keysTyped = nextKey_;
        result_.frames = shown_;
        // Must come after the end time and the number of frames are settled, as it cuts and fades
        // by both.
        finishAudio();
        return std::move(result_);
    }

    // The program blocks on an empty keyboard: only the setup dialog of a
    // first run may; Enter comes at a reading pace, the frames go on meanwhile.
    void programWaits() {
        // On any other run nothing would ever arrive to answer the wait, so it is reported as an
        // error.
        if (!options_.firstRun || introStarted_)
            throw CaptureError("the program waits for a key and none is due; is the last key Esc?");
        // The clock moves on frame by frame until the pause is over: 1.5 s gives about 105 frames
        // at 70 Hz. Only then is Enter put into the keyboard.
        uint64_t due = pc::clockNow() + options_.dialogPace_clocks;
        for (uint64_t t = frameClocks(frame_); t <= due; t = frameClocks(frame_)) {
            checkLimit(t);
            advanceTo(t);
            captureFrame();
        }
        pc::keyboardPush(pc::keyEnter.scanCode, pc::keyEnter.ascii);
    }

    bool audioOpened(const pc::AudioFormat& format) {
        Audio& a = result_.audio;
        // The first opening fixes the format for the whole capture. A later one in the same format
        // continues the same sound.
        if (!a.cardPlayed) {
            a.format = format;
            a.cardPlayed = true;
        } else if (!(format == a.format)) {
            throw CaptureError("the card changed its format on the way; a WAV holds only one");
        }
        padTo(pc::clockNow());  // silence for the time before it started, or between two starts
        return true;
    }
    void audioPlayed(const uint8_t* bytes, size_t count) {
        // The bytes carry no time: a sample's place in the sound is simply the number of bytes
        // before it, which is why padTo fills gaps first.
        result_.audio.bytes.insert(result_.audio.bytes.end(), bytes, bytes + count);
    }

private:
    void checkLimit(uint64_t t) const {
        // A frame that falls exactly on the limit is no longer captured.
        if (t >= options_.limit_clocks) throw LimitReached{};
    }
    static void advanceTo(uint64_t t) {
        // The clock cannot go back; when the program has already run past t, nothing happens.
        if (t > pc::clockNow()) pc::advanceClock(t - pc::clockNow());
    }

    // The 70 Hz frame `frame_`: passed on when the capture's rate picks it,
    // and drawn only then.
    void captureFrame() {
        // At 60 a second, frames 0 to 5 pick 0 to 5 and frame 6 picks 6 * 70 / 60 = 7, so one 70
        // Hz frame in seven is left out. At 70 each one is picked.
        const bool picked = shown_ * framesPerSecond / options_.fps == frame_;
        ++frame_;
        if (!picked) return;
        bool textMode = pc::videoMode() != graphicsMode;
        if (textMode) ++result_.textFrames;
        // Without a sink the frames are counted but not drawn.
        if (onFrame_) {
            if (textMode) {
                // The blink follows virtual time, so it falls on the same frames in each run.
                uint64_t elapsed_ns = pc::clockNow() * 1'000'000'000ull / pc::inputClockHz;
                host::renderTextScreen(pc::seg(pc::textSegment), host::biosTextCursor(),
                                       host::blinkPhaseAt(elapsed_ns), indexed_.data());
                // The text palette has 16 entries; paletteToRgb reads 256.
                uint8_t palette256[768] = {};
                std::memcpy(palette256, host::textPalette().data(), host::textPalette().size());
                host::paletteToRgb(indexed_.data(), size_t(host::textScreenWidth) * host::textScreenHeight,
                                   palette256, rgb_.data());
                text_.scale(rgb_.data(), out_.data());
            } else {
                host::paletteToRgb(pc::seg(pc::graphicsSegment), 64000, pc::dacPalette(), rgb_.data());
                graphics_.scale(rgb_.data(), out_.data());
            }
            // out_ is overwritten by the next frame, so the sink must use or copy the pixels
            // before it returns.
            onFrame_(shown_, out_.data(), textMode);
        }
        ++shown_;
        progress_.framesDone = shown_;
        if (onProgress_) onProgress_(progress_);
    }

    // The bytes of one sample on all channels: 4 for 16-bit stereo.
    size_t frameBytes() const {
        const pc::AudioFormat& f = result_.audio.format;
        return size_t(f.channels) * (f.bits / 8);
    }
    void padTo(uint64_t clocks) {
        Audio& a = result_.audio;
        // Dividing before multiplying by frameBytes keeps the length at whole sample frames. Two
        // seconds of 44,100 Hz 16-bit stereo give 88,200 * 4 = 352,800 bytes.
        uint64_t want = clocks * a.format.rate_hz / pc::inputClockHz * frameBytes();
        // Only lengthens the sound. Samples of 8 bits are unsigned, so their silence is 80h; for
        // 16 bits it is 0.
        if (a.bytes.size() < want) a.bytes.resize(want, a.format.bits == 8 ? 0x80 : 0x00);
    }
    // Exactly as long as the frames: silence after the card stopped, and
    // nothing past the last frame's end; the music faded out where it ends.
    void finishAudio() {
        Audio& a = result_.audio;
        const uint8_t quiet = a.format.bits == 8 ? 0x80 : 0x00;
        // 140 frames at 70 a second make 2 s, whatever the card delivered.
        uint64_t want = shown_ * a.format.rate_hz / options_.fps * frameBytes();
        if (a.bytes.size() > want) a.bytes.resize(want);
        else a.bytes.resize(want, quiet);
        if (!a.cardPlayed || options_.fade_clocks == 0) return;
        // It ends where the program ended, or where the capture does.
        uint64_t end = a.bytes.size() / frameBytes();
        // When the program ends before the capture does, the fade is over at that point and the
        // tail stays silent.
        if (result_.programEnded) end = std::min(end, result_.end_clocks * a.format.rate_hz / pc::inputClockHz);
        // A fade longer than the sound starts at its first sample.
        uint64_t length = std::min(end, options_.fade_clocks * a.format.rate_hz / pc::inputClockHz);
        if (length == 0) return;
        const size_t channels = a.format.channels;
        for (uint64_t i = end - length; i < end; ++i) {
            // Over a length of 4 the factors are 3/4, 2/4, 1/4 and 0.
            const int64_t left = int64_t(end - i - 1);  // reaches 0 at the last sample
            for (size_t c = 0; c < channels; ++c) {
                size_t at = size_t(i * channels + c);
                if (a.format.bits == 8) {
                    // Scales the distance from the middle, 128: a sample of 228 with factor 1/4
                    // becomes 128 + 25 = 153.
                    a.bytes[at] = uint8_t(128 + (int64_t(a.bytes[at]) - 128) * left / int64_t(length));
                } else {
                    // Joins the bytes low first and goes through int16_t to get the sign back; the
                    // 64-bit v has room for the product.
                    int64_t v = int16_t(uint16_t(a.bytes[2 * at] | a.bytes[2 * at + 1] << 8));
                    auto faded = uint16_t(int16_t(v * left / int64_t(length)));
                    a.bytes[2 * at] = uint8_t(faded);
                    a.bytes[2 * at + 1] = uint8_t(faded >> 8);
                }
            }
        }
        // Sound after the end of the fade would otherwise come back at full volume.
        std::fill(a.bytes.begin() + ptrdiff_t(end * frameBytes()), a.bytes.end(), quiet);
    }
    // The recorder's host goes away with it; the PC is left on one that stays.
    static void detach() {
        // Static, so it is still there for the machine after the recorder and its host are gone.
        static host::OfflineHost idle;
        pc::powerOn(idle);
    }

    const Options& options_;
    const FrameSink& onFrame_;
    const ProgressSink& onProgress_;
    host::SharpScaler graphics_, text_;
    std::vector<uint8_t> rgb_, indexed_, out_;
    uint64_t frame_ = 0;  // of the 70 Hz stream
    uint64_t shown_ = 0;  // frames at the capture's rate
    // Index of the next key to type, and so also the number typed so far.
    size_t nextKey_ = 0;
    bool introStarted_ = false;
    Progress progress_{};
    Result result_{};
};

// Defined down here because they call into Recorder, which is only declared where CaptureHost
// stands.
void CaptureHost::waitForKey() { recorder_.programWaits(); }
bool CaptureHost::audioOpen(pc::AudioCard, const pc::AudioFormat& format) { return recorder_.audioOpened(format); }
void CaptureHost::audioWrite(pc::AudioCard, const uint8_t* bytes, size_t count) { recorder_.audioPlayed(bytes, count); }
} // namespace

// An empty string means the capture can be kept. A run stopped by the limit passes, as the program
// did not end by itself. A known error message in the console text counts first, then the exit
// code, then keys that were never typed.
std::string failure(const Options& options, const Result& result) {
    if (!result.programEnded) return {};
    std::string last;
    for (size_t at = 0; at < result.console.size();) {
        // The last line may lack its newline; find then gives npos and min brings it back to the
        // end of the text.
        size_t end = std::min(result.console.find('\n', at), result.console.size());
        std::string line = result.console.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // rfind from position 0 matches only at the start of the line. These messages count even
        // when the exit code is 0.
        for (const char* failed : {"MIDAS Error: ", "FATAL MIDAS uninitialization failure: ",
                                   "Error. Could not save MIDAS.CFG"})
            if (line.rfind(failed, 0) == 0) return "the program failed: " + line;
        if (!line.empty()) last = line;
    }
    if (result.exitCode != 0)
        return "the program ended with exit code " + std::to_string(result.exitCode) +
               (last.empty() ? "" : ": " + last);
    // Keys left over mean the program ended early, for instance at an Esc in the middle of the
    // list.
    if (result.keysTyped < options.keys.size()) {
        auto seconds = [](uint64_t clocks) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f s", double(clocks) / pc::inputClockHz);
            return std::string(text);
        };
        std::string when = result.introStarted
                               ? seconds(result.end_clocks - result.introStart_clocks) + " into the intro"
                               : "before the intro started";
        return "the program ended " + when + ", before its last key at " + seconds(options.keys.back().at_clocks);
    }
    return {};
}

uint64_t expectedFrames(const Options& options) {
    // Zero means unknown: on a first run the setup dialog adds frames that cannot be counted
    // ahead.
    return options.firstRun ? 0 : framesAtRate(framesDue(options, 0), options.fps);
}

Result run(const Options& options, const FrameSink& onFrame, const ProgressSink& onProgress) {
    if (options.width < 1 || options.height < 1 || options.width > 7680 || options.height > 4320)
        throw CaptureError("the frame size must be 1 x 1 to 7680 x 4320");
    if (std::find(std::begin(captureRates_hz), std::end(captureRates_hz), options.fps) == std::end(captureRates_hz))
        throw CaptureError("a capture runs at 70 or 60 frames a second, not " + std::to_string(options.fps));
    // A first run ignores the settings, so their size does not matter there.
    if (!options.firstRun && options.settings.size() != 14)
        throw CaptureError("MIDAS.CFG holds 14 bytes, not " + std::to_string(options.settings.size()));
    // Declared before the recorder runs, so the folder stays the current directory until the
    // program is finished with it.
    Scratch scratch(options);
    return Recorder(options, onFrame, onProgress).run();
}

std::vector<uint8_t> wavBytes(const Audio& audio) {
    const pc::AudioFormat& f = audio.format;
    const uint32_t frameBytes = uint32_t(f.channels) * (f.bits / 8u);
    // The size field at offset 4 holds 36 more than the data, and both must fit in 32 bits.
    if (audio.bytes.size() > 0xFFFFFFFFull - 36) throw CaptureError("the sound is too long for a WAV file");
    const uint32_t dataBytes = uint32_t(audio.bytes.size());
    uint8_t header[44] = {};
    auto text = [&](size_t at, const char* s) { std::memcpy(header + at, s, 4); };
    // Shifting the bytes out gives the little-endian order a WAV needs on any host.
    auto u32 = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
    };
    auto u16 = [&](size_t at, uint16_t v) {
        header[at] = uint8_t(v);
        header[at + 1] = uint8_t(v >> 8);
    };
    text(0, "RIFF");
    u32(4, 36 + dataBytes);
    text(8, "WAVE");
    text(12, "fmt ");
    u32(16, 16);
    u16(20, 1);  // PCM
    u16(22, f.channels);
    u32(24, f.rate_hz);
    // Bytes a second: 44,100 Hz with 4 bytes a sample frame gives 176,400.
    u32(28, f.rate_hz * frameBytes);
    u16(32, uint16_t(frameBytes));
    u16(34, f.bits);
    text(36, "data");
    u32(40, dataBytes);
    std::vector<uint8_t> out(sizeof header + audio.bytes.size());
    std::memcpy(out.data(), header, sizeof header);
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!audio.bytes.empty()) std::memcpy(out.data() + sizeof header, audio.bytes.data(), audio.bytes.size());
    return out;
}

} // namespace capture
