// The steering of an audio ring whose consumer runs on the output's clock
// while its frames were made on another: the fill the consumer sees is
// smoothed and compared with a target; a proportional-integral loop turns
// the error into a rate of single-frame corrections (a frame skipped, or
// one played twice), spread evenly and capped at 1 % of the frames. The
// integral learns the clock difference, so in steady state the
// corrections are exactly the ones the drift needs. No clock of its own,
// so tests drive it on a simulated output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class AudioSteering {
public:
    AudioSteering() = default;
    AudioSteering(uint32_t rate_hz, size_t target_frames);

    // The consumer saw `fill` frames in the ring as `n` frames pass: the
    // corrections per frame for those frames (positive: skip, negative:
    // repeat).
    double steer(size_t fill, size_t n);
    // One frame's turn at `per_frame`: +1 skip it (only where `can_skip`:
    // another frame is there to play in its place), -1 play it twice, 0 as is.
    int next(double per_frame, bool can_skip = true);
    // The fill jumped (the oldest thrown away): the smoothing starts from it.
    void restartAt(size_t fill);
    // A new run of frames after silence: no correction carried into it.
    void clearPending() { correction_ = 0; }

    // For a producer that hands frames over in batches: the batch's
    // corrections made in place, `fill` being the ring as the consumer
    // last saw it plus what went in since; the frames left.
    size_t correct(std::vector<float>& interleaved, int channels, size_t fill);

    size_t targetFrames() const { return target_frames_; }

private:
    double rate_hz_ = 44100;
    size_t target_frames_ = 1;
    double smoothed_fill_s_ = 0;
    double integral_ = 0;    // learnt corrections per frame: the clock difference
    double correction_ = 0;  // accumulated towards the next single-frame correction
};

} // namespace host
