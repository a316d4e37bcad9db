// Running the intro on the virtual PC on its virtual clock and collecting
// what it shows and plays: a frame at every 1/70 s (the VGA's refresh in
// mode 13h), or those of them a slower rate picks, scaled to the output
// size with sharp pixels, and every byte the sound card plays, laid on the
// same timeline. Keys are typed at given
// virtual times. No real clock is read anywhere, so the same options give
// the same frames and the same samples.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include "platform/machine.h"
#include "platform/pc_keys.h"

namespace capture {

// The VGA's refresh rate in mode 13h: the program's frames come at this rate.
inline constexpr uint32_t framesPerSecond = 70;

// The virtual time of frame `n` of the 70 Hz stream, in input clocks.
constexpr uint64_t frameClocks(uint64_t n) { return n * pc::inputClockHz / framesPerSecond; }

// The rates a capture's frames may come at: the VGA's own, or the one video
// sites take without resampling.
inline constexpr uint32_t captureRates_hz[] = {70, 60};

struct TimedKey {
    uint64_t at_clocks = 0;  // from the moment the intro starts
    pc::PcKey key{};
    friend bool operator==(const TimedKey&, const TimedKey&) = default;
};

// "SECONDS:KEY ..." separated by spaces, times not decreasing. Keys: up,
// down, left, right, pgup, pgdn, home, end, enter, esc, space, tab,
// backspace, f1..f10, or one printable character.
std::optional<std::vector<TimedKey>> parseKeys(std::string_view text, std::string* error);

// The pages of the invitation.
inline constexpr unsigned invitationPages = 39;

// The time one pass of the module takes as the kit plays it (from order 0
// to where it ends or jumps back), in input clocks; none when the file
// cannot be read or is no module the player takes.
std::optional<uint64_t> tunePass_clocks(const std::filesystem::path& music);

// The default keys: the whole invitation over one pass of the tune. Down
// turns a page every 39th of the pass, so that the last page shows before
// the pass ends, and Esc comes where it ends.
std::vector<TimedKey> invitationKeys(uint64_t pass_clocks);

// MIDAS.CFG for a 16-bit stereo Sound Blaster 16 at 220h, IRQ 5, DMA 1, 44,100 Hz.
inline const std::vector<uint8_t> soundBlaster16Settings = {0x03, 0x00, 0x05, 0x00, 0x20, 0x02, 0x05,
                                                            0x00, 0x01, 0x00, 0x44, 0xAC, 0x0A, 0x00};

struct Options {
    std::filesystem::path music;                   // the module, copied in as skyg1az.mod
    std::vector<uint8_t> settings = soundBlaster16Settings;  // MIDAS.CFG; ignored on a first run
    bool firstRun = false;                         // no MIDAS.CFG: the setup dialog is answered first
    uint64_t dialogPace_clocks = pc::inputClockHz * 3 / 2;  // Enter that long after each question shows
    pc::TimeOfDay seed{12, 0, 0, 0};               // the time of day the backdrop is seeded from
    std::vector<TimedKey> keys;
    uint64_t tail_clocks = pc::inputClockHz;       // the credits screen shown after the program ends
    uint64_t limit_clocks = pc::inputClockHz * 600;  // the capture stops here at the latest
    // The music fades out over this time before it ends (at the program's end
    // or the limit), so that it does not stop with a click; 0 keeps the cut.
    uint64_t fade_clocks = 0;
    int width = 960, height = 720;                 // output frames
    uint32_t fps = framesPerSecond;                // one of captureRates_hz
};

// PCM as the card played it: 8-bit unsigned or 16-bit signed little endian, interleaved.
struct Audio {
    pc::AudioFormat format{44100, 2, 16};  // the card's; this when no card played
    std::vector<uint8_t> bytes;
    bool cardPlayed = false;
};

struct Progress {
    uint64_t framesDone = 0;
    uint64_t framesDue = 0;  // 0 while the end is not known yet (the setup dialog)
};

// Called for every frame of the capture (at its own rate): its number, RGB
// of width x height, and whether the screen was in text mode. Frame k at
// a slower rate is the 70 Hz frame shown at k / rate seconds.
using FrameSink = std::function<void(uint64_t index, const uint8_t* rgb, bool textMode)>;
using ProgressSink = std::function<void(const Progress&)>;

struct Result {
    uint64_t frames = 0;           // at the options' rate
    uint64_t textFrames = 0;       // of them, those that showed text mode (setup dialog, credits)
    uint64_t introStart_clocks = 0;  // when the intro's own start-up was done
    bool introStarted = false;
    bool programEnded = false;     // the program ended (Esc, or a fatal error) before the limit
    uint64_t end_clocks = 0;       // when it ended
    size_t keysTyped = 0;          // of the options' keys, before it ended or the limit came
    int exitCode = 0;
    std::string console;           // what the program wrote through DOS
    Audio audio;                   // exactly as long as the frames
};

// Fails with a message when the run cannot start (a rate other than those
// above among them) or the card changes its format on the way (one WAV
// holds one format).
struct CaptureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs the program in a scratch folder of its own (MIDAS.CFG and the music
// copied in) on a PC with a Sound Blaster 16, and returns when the program
// has ended and the tail is shown, or at the limit. Changes and restores
// the current directory.
Result run(const Options& options, const FrameSink& onFrame, const ProgressSink& onProgress = {});

// Why a run is no capture of the intro, empty when it is one: the program
// ended with one of its failure lines (the kit's "MIDAS Error: ..."), with
// an exit code other than 0, or before its last key was typed. A run that
// the limit stopped is none of these.
std::string failure(const Options& options, const Result& result);

// The frame count (at the options' rate) a run of these options gives when
// the program ends at its last key (Esc); 0 when the end is not known in
// advance.
uint64_t expectedFrames(const Options& options);

// A WAV file's bytes for the audio: RIFF, PCM format, data.
std::vector<uint8_t> wavBytes(const Audio& audio);

} // namespace capture
