#include "host/desktop/sdl_audio.h"
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace host {

namespace {
void SDLCALL feedSilence(void*, Uint8* stream, int len) { SDL_memset(stream, 0, size_t(len)); }

constexpr uint16_t probeBufferFrames = 32;

// The disk driver's file has every frame the card played. Its callback
// waits up to a quarter of a second for a buffer's frames (the program
// hands them over every 17 ms at most); a longer stall is written as the
// silence a device would play, and the ring holds all that the program then
// catches up with at once (the PC drops gaps over two seconds).
constexpr double producerRing_ms = 2500;
constexpr auto producerWaitLimit = std::chrono::milliseconds(250);
// A dummy driver held up longer than this (the process stopped) starts
// counting its time again rather than rushing through the buffers it owes.
constexpr auto wallResync = std::chrono::milliseconds(100);

// ALSA writes a missing sound card to stderr itself, line after line; the
// probe's answer already says so. Standard error goes to /dev/null meanwhile.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
#ifdef _WIN32
        int null = ::open("NUL", O_WRONLY | O_NOINHERIT);
#else
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
#endif
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() { restore(); }
    // Standard error back, for a line of our own.
    void restore() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

void add(AudioQueueStats& to, const AudioQueueStats& s) {
    to.received_frames += s.received_frames;
    to.played_frames += s.played_frames;
    to.duplicated_frames += s.duplicated_frames;
    to.dropped_frames += s.dropped_frames;
    to.discarded_frames += s.discarded_frames;
    to.silent_frames += s.silent_frames;
    to.underruns += s.underruns;
    to.fill_sum_frames += s.fill_sum_frames;
    to.fill_samples += s.fill_samples;
}
} // namespace

uint16_t deviceBufferFrames(uint32_t rate_hz) {
    uint32_t want = rate_hz * 6 / 1000;
    uint16_t frames = 16;
    while (frames < 4096 && uint32_t(frames) * 2 <= want) frames = uint16_t(frames * 2);
    return frames;
}

uint16_t diskBufferFrames(uint32_t rate_hz) {
    // Just under 6 ms, so the driver sleeps 5 (at 44.1 kHz 264 frames, 5.99 ms).
    uint64_t frames = (uint64_t(rate_hz) * 6 + 999) / 1000 - 1;
    return uint16_t(std::clamp<uint64_t>(frames, 1, 4096));
}

SdlAudio::OutputClock SdlAudio::clockOfDriver(const char* driver) {
    if (driver && SDL_strcmp(driver, "disk") == 0) return OutputClock::producer;
    if (driver && SDL_strcmp(driver, "dummy") == 0) return OutputClock::wall;
    return OutputClock::device;
}

void SdlAudio::feed(void* output, uint8_t* stream, int len) {
    Output& out = *static_cast<Output*>(output);
    switch (out.clock) {
    case OutputClock::device: break;
    case OutputClock::wall: {
        // Buffer n is due n buffers after the first; the driver comes early.
        auto now = std::chrono::steady_clock::now();
        auto due = out.started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(double(out.buffers) * double(out.buffer_frames) /
                                                                   double(out.format.rate_hz)));
        if (out.buffers == 0 || now > due + wallResync) {
            out.started = now;
            out.buffers = 0;
        } else {
            std::this_thread::sleep_until(due);
        }
        ++out.buffers;
        break;
    }
    case OutputClock::producer: out.queue->waitForFrames(out.buffer_frames, producerWaitLimit); break;
    }
    out.queue->pull(stream, size_t(len));
}

SdlAudio::SdlAudio(const AudioQueue::Timing& timing) : timing_(timing) {}

AudioQueue::Timing timingForLatency(double target_ms) {
    AudioQueue::Timing timing;
    timing.target_ms = target_ms;
    timing.high_water_ms = std::max(timing.high_water_ms, target_ms * 3);
    timing.capacity_ms = std::max(timing.capacity_ms, timing.high_water_ms * 2);
    return timing;
}

void SdlAudio::configure(const AudioQueue::Timing& timing, std::string device) {
    timing_ = timing;
    device_ = std::move(device);
}

SdlAudio::~SdlAudio() { shutdown(); }

bool SdlAudio::probe() {
    if (available_) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        probe_error_ = SDL_GetError();
        return false;
    }
    // Without a sound device SDL picks no driver that would fake one, so
    // opening the default output is the test.
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    // A small buffer: closing a device waits out about two of them.
    want.samples = probeBufferFrames;
    want.callback = feedSilence;
    SDL_AudioSpec have{};
    SDL_AudioDeviceID device = 0;
    if (!device_.empty()) {
        device = SDL_OpenAudioDevice(device_.c_str(), 0, &want, &have, 0);
        if (device == 0) {
            std::string why = SDL_GetError();
            quiet.restore();
            std::fprintf(stderr, "invite: INVITE_AUDIO_DEVICE=%s cannot be opened (%s); using the default output\n",
                         device_.c_str(), why.c_str());
            device_.clear();
        }
    }
    if (device == 0) device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        probe_error_ = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_CloseAudioDevice(device);
    available_ = true;
    return true;
}

bool SdlAudio::open(pc::AudioCard card, const pc::AudioFormat& format) {
    Output& out = output(card);
    if (!available_ || out.failed || frameBytes(format) == 0 || format.rate_hz == 0 || format.rate_hz > 384000)
        return false;
    if (out.device != 0 && out.format == format) return true;
    closeDevice(out);
    out.used = true;
    out.format = format;
    SDL_AudioSpec want{};
    want.freq = int(format.rate_hz);
    want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = format.channels;
    // SDL's dummy and disk drivers have no clock: they sleep whole
    // milliseconds per buffer, which runs fast or slow at most rates. The
    // dummy keeps to powers of two (it puts any other size through a
    // converter that calls back at half the pace); there the sleep falls
    // short of the buffer at every rate but those of 8, 16 and 32 kHz, where
    // it oversleeps a little and the steering follows as for a device.
    out.clock = clockOfDriver(SDL_GetCurrentAudioDriver());
    want.samples = out.clock == OutputClock::producer ? diskBufferFrames(format.rate_hz)
                                                      : deviceBufferFrames(format.rate_hz);
    AudioQueue::Timing timing = timing_;
    if (out.clock == OutputClock::producer) {
        // Every frame in order: nothing steered, snapped or thrown away.
        timing.steering = false;
        timing.consumer_waits = true;
        timing.target_ms = 0;
        timing.capacity_ms = std::max(timing.capacity_ms, producerRing_ms);
        timing.high_water_ms = timing.capacity_ms;
    }
    out.queue = std::make_unique<AudioQueue>(format, timing);
    out.buffers = 0;
    want.callback = feed;
    want.userdata = &out;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to what the hardware takes, so the
    // callback is always handed the card's own format.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(device_.empty() ? nullptr : device_.c_str(), 0, &want, &have, 0);
    if (device == 0) {
        fail(out, SDL_GetError());
        return false;
    }
    out.device = device;
    out.buffer_frames = have.samples;  // the device starts paused: no callback has run yet
    out.device_ms = 2000.0 * have.samples / have.freq;
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void SdlAudio::write(pc::AudioCard card, const uint8_t* bytes, size_t count) {
    Output& out = output(card);
    if (out.device == 0) return;
    // A lost device (unplugged, server gone) stops; the card plays on unheard.
    if (SDL_GetAudioDeviceStatus(out.device) == SDL_AUDIO_STOPPED) {
        fail(out, "the device was lost");
        return;
    }
    out.queue->push(bytes, count);
}

void SdlAudio::close(pc::AudioCard card) { closeDevice(output(card)); }

void SdlAudio::closeDevice(Output& out) {
    if (out.device == 0) return;
    out.queue->release();  // a callback waiting for frames gives up at once
    SDL_CloseAudioDevice(out.device);  // returns once the callback is done with the queue
    out.device = 0;
    AudioQueueStats s = out.queue->stats();
    add(out.done, s);
    out.fill_ms_sum += double(s.fill_sum_frames) * 1000.0 / out.format.rate_hz;
    out.queue.reset();
}

void SdlAudio::fail(Output& out, const char* why) {
    closeDevice(out);
    out.failed = true;
    if (!noted_) {
        noted_ = true;
        std::fprintf(stderr, "invite: sound output failed (%s); going on without sound\n", why);
    }
}

void SdlAudio::shutdown() {
    for (Output& out : outputs_) closeDevice(out);
    if (available_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    available_ = false;
}

SdlAudio::Report SdlAudio::report(pc::AudioCard card) const {
    const Output& out = outputs_[size_t(card)];
    Report r;
    r.used = out.used;
    r.stats = out.done;
    double fill_ms_sum = out.fill_ms_sum;
    if (out.queue) {
        AudioQueueStats s = out.queue->stats();
        add(r.stats, s);
        fill_ms_sum += double(s.fill_sum_frames) * 1000.0 / out.format.rate_hz;
    }
    if (r.stats.fill_samples > 0) r.mean_fill_ms = fill_ms_sum / double(r.stats.fill_samples);
    r.device_ms = out.device_ms;
    r.latency_ms = r.mean_fill_ms + r.device_ms;
    return r;
}

std::string SdlAudio::statsText() const {
    std::string text;
    const pc::AudioCard cards[] = {pc::AudioCard::soundBlaster, pc::AudioCard::ultraSound};
    const char* names[] = {"Sound Blaster", "UltraSound"};
    for (size_t i = 0; i < 2; ++i) {
        Report r = report(cards[i]);
        if (!r.used) continue;
        char line[320];
        std::snprintf(line, sizeof line,
                      "invite: audio %s: %llu frames received, %llu played, %llu underruns, %llu dropped and %llu "
                      "duplicated by steering, %llu discarded, mean ring fill %.1f ms, host latency %.1f ms\n",
                      names[i], (unsigned long long)r.stats.received_frames,
                      (unsigned long long)r.stats.played_frames, (unsigned long long)r.stats.underruns,
                      (unsigned long long)r.stats.dropped_frames, (unsigned long long)r.stats.duplicated_frames,
                      (unsigned long long)r.stats.discarded_frames, r.mean_fill_ms, r.latency_ms);
        text += line;
    }
    if (text.empty())
        text = available_ ? "invite: audio: no card played\n"
                          : "invite: audio: no output (" + probe_error_ + "), so no sound cards\n";
    return text;
}

} // namespace host
