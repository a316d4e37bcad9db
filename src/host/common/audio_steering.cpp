#include "host/common/audio_steering.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

namespace {
// The loop: the fill is smoothed over a second (the producer's bursts
// come at display rate and mostly vanish in it); the proportional part
// brings an error back in about a second, the integral learns the clock
// difference in a few. The accumulator towards the next correction leaks,
// so the small to and fro of the smoothed fill seldom adds up to a frame.
constexpr double smoothing_s = 1.0;
constexpr double proportional_per_s = 1.0;
constexpr double integral_per_s2 = 0.25;
constexpr double leak_s = 0.5;
constexpr double max_correction = 0.01;  // one frame in a hundred at most
} // namespace

AudioSteering::AudioSteering(uint32_t rate_hz, size_t target_frames)
    : rate_hz_(double(rate_hz)), target_frames_(std::max<size_t>(target_frames, 1)),
      smoothed_fill_s_(double(target_frames_) / rate_hz_) {}

double AudioSteering::steer(size_t fill, size_t n) {
    double dt_s = double(n) / rate_hz_;
    smoothed_fill_s_ += (1.0 - std::exp(-dt_s / smoothing_s)) * (double(fill) / rate_hz_ - smoothed_fill_s_);
    double error_s = smoothed_fill_s_ - double(target_frames_) / rate_hz_;
    double command = proportional_per_s * error_s + integral_;
    // Integrate only while the command is within its range, so a large
    // transient (a start-up overshoot) does not wind the integral up.
    if (std::abs(command) < max_correction) {
        integral_ = std::clamp(integral_ + integral_per_s2 * error_s * dt_s, -max_correction, max_correction);
    }
    correction_ *= std::exp(-dt_s / leak_s);
    return std::clamp(command, -max_correction, max_correction);
}

int AudioSteering::next(double per_frame, bool can_skip) {
    correction_ += per_frame;
    if (correction_ >= 1.0 && can_skip) {
        correction_ = 0;
        return 1;
    }
    if (correction_ <= -1.0) {
        correction_ = 0;
        return -1;
    }
    return 0;
}

void AudioSteering::restartAt(size_t fill) { smoothed_fill_s_ = double(fill) / rate_hz_; }

size_t AudioSteering::correct(std::vector<float>& interleaved, int channels, size_t fill) {
    size_t n = interleaved.size() / size_t(channels);
    double per_frame = steer(fill, n);
    std::vector<float> out;
    out.reserve(interleaved.size() + size_t(channels) * 4);
    for (size_t i = 0; i < n; ++i) {
        const float* frame = interleaved.data() + i * size_t(channels);
        int turn = next(per_frame, i + 1 < n);
        if (turn > 0) continue;  // skipped: the next one plays in its place
        out.insert(out.end(), frame, frame + channels);
        if (turn < 0) out.insert(out.end(), frame, frame + channels);
    }
    interleaved.swap(out);
    return interleaved.size() / size_t(channels);
}

} // namespace host
