// A sound card's frames on their way to the host's audio output: a ring
// with one producer (the virtual PC handing over what the card played)
// and one consumer (the output's callback), steered so that its fill stays
// at a small target although the output's clock is not the clock the
// frames were made on. No SDL here, so the steering runs in tests on a
// simulated output clock.
//
// Steering: the fill the consumer sees is smoothed and compared with the
// target; a proportional-integral loop turns the error into a rate of
// single-frame corrections (a frame skipped, or one played twice), spread
// evenly and capped at 1 % of the frames. The integral learns the clock
// difference, so in steady state the corrections are exactly the ones the
// drift needs. A fill above the high-water mark (the program stalled and
// then caught up) throws the oldest away down to the target at once.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>
#include "host/common/audio_steering.h"
#include "platform/machine.h"

namespace host {

// Bytes per frame of a card's format; 0 when no card plays that format.
size_t frameBytes(const pc::AudioFormat& format);
// What a silent sample is made of: 80h for unsigned 8-bit, 0 for signed 16-bit.
uint8_t silenceByte(const pc::AudioFormat& format);

struct AudioQueueStats {
    uint64_t received_frames = 0;    // handed over by the card
    uint64_t played_frames = 0;      // taken from the ring to the output
    uint64_t duplicated_frames = 0;  // steering: played a second time
    uint64_t dropped_frames = 0;     // steering: skipped
    uint64_t discarded_frames = 0;   // overfill: the oldest thrown away
    uint64_t silent_frames = 0;      // output while the ring fills (start-up, after an underrun)
    uint64_t underruns = 0;          // the ring ran dry while playing
    uint64_t fill_sum_frames = 0;    // fill seen by each pull while playing, summed
    uint64_t fill_samples = 0;
};

class AudioQueue {
public:
    struct Timing {
        double target_ms = 24;  // a 17 ms stall of the producer, at any phase of 6 ms pulls
        double capacity_ms = 250;
        double high_water_ms = 70;  // above this the fill snaps back to the target
        bool steering = true;       // off: frames pass untouched (tests of the byte path)
        // The consumer may wait in waitForFrames (an output with no clock of
        // its own); the producer then wakes it on every hand-over.
        bool consumer_waits = false;
    };

    // `format` must have a frame size (frameBytes > 0) and a rate above 0.
    AudioQueue(const pc::AudioFormat& format, const Timing& timing);
    AudioQueue(const AudioQueue&) = delete;
    AudioQueue& operator=(const AudioQueue&) = delete;

    // Producer: any number of bytes; a partial frame waits for its rest.
    void push(const uint8_t* bytes, size_t count);
    // Consumer: fills exactly `count` bytes, silence where the ring has nothing.
    void pull(uint8_t* out, size_t count);
    // Consumer, with consumer_waits: blocks until the ring holds `frames`,
    // `limit` has passed or release() was called; true when they are there.
    bool waitForFrames(size_t frames, std::chrono::nanoseconds limit);
    // Any thread: ends every wait, now and to come (the output is closing).
    void release();

    // Either thread; a snapshot while running.
    AudioQueueStats stats() const;
    size_t fillFrames() const;
    const pc::AudioFormat& format() const { return format_; }
    size_t targetFrames() const { return target_frames_; }
    size_t capacityFrames() const { return capacity_frames_; }

private:
    void writeFrames(const uint8_t* frames, size_t n);

    pc::AudioFormat format_{};
    size_t frame_bytes_ = 0;
    uint8_t silence_ = 0;
    size_t capacity_frames_ = 0, target_frames_ = 0, high_water_frames_ = 0;
    bool steering_ = true;
    std::vector<uint8_t> ring_;

    // Frame counters since the start; they only grow (wrapping after 2^64).
    std::atomic<uint64_t> head_{0};  // written by the producer
    std::atomic<uint64_t> tail_{0};  // written by the consumer

    // Producer's own.
    uint8_t partial_[4] = {};
    size_t partial_bytes_ = 0;

    // A waiting consumer checks the fill under the mutex and the producer
    // takes it after each hand-over, so no wake is lost between the two.
    bool consumer_waits_ = false;
    std::mutex wait_mutex_;
    std::condition_variable arrived_;
    std::atomic<bool> released_{false};  // set under wait_mutex_

    // Consumer's own.
    bool playing_ = false;
    AudioSteering steering_loop_;

    struct Counters {
        std::atomic<uint64_t> received{0}, played{0}, duplicated{0}, dropped{0}, discarded{0}, silent{0},
            underruns{0}, fill_sum{0}, fill_samples{0};
    };
    Counters counters_;
};

} // namespace host
