// The sound kit's cost, with the intro's own music on the Sound Blaster 16
// at 44,100 Hz 16-bit stereo: the player's rendering alone (how many times
// faster than real time), and everything the kit's interrupt does for one
// second of music (render, refill the card's ring, the card handing its
// frames on), on the virtual clock.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/common/offline_host.h"
#include "machine/timer_service.h"
#include "platform/machine.h"
#include "sound/kit_devices.h"
#include "sound/kit_player.h"
#include "sound/sound.h"

namespace {

class SilentHost : public host::OfflineHost {
public:
    bool audioOpen(pc::AudioCard, const pc::AudioFormat&) override { return true; }
};
SilentHost machine;

// Starts the kit on a fresh PC in the run folder, where the music lies.
bool startMusic(bool ultraSound = false) {
    static bool entered = [] {
        std::error_code e;
        std::filesystem::current_path(INVITE_BINARY_DIR "/run", e);
        return !e;
    }();
    if (!entered) return false;
    pc::MachineConfig config;
    config.soundBlaster = pc::SoundBlasterConfig{};
    if (ultraSound) config.ultraSound = pc::UltraSoundConfig{};
    pc::powerOn(machine, config);
    resetTimerService();
    soundKitInitialise();
    timerAttach();
    timerStart();
    soundSettings = ultraSound ? SoundSettings{deviceUltraSound, 1, 0x240, -1, -1, 44100, 10}
                               : SoundSettings{deviceSoundBlaster, 5, 0x220, 5, 1, 44100, 10};
    kitStart();
    soundPlayModule("skyg1az.mod");
    return true;
}

void renderOnly(benchmark::State& state) {
    if (!startMusic()) return state.SkipWithError("no build/run/skyg1az.mod");
    std::vector<uint8_t> buffer(44100 * 4);
    for (auto _ : state) {
        kitRenderFrames(buffer.data(), 44100);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    soundStop();
}
BENCHMARK(renderOnly)->Unit(benchmark::kMillisecond);

// Argument 0: the Sound Blaster 16; 1: the UltraSound, fed through its ports.
void interruptsPerSecondOfMusic(benchmark::State& state) {
    if (!startMusic(state.range(0) == 1)) return state.SkipWithError("no build/run/skyg1az.mod");
    for (auto _ : state) pc::advanceClock(pc::inputClockHz);
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    soundStop();
}
BENCHMARK(interruptsPerSecondOfMusic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
