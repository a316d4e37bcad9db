// The host's settings: environment variables with the prefix INVITE_, read
// in one place. None of them changes what the program does, only how the
// host shows and plays it. The parser is pure, so tests hand it a table.
//
//   INVITE_SCALE=sharp|integer|square   how the screen fills the window
//   INVITE_WINDOW=960x720               window size at start
//   INVITE_FULLSCREEN=1                 full screen at start (also yes, on, true)
//   INVITE_AUDIO_LATENCY_MS=40          the audio ring's target fill, 24..200
//   INVITE_AUDIO_DEVICE=name            an SDL audio output device
//   INVITE_AUDIO_STATS=1                audio statistics on stderr at exit
//   INVITE_PRESENT_LOG=file             frame times written to file at exit
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

enum class ScaleMode : uint8_t {
    sharp,    // 4:3; whole multiple by nearest neighbour, then one smooth step
    integer,  // whole multiples only, black borders
    square,   // 320 x 200 pixels square, without the 4:3 stretch; sharp
};

struct HostSettings {
    ScaleMode scale = ScaleMode::sharp;
    int window_width = 960, window_height = 720;
    bool fullscreen = false;
    std::optional<double> audio_latency_ms;  // none: the queue's own default
    std::string audio_device;                // empty: SDL's default output
    bool audio_stats = false;
    std::string present_log;  // empty: none
};

// The program hands the cards' frames over once a display frame at most,
// and a blocking present may hold it 17 ms at any phase of the output's
// 6 ms pulls: a ring below 24 ms runs dry, whatever wakes the program.
inline constexpr double minAudioLatency_ms = 24, maxAudioLatency_ms = 200;
inline constexpr int minWindowSide = 160, maxWindowSide = 16384;

// Reads every setting through `lookup` (getenv's shape: null when unset).
// A bad value keeps the default and adds one line to `warnings`.
HostSettings parseHostSettings(const std::function<const char*(const char*)>& lookup,
                               std::vector<std::string>& warnings);

// The process's settings, read from the environment once; warnings go to
// standard error the first time.
const HostSettings& hostSettings();

const char* scaleModeName(ScaleMode mode);

} // namespace host
