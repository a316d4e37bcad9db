// capture [options] [OUTPUT.mp4]: runs the intro on the virtual PC on its
// virtual clock, types keys at given times, and writes what it showed at
// 70 frames a second (or 60, picked by their time) and what it played: a
// video through ffmpeg (MP4, MKV or MOV with H.264 and AAC, WebM with VP9
// and Opus), the music as a WAV, numbered PNG frames. The same options
// give the same frames and the same WAV, byte for byte.
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "capture/capture_lib.h"
#include "capture/capture_output.h"

namespace {
namespace fs = std::filesystem;

// This is a printf format: its one %s takes the text from defaultKeysFor, and a literal percent
// sign added here would have to be doubled. The defaults in brackets are plain text and do not
// follow a change in the code.
constexpr const char* usage =
    "usage: capture [options] [OUTPUT.mp4|.mkv|.mov|.webm]\n"
    "  --keys \"T:KEY ...\"  keys typed T seconds after the intro starts (up, down, esc, enter,\n"
    "                      pgup, pgdn, left, right, space, f1..f10, a character); by default the\n"
    "                      whole invitation over one pass of the tune: Down every 39th of the\n"
    "                      pass, Esc where it ends%s\n"
    "  --first-run         no MIDAS.CFG: the setup dialog is recorded, Enter on each question\n"
    "  --pace SECONDS      the time each dialog question shows before Enter (1.5)\n"
    "  --config FILE       the 14-byte MIDAS.CFG to run with (default: Sound Blaster 16,\n"
    "                      16-bit stereo, 44,100 Hz)\n"
    "  --seed H:M:S.C      the time of day the PC reports (12:00:00.00)\n"
    "  --size WxH          frame size (960x720)\n"
    "  --fps N             70 frames a second (the VGA's rate) or 60, each the frame on screen\n"
    "                      at its time (70)\n"
    "  --wav FILE          the music as a WAV file\n"
    "  --png FOLDER        numbered PNG frames into a new or empty folder (or one a link names)\n"
    "  --force             replace a video or a WAV that is there already\n"
    "  --fade SECONDS      the music fades out over this time before it ends (1 with the\n"
    "                      default keys, else 0: as the card played it to the last sample)\n"
    "  --tail SECONDS      the credits screen after the program ends (1)\n"
    "  --limit SECONDS     stop here at the latest (600)\n"
    "  --music FILE        the module (default: run/skyg1az.mod beside this tool)\n"
    "  --ffmpeg PROGRAM    the ffmpeg to run (ffmpeg on PATH)\n"
    "The video's extension picks its container: .mp4, .mkv or .mov with H.264 and AAC, .webm\n"
    "with VP9 and Opus. The video or the WAV may name a FIFO or a device (written into) or a\n"
    "link (the file it names is replaced). A capture that fails writes and replaces nothing.\n";

// The handler only sets this flag, about all a signal handler may do. record looks at it on each
// frame and hands it to commitAll.
volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

// Takes the whole text or nothing: "1.5s" fails on what is left over and an empty text on end ==
// text. Writing !(s >= 0) also refuses NaN, which s < 0 would let through.
std::optional<double> seconds(const char* text, double most) {
    char* end = nullptr;
    double s = std::strtod(text, &end);
    if (end == text || *end || !(s >= 0) || s > most) return std::nullopt;
    return s;
}

// An empty video, wav or png means that output was not asked for. existing applies to the video
// and the WAV; the PNG folder is opened without it.
struct Arguments {
    capture::Options options;
    std::string video, wav, png, ffmpeg = "ffmpeg";
    capture::Container container = capture::Container::mp4;
    capture::PendingFile::Existing existing = capture::PendingFile::Existing::refuse;
};

// The default keys' figures for the module given, as the help shows them.
std::string defaultKeysFor(const fs::path& music) {
    // Without a usable tune there are no figures to show, and the help prints without them.
    auto pass = capture::tunePass_clocks(music);
    if (!pass) return "";
    std::vector<capture::TimedKey> keys = capture::invitationKeys(*pass);
    char text[96];
    // The first key falls after one page's share of the pass, which is also the step between the
    // Downs. With 39 pages a 195 s pass reads 5.00 s and 195.00 s. A long file name is cut to the
    // size of text.
    std::snprintf(text, sizeof text, " (with %s: Down every %.2f s,\n                      Esc at %.2f s)",
                  music.filename().c_str(), double(keys.front().at_clocks) / pc::inputClockHz,
                  double(keys.back().at_clocks) / pc::inputClockHz);
    return text;
}

// Exits with 2 and a message on anything it cannot take.
Arguments parse(int argc, char** argv) {
    // Ends the process, so the code after a call may rely on the check, as where an optional is
    // dereferenced.
    auto bad = [](const std::string& why) {
        std::fprintf(stderr, "capture: %s\n", why.c_str());
        std::exit(2);
    };
    Arguments a;
    std::optional<std::string> keys;
    std::optional<double> fade;
    bool help = false;
    // Beside the tool itself, wherever it was started from.
    std::error_code e;
    // Linux names the running program through this link; if it cannot be read, the path comes from
    // argv[0].
    fs::path self = fs::read_symlink("/proc/self/exe", e);
    if (e) self = fs::absolute(argv[0]);
    a.options.music = self.parent_path() / "run" / "skyg1az.mod";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves i on to the value, so the loop does not look at it again as an option. The next
        // argument is taken as it stands, even with a dash in front.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) bad(arg + " wants a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            // Only noted here, so that a --music further along still decides which figures the
            // help shows.
            help = true;
        } else if (arg == "--keys") {
            keys = std::string(value());
        } else if (arg == "--first-run") {
            a.options.firstRun = true;
        } else if (arg == "--pace") {
            auto s = seconds(value(), 60);
            if (!s) bad("--pace wants seconds, 0 to 60");
            // Times are kept as whole ticks of the virtual clock; the fraction of a tick is
            // dropped.
            a.options.dialogPace_clocks = uint64_t(*s * pc::inputClockHz);
        } else if (arg == "--config") {
            std::string name = value();
            std::ifstream in(name, std::ios::binary);
            if (!in) bad("cannot read " + name);
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (bytes.size() != 14) bad(name + " holds " + std::to_string(bytes.size()) + " bytes; MIDAS.CFG holds 14");
            a.options.settings = bytes;
        } else if (arg == "--seed") {
            unsigned h, m, s, c;
            char tail;
            // The extra %c catches text after the last number: a good value converts exactly 4
            // fields, and "12:00:00.00x" converts 5. The last field counts hundredths, so
            // "12:00:00.5" means 5 hundredths, not half a second.
            if (std::sscanf(value(), "%u:%u:%u.%u%c", &h, &m, &s, &c, &tail) != 4 || h > 23 || m > 59 || s > 59 ||
                c > 99)
                bad("--seed wants H:M:S.C, e.g. 12:00:00.00");
            a.options.seed = {uint8_t(h), uint8_t(m), uint8_t(s), uint8_t(c)};
        } else if (arg == "--size") {
            int w = 0, h = 0;
            char tail;
            // As for --seed, a third converted field means trailing text, so "960x720p" is
            // refused.
            if (std::sscanf(value(), "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 7680 || h > 4320)
                bad("--size wants WxH, 16x16 to 7680x4320");
            a.options.width = w;
            a.options.height = h;
        } else if (arg == "--fps") {
            std::string n = value();
            if (n == "70" || n == "60") a.options.fps = uint32_t(std::stoul(n));
            else bad("--fps wants 70 (the VGA's rate) or 60, not \"" + n + "\"");
        } else if (arg == "--fade") {
            // Kept apart from the options because its default depends on whether --keys was given,
            // which is known only after the loop.
            fade = seconds(value(), 60);
            if (!fade) bad("--fade wants seconds, 0 to 60");
        } else if (arg == "--wav") {
            a.wav = value();
        } else if (arg == "--png") {
            a.png = value();
        } else if (arg == "--force") {
            a.existing = capture::PendingFile::Existing::replace;
        } else if (arg == "--tail") {
            auto s = seconds(value(), 60);
            if (!s) bad("--tail wants seconds, 0 to 60");
            a.options.tail_clocks = uint64_t(*s * pc::inputClockHz);
        } else if (arg == "--limit") {
            auto s = seconds(value(), 3600);
            // Zero is refused because the run would stop before its first frame.
            if (!s || *s <= 0) bad("--limit wants seconds, above 0 and at most 3600");
            a.options.limit_clocks = uint64_t(*s * pc::inputClockHz);
        } else if (arg == "--music") {
            a.options.music = fs::absolute(value());
        } else if (arg == "--ffmpeg") {
            a.ffmpeg = value();
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is not taken for an option and goes on to the file name branch.
            bad("no option " + arg + "; --help lists them");
        } else if (a.video.empty()) {
            a.video = arg;
        } else {
            bad("one video file at most, not also " + arg);
        }
    }
    if (help) {
        std::printf(usage, defaultKeysFor(a.options.music).c_str());
        std::exit(0);
    }
    // An empty --keys text still counts as given: it types nothing and also turns off the default
    // fade.
    if (keys) {
        std::string error;
        auto parsed = capture::parseKeys(*keys, &error);
        if (!parsed) bad("--keys: " + error);
        a.options.keys = *parsed;
    } else if (auto pass = capture::tunePass_clocks(a.options.music)) {
        a.options.keys = capture::invitationKeys(*pass);
    }  // else no keys: the run says what is wrong with the music
    // The default run ends where the tune's pass does, without a click.
    a.options.fade_clocks = uint64_t(fade.value_or(keys ? 0 : 1) * pc::inputClockHz);
    if (a.video.empty() && a.wav.empty() && a.png.empty()) bad("nothing to write: give OUTPUT.mp4, --wav or --png");
    if (!a.video.empty()) {
        auto container = capture::containerFor(a.video);
        if (!container) bad(a.video + ": a video ends in .mp4, .mkv, .mov or .webm");
        a.container = *container;
        // yuv420p stores colour at half the width and height, so odd sizes do not divide. PNG
        // frames alone may have an odd size.
        if (a.options.width % 2 || a.options.height % 2) bad("a video in yuv420p wants an even frame size");
    }
    return a;
}

// "frame 1234 of 2800, 17.6 s, 23.1x real time", in place on a terminal,
// a line every few seconds elsewhere.
class ProgressLine {
public:
    // Progress goes to stderr, so it is descriptor 2 that is asked whether it is a terminal.
    explicit ProgressLine(uint32_t fps) : terminal_(isatty(2)), start_(Clock::now()), last_(start_), fps_(fps) {}
    ~ProgressLine() { clear(); }  // so that an error comes on a line of its own
    void update(const capture::Progress& p, bool final = false) {
        auto now = Clock::now();
        // last_ starts at the start time, so the first line also waits out the interval. The final
        // update is shown regardless.
        if (!final && now - last_ < (terminal_ ? std::chrono::milliseconds(200) : std::chrono::seconds(5))) return;
        last_ = now;
        double wall = std::chrono::duration<double>(now - start_).count();
        double done_s = double(p.framesDone) / fps_;
        char due[32] = "";
        // Zero means the length is not known yet, as during the setup dialog, and " of N" is left
        // out.
        if (p.framesDue) std::snprintf(due, sizeof due, " of %llu", static_cast<unsigned long long>(p.framesDue));
        // On a terminal the return at the front overwrites the previous line, and the three spaces
        // at the end cover what is left of a slightly longer one.
        std::fprintf(stderr, "%scapture: frame %llu%s, %.1f s, %.1fx real time%s", terminal_ ? "\r" : "",
                     static_cast<unsigned long long>(p.framesDone), due, done_s, wall > 0 ? done_s / wall : 0.0,
                     terminal_ && !final ? "   " : "\n");
        // Set while the cursor stands behind an unfinished line; clear then ends that line once.
        shown_ = !final && terminal_;
    }
    void clear() {
        if (shown_) std::fprintf(stderr, "\n");
        shown_ = false;
    }
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    using Clock = std::chrono::steady_clock;
    bool terminal_;
    Clock::time_point start_, last_;
    bool shown_ = false;
    uint32_t fps_;
};

// Resolves links and relative parts even where the file does not exist yet, so two spellings of
// one target compare equal. If that fails for either path, only the written forms are compared.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
    return ea || eb ? a.lexically_normal() == b.lexically_normal() : ca == cb;
}

// Makes the video in two passes: frames are piped to an encoder while the program runs, then a
// second ffmpeg joins that silent video with the sound. The sound cannot go along earlier because
// it is trimmed and faded only at the end of the run. Results get their final names in commitAll,
// and a failure before that leaves by exception.
int record(const Arguments& a) {
    // Locals go in reverse order, so after an exception the encoder is destroyed before the
    // scratch file it writes into.
    std::unique_ptr<capture::PendingFile> video, wav;
    std::unique_ptr<capture::ScratchFile> silentVideo, videoWav;
    std::unique_ptr<capture::PendingFolder> png;
    std::unique_ptr<capture::Encoder> encoder;
    // Everything is checked before the first frame: a missing ffmpeg or a
    // wrong folder must not cost a whole run.
    if (!a.video.empty()) {
        if (capture::findProgram(a.ffmpeg).empty())
            throw capture::CaptureError(a.ffmpeg + " is not installed (on Debian: apt-get install ffmpeg)");
        video = std::make_unique<capture::PendingFile>(a.video, a.existing);
        silentVideo = std::make_unique<capture::ScratchFile>(video->temp().string() + ".video");
    }
    // A video needs its sound as a file for the second pass, so without --wav a scratch file
    // stands in.
    if (!a.wav.empty()) wav = std::make_unique<capture::PendingFile>(a.wav, a.existing);
    else if (video) videoWav = std::make_unique<capture::ScratchFile>(video->temp().string() + ".wav");
    // Otherwise the two results would replace one another when they are put in place.
    if (video && wav && sameFile(video->target(), wav->target()))
        throw capture::CaptureError("the video and the WAV would be one file, " +
                                    wav->target().lexically_normal().string());
    if (!a.png.empty()) png = std::make_unique<capture::PendingFolder>(a.png);
    if (video)
        encoder = std::make_unique<capture::Encoder>(
            a.ffmpeg, capture::videoArguments(a.container, a.options.width, a.options.height, a.options.fps,
                                    silentVideo->path()),
            true);

    // Three bytes a pixel, red, green and blue.
    const size_t frameBytes = size_t(a.options.width) * size_t(a.options.height) * 3;
    ProgressLine progress(a.options.fps);
    capture::Result result = capture::run(
        a.options,
        [&](uint64_t index, const uint8_t* rgb, bool) {
            // Throwing here unwinds out of capture::run, so an interrupt takes effect at the next
            // captured frame.
            if (interrupted) throw capture::CaptureError("interrupted; nothing written");
            if (encoder) encoder->write(rgb, frameBytes);
            if (png) png->writeFrame(index, rgb, a.options.width, a.options.height);
        },
        [&](const capture::Progress& p) { progress.update(p); });
    // Gives the real number of frames for both figures, since the number due was only an estimate.
    progress.update({result.frames, result.frames}, true);
    progress.clear();
    // A run of the program's error screen is no capture, and must not take an earlier one's place.
    std::string failed = capture::failure(a.options, result);
    if (!failed.empty()) throw capture::CaptureError(failed + "; nothing written");

    // Throws when the sound is too long for a WAV, which is still before any output is put in
    // place.
    std::vector<uint8_t> wavData = capture::wavBytes(result.audio);
    if (wav) wav->write(wavData);
    if (videoWav) capture::writeFile(videoWav->path(), wavData);
    if (encoder) {
        // The silent video must be complete before the second ffmpeg opens it.
        encoder->finish();
        // The WAV is still under its temporary name here, as it gets its final one in commitAll.
        const fs::path& sound = wav ? wav->temp() : videoWav->path();
        capture::Encoder mux(a.ffmpeg, capture::muxArguments(a.container, silentVideo->path(), sound, video->temp()),
                             false);
        mux.finish();
    }
    // All of it in place, or none.
    std::vector<capture::Output*> outputs;
    // Outputs that were not asked for are null and are left out.
    for (capture::Output* o : std::initializer_list<capture::Output*>{video.get(), wav.get(), png.get()})
        if (o) outputs.push_back(o);
    capture::commitAll(outputs, [] { return interrupted != 0; });

    const pc::AudioFormat& f = result.audio.format;
    std::fprintf(stderr, "capture: %llu frames (%.2f s) at %dx%d, %u a second, %s%u Hz %u-bit %s, in %.1f s\n",
                 static_cast<unsigned long long>(result.frames), double(result.frames) / a.options.fps,
                 a.options.width, a.options.height, a.options.fps, result.audio.cardPlayed ? "" : "silence: no card played, ",
                 f.rate_hz, unsigned(f.bits), f.channels == 2 ? "stereo" : "mono", progress.seconds());
    // Reaching the limit is reported but is still a success: the outputs are in place and the exit
    // code is 0. The hint about Esc appears only when Esc is not the last key.
    if (!result.programEnded)
        std::fprintf(stderr, "capture: the limit came before the program ended%s\n",
                     a.options.keys.empty() || !(a.options.keys.back().key == pc::keyEsc) ? " (no Esc in the keys?)"
                                                                                           : "");
    for (const auto* file : {video.get(), wav.get()})
        if (file) std::fprintf(stderr, "capture: wrote %s\n", file->final().c_str());
    if (png) std::fprintf(stderr, "capture: wrote %llu frames into %s\n", static_cast<unsigned long long>(result.frames),
                          png->name().c_str());
    return 0;
}
} // namespace

// Exits with 0 after a capture, 1 when the run fails and 2, from parse, on wrong arguments.
int main(int argc, char** argv) {
    Arguments arguments = parse(argc, argv);
    // The braces zero sa_flags, so SA_RESTART is off and a system call that blocks returns with
    // EINTR instead of being resumed.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that goes away is a write error to report, not a signal that ends us.
    std::signal(SIGPIPE, SIG_IGN);
    // Catching here makes sure the stack is unwound and the destructors in record run; with an
    // uncaught exception C++ does not promise that.
    try {
        return record(arguments);
    } catch (const capture::CaptureError& e) {
        std::fprintf(stderr, "capture: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "capture: %s\n", e.what());
    }
    return 1;
}
