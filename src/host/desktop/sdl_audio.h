// The sound cards of the virtual PC heard through SDL2: each card has its
// own audio device opened at the card's rate and format (SDL converts to
// what the hardware takes), fed from an AudioQueue by SDL's callback. The
// only file that talks to SDL audio.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include "host/common/audio_queue.h"
#include "platform/machine.h"

namespace host {

class SdlAudio {
public:
    explicit SdlAudio(const AudioQueue::Timing& timing = {});
    ~SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // The ring's timing and the output device by SDL's name (empty: the
    // default output); before probe().
    void configure(const AudioQueue::Timing& timing, std::string device);
    // Brings SDL audio up and opens the default output once to see that
    // there is one; false (and SDL audio down again) when there is none.
    bool probe();
    bool available() const { return available_; }
    // SDL's words for why probe() found no output.
    const std::string& probeError() const { return probe_error_; }

    // A card starts playing in this format (a new format reopens it);
    // false when it cannot be heard.
    bool open(pc::AudioCard card, const pc::AudioFormat& format);
    // Bytes the card played; dropped when the card is not heard.
    void write(pc::AudioCard card, const uint8_t* bytes, size_t count);
    void close(pc::AudioCard card);
    // Every card closed and SDL audio down.
    void shutdown();

    struct Report {
        bool used = false;  // the card was opened at least once
        AudioQueueStats stats{};
        double mean_fill_ms = 0;
        double device_ms = 0;   // SDL's buffer, counted twice (one filling, one playing)
        double latency_ms = 0;  // from the card handing a frame over to the speaker
    };
    // Totals over every open of the card, the current one included.
    Report report(pc::AudioCard card) const;
    // One line per card that was used, for INVITE_AUDIO_STATS.
    std::string statsText() const;

private:
    // How an output keeps time.
    enum class OutputClock : uint8_t {
        device,    // a sound device's own clock: the ring is steered to it
        wall,      // SDL's dummy driver: the callback holds it to real time
        producer,  // SDL's disk driver: the callback waits for each buffer's frames
    };
    static OutputClock clockOfDriver(const char* driver);

    struct Output {
        uint32_t device = 0;  // SDL_AudioDeviceID; 0 = closed
        std::unique_ptr<AudioQueue> queue;
        OutputClock clock = OutputClock::device;
        size_t buffer_frames = 0;
        std::chrono::steady_clock::time_point started{};  // wall: the first buffer's time
        uint64_t buffers = 0;                             // wall: buffers taken since then
        pc::AudioFormat format{};
        bool failed = false;  // lost during playback: silent for the rest of the run
        bool used = false;
        AudioQueueStats done{};  // of earlier opens
        double fill_ms_sum = 0;  // of earlier opens
        double device_ms = 0;
    };
    Output& output(pc::AudioCard card) { return outputs_[size_t(card)]; }
    // SDL's callback; `output` is the Output it was opened for.
    static void feed(void* output, uint8_t* stream, int len);
    void closeDevice(Output& out);
    void fail(Output& out, const char* why);

    AudioQueue::Timing timing_{};
    std::array<Output, 2> outputs_{};
    bool available_ = false;
    bool noted_ = false;  // the one note on stderr was written
    std::string probe_error_;
    std::string device_;  // SDL's name of the output; empty for the default
};

// The ring's timing for a target latency: room above it in proportion.
AudioQueue::Timing timingForLatency(double target_ms);

// Frames per callback for a rate: about 6 ms, a power of two (at 44.1 kHz
// 256, 5.8 ms: half the wakes of 3 ms; kit to speaker about 42 ms, the
// kit's 6 ms ahead, the ring's 24 and two of these).
uint16_t deviceBufferFrames(uint32_t rate_hz);

// Frames per callback for SDL's disk driver, which sleeps the buffer's
// time cut to whole milliseconds: a buffer half a millisecond longer than
// that sleep at least, so the driver always comes early and the callback
// keeps the time.
uint16_t diskBufferFrames(uint32_t rate_hz);

} // namespace host
