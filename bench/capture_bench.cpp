// The capture's own cost, without ffmpeg's encoding: the intro on the
// virtual clock with its music on the Sound Blaster 16, every frame sampled
// and scaled to 960 x 720, the card's bytes kept. x_realtime: seconds of
// capture made per second of real time (the aim is 10 or more).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "capture/capture_lib.h"

namespace {

void captureTenSeconds(benchmark::State& state) {
    capture::Options options;
    options.music = INVITE_BINARY_DIR "/run/skyg1az.mod";
    if (!std::filesystem::exists(options.music)) return state.SkipWithError("no build/run/skyg1az.mod");
    options.keys = *capture::parseKeys("2:down 4:down 6:up 8:up", nullptr);
    options.limit_clocks = uint64_t(10) * pc::inputClockHz;
    uint64_t frames = 0;
    for (auto _ : state) {
        capture::Result r = capture::run(options, [](uint64_t, const uint8_t* rgb, bool) { benchmark::DoNotOptimize(rgb); });
        frames += r.frames;
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(frames) / capture::framesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(captureTenSeconds)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
