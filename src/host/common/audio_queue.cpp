/*
 * Carries sound frames from a producer thread to a consumer thread through a ring whose two ends
 * are counted by head_ and tail_; each counter is stored by one side alone, after that side's
 * copying, so the frames need no lock. push joins split frames and hands whole ones to
 * writeFrames; pull measures the fill, cuts it when it is too high, asks the steering loop for a
 * correction rate, and then plays or fills with silence. The mutex serves just a consumer that
 * sleeps in waitForFrames and the calls that wake it.
 */
#include "host/common/audio_queue.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

namespace {
size_t framesFor(const pc::AudioFormat& format, double ms) {
    return size_t(std::llround(double(format.rate_hz) * ms / 1000.0));
}
} // namespace

size_t frameBytes(const pc::AudioFormat& format) {
    if ((format.channels != 1 && format.channels != 2) || (format.bits != 8 && format.bits != 16)) return 0;
    return size_t(format.channels) * format.bits / 8;
}

uint8_t silenceByte(const pc::AudioFormat& format) { return format.bits == 8 ? 0x80 : 0x00; }

// Each clamp takes its bounds from the value before it, so target <= high water <= capacity holds
// and the excess computed in pull cannot go below zero. At 44100 Hz the default timing gives 1058,
// 3087 and 11025 frames.
AudioQueue::AudioQueue(const pc::AudioFormat& format, const Timing& timing)
    : format_(format), frame_bytes_(frameBytes(format)), silence_(silenceByte(format)),
      capacity_frames_(std::max<size_t>(framesFor(format, timing.capacity_ms), 2)),
      target_frames_(std::clamp<size_t>(framesFor(format, timing.target_ms), 1, capacity_frames_)),
      high_water_frames_(std::clamp(framesFor(format, timing.high_water_ms), target_frames_, capacity_frames_)),
      steering_(timing.steering), ring_(capacity_frames_ * frame_bytes_),
      consumer_waits_(timing.consumer_waits), steering_loop_(format.rate_hz, target_frames_) {}

void AudioQueue::push(const uint8_t* bytes, size_t count) {
    // With 4-byte frames, a push of 6 bytes writes one frame and keeps 2 bytes; a second push of 6
    // first completes that frame with 2 bytes, then writes the other 4 as a whole one.
    if (partial_bytes_ > 0) {
        size_t take = std::min(frame_bytes_ - partial_bytes_, count);
        std::memcpy(partial_ + partial_bytes_, bytes, take);
        partial_bytes_ += take;
        bytes += take;
        count -= take;
        if (partial_bytes_ < frame_bytes_) return;
        partial_bytes_ = 0;
        writeFrames(partial_, 1);
    }
    size_t whole = count / frame_bytes_;
    if (whole > 0) writeFrames(bytes, whole);
    partial_bytes_ = count - whole * frame_bytes_;
    // memcpy wants a real pointer even for no bytes, and an empty push may pass none.
    if (partial_bytes_ > 0) std::memcpy(partial_, bytes + whole * frame_bytes_, partial_bytes_);
    if (consumer_waits_) {
        { std::lock_guard<std::mutex> lock(wait_mutex_); }
        arrived_.notify_one();
    }
}

bool AudioQueue::waitForFrames(size_t frames, std::chrono::nanoseconds limit) {
    // The fill cannot exceed the capacity, so a larger request would otherwise sleep until the
    // limit.
    frames = std::min(frames, capacity_frames_);
    std::unique_lock<std::mutex> lock(wait_mutex_);
    arrived_.wait_for(lock, limit, [&] { return released_ || fillFrames() >= frames; });
    return fillFrames() >= frames;
}

void AudioQueue::release() {
    {
        std::lock_guard<std::mutex> lock(wait_mutex_);
        released_ = true;
    }
    arrived_.notify_all();
}

void AudioQueue::writeFrames(const uint8_t* frames, size_t n) {
    counters_.received.fetch_add(n, std::memory_order_relaxed);
    uint64_t head = head_.load(std::memory_order_relaxed);
    // Pairs with the release store of tail_ in pull: the consumer has finished reading the slots
    // that count as free here, so they may be overwritten.
    uint64_t tail = tail_.load(std::memory_order_acquire);
    size_t room = capacity_frames_ - size_t(head - tail);
    if (n > room) {
        // No room: the consumer is not taking frames (stalled output, or a
        // catch-up burst larger than the ring). Keep the newest; the
        // consumer's snap then brings the fill back to the target.
        counters_.discarded.fetch_add(n - room, std::memory_order_relaxed);
        frames += (n - room) * frame_bytes_;
        n = room;
    }
    // The run may wrap: with a capacity of 10, head at 28 and 5 frames to write, two go to slots 8
    // and 9 and three to slots 0 to 2.
    size_t at = size_t(head % capacity_frames_);
    size_t first = std::min(n, capacity_frames_ - at);
    std::memcpy(ring_.data() + at * frame_bytes_, frames, first * frame_bytes_);
    std::memcpy(ring_.data(), frames + first * frame_bytes_, (n - first) * frame_bytes_);
    head_.store(head + n, std::memory_order_release);
}

void AudioQueue::pull(uint8_t* out, size_t count) {
    size_t n = count / frame_bytes_;
    std::memset(out + n * frame_bytes_, silence_, count - n * frame_bytes_);
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    size_t fill = size_t(head_.load(std::memory_order_acquire) - tail);

    // With a target of 1058 and a high-water mark of 3087, a fill of 4000 loses its oldest 2942
    // frames, while a fill of 3000 is left to the slow steering.
    if (fill > high_water_frames_) {
        // The program stalled and caught up: the latency snaps back.
        size_t excess = fill - target_frames_;
        tail += excess;
        fill = target_frames_;
        counters_.discarded.fetch_add(excess, std::memory_order_relaxed);
        steering_loop_.restartAt(fill);
    }
    // Every pull measures, also while the ring fills: the silence of an
    // underrun is then seen as the shortfall it is.
    double per_frame = steering_ ? steering_loop_.steer(fill, n) : 0.0;
    // Playback starts, or starts again after an underrun, only once the fill has reached the
    // target; until then the whole request is silence and the ring keeps its frames.
    if (!playing_) {
        if (fill < target_frames_) {
            std::memset(out, silence_, n * frame_bytes_);
            counters_.silent.fetch_add(n, std::memory_order_relaxed);
            tail_.store(tail, std::memory_order_release);
            return;
        }
        playing_ = true;
        steering_loop_.clearPending();
    }
    counters_.fill_sum.fetch_add(fill, std::memory_order_relaxed);
    counters_.fill_samples.fetch_add(1, std::memory_order_relaxed);

    uint64_t played = 0, duplicated = 0, dropped = 0;
    size_t at = size_t(tail % capacity_frames_);
    size_t i = 0;
    for (; i < n && fill > 0; ++i) {
        int turn = steering_loop_.next(per_frame, fill > 1);
        bool repeat = turn < 0;
        if (turn > 0) {
            // Skip one frame; the next is played in its place.
            ++dropped;
            --fill;
            ++tail;
            if (++at == capacity_frames_) at = 0;
        }
        std::memcpy(out + i * frame_bytes_, ring_.data() + at * frame_bytes_, frame_bytes_);
        // A repeat leaves tail and fill alone, so the next turn finds the same frame again. The
        // frames written to the output are thus played + duplicated + silent, and this loop takes
        // played + dropped from the ring.
        if (repeat) {
            ++duplicated;
            continue;
        }
        ++played;
        --fill;
        ++tail;
        if (++at == capacity_frames_) at = 0;
    }
    if (i < n) {
        std::memset(out + i * frame_bytes_, silence_, (n - i) * frame_bytes_);
        counters_.silent.fetch_add(n - i, std::memory_order_relaxed);
        // A closing output's last part-buffer is the stream's end, not a shortfall.
        if (!released_.load(std::memory_order_relaxed)) counters_.underruns.fetch_add(1, std::memory_order_relaxed);
        playing_ = false;  // build the cushion up again before playing on
    }
    tail_.store(tail, std::memory_order_release);
    counters_.played.fetch_add(played, std::memory_order_relaxed);
    counters_.duplicated.fetch_add(duplicated, std::memory_order_relaxed);
    counters_.dropped.fetch_add(dropped, std::memory_order_relaxed);
}

AudioQueueStats AudioQueue::stats() const {
    // Each counter is loaded on its own, so totals taken while sound is running need not add up
    // exactly.
    auto get = [](const std::atomic<uint64_t>& v) { return v.load(std::memory_order_relaxed); };
    AudioQueueStats s;
    s.received_frames = get(counters_.received);
    s.played_frames = get(counters_.played);
    s.duplicated_frames = get(counters_.duplicated);
    s.dropped_frames = get(counters_.dropped);
    s.discarded_frames = get(counters_.discarded);
    s.silent_frames = get(counters_.silent);
    s.underruns = get(counters_.underruns);
    s.fill_sum_frames = get(counters_.fill_sum);
    s.fill_samples = get(counters_.fill_samples);
    return s;
}

size_t AudioQueue::fillFrames() const {
    return size_t(head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire));
}

} // namespace host
