// The audio queue between a card and the host's output, on simulated
// clocks: the producer hands frames over in bursts on the system clock,
// the consumer pulls at its own rate, a little fast or slow.
#include "host/common/audio_queue.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>
#include "host/common/host_settings.h"
#include "host/desktop/sdl_audio.h"

namespace {

using host::AudioQueue;
using host::AudioQueueStats;

constexpr pc::AudioFormat stereo16{44100, 2, 16};

// Frame n carries n: left the low half, right the high half.
void frameFor(uint32_t n, uint8_t* out) {
    out[0] = uint8_t(n), out[1] = uint8_t(n >> 8), out[2] = uint8_t(n >> 16), out[3] = uint8_t(n >> 24);
}
uint32_t frameNumber(const uint8_t* f) { return uint32_t(f[0] | f[1] << 8 | f[2] << 16) | uint32_t(f[3]) << 24; }

// The producer makes frame n at n / rate seconds of its clock and hands
// over everything due whenever it runs; `runs(t)` says when it does.
// Frame numbers start at 1, so an all-zero frame is the silence.
struct Simulation {
    double output_speed = 1.0;  // output clock over producer clock
    size_t pull_frames = host::deviceBufferFrames(stereo16.rate_hz);  // as the output pulls
    double seconds = 600;
    double settle_s = 30;  // start-up: the loop learns the clock difference
    std::function<bool(uint64_t tick_us)> runs = [](uint64_t) { return true; };  // asked every 1 ms
    AudioQueue::Timing timing{};

    // Results after start-up.
    size_t min_fill = SIZE_MAX, max_fill = 0;
    double worst_window_mean_ms = 0;  // the 10-second mean fill furthest from the target
    uint64_t steps_broken = 0;
    AudioQueueStats stats{};    // over the whole run
    AudioQueueStats settled{};  // after start-up
    double settled_s = 0;

    void run() {
        AudioQueue queue(stereo16, timing);
        const double rate = stereo16.rate_hz;
        uint64_t made = 0;
        uint64_t pulls = 0;
        uint32_t last = 0;
        std::vector<uint8_t> buffer(pull_frames * 4), burst;
        double window_sum = 0;
        uint64_t window_count = 0;
        bool steady = false;
        AudioQueueStats at_settle{};
        const double pull_s = double(pull_frames) / (rate * output_speed);
        for (uint64_t tick_us = 0; tick_us <= uint64_t(seconds * 1e6); tick_us += 100) {
            double t = double(tick_us) / 1e6;
            if (tick_us % 1000 == 0 && runs(tick_us)) {
                uint64_t due = uint64_t(t * rate);
                burst.resize((due - made) * 4);
                for (uint64_t n = made; n < due; ++n) frameFor(uint32_t(n + 1), &burst[(n - made) * 4]);
                queue.push(burst.data(), burst.size());
                made = due;
            }
            while (double(pulls) * pull_s <= t) {
                ++pulls;
                size_t fill = queue.fillFrames();
                queue.pull(buffer.data(), buffer.size());
                if (!steady && t >= settle_s) {
                    steady = true;
                    at_settle = queue.stats();
                }
                if (steady) {
                    min_fill = std::min(min_fill, fill);
                    max_fill = std::max(max_fill, fill);
                    window_sum += double(fill);
                    if (++window_count == uint64_t(10 / pull_s)) {
                        double mean_ms = window_sum / double(window_count) / rate * 1000 - timing.target_ms;
                        if (std::abs(mean_ms) > std::abs(worst_window_mean_ms)) worst_window_mean_ms = mean_ms;
                        window_sum = 0;
                        window_count = 0;
                    }
                }
                for (size_t i = 0; i < pull_frames; ++i) {
                    uint32_t n = frameNumber(&buffer[i * 4]);
                    if (n == 0) continue;
                    // Played in order: the next, the same again, or one skipped.
                    if (last != 0 && steady && (n < last || n - last > 2)) ++steps_broken;
                    last = n;
                }
            }
        }
        stats = queue.stats();
        settled_s = seconds - settle_s;
        settled.underruns = stats.underruns - at_settle.underruns;
        settled.dropped_frames = stats.dropped_frames - at_settle.dropped_frames;
        settled.duplicated_frames = stats.duplicated_frames - at_settle.duplicated_frames;
        settled.discarded_frames = stats.discarded_frames - at_settle.discarded_frames;
    }
};

double ms(size_t frames) { return double(frames) * 1000.0 / stereo16.rate_hz; }

// The display's refresh: the producer runs once a frame and blocks in the
// present for the rest of it.
bool atDisplayRate(uint64_t tick_us) { return tick_us % 16000 < 1000 || tick_us % 17000 < 1000; }

// Running all the time but for a 17 ms stall now and then, at odd phases.
bool withOddStalls(uint64_t tick_us) {
    uint64_t ms = tick_us / 1000;
    return ms % 733 >= 17;
}

TEST(AudioQueue, steersAgainstClockDifferenceOverTenMinutes) {
    struct Case {
        const char* name;
        double output_speed;
        bool (*runs)(uint64_t);
    };
    const Case cases[] = {
        {"same clock, display bursts", 1.0, atDisplayRate},
        {"same clock, odd stalls", 1.0, withOddStalls},
        {"output 0.5 % fast, display bursts", 1.005, atDisplayRate},
        {"output 0.5 % slow, display bursts", 0.995, atDisplayRate},
        {"output 0.5 % fast, odd stalls", 1.005, withOddStalls},
        {"output 0.5 % slow, odd stalls", 0.995, withOddStalls},
        {"output 50 ppm slow, odd stalls", 0.99995, withOddStalls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim;
        sim.output_speed = c.output_speed;
        sim.runs = c.runs;
        sim.run();
        EXPECT_EQ(sim.settled.underruns, 0u);
        EXPECT_LT(sim.stats.underruns, 30u);  // learning the difference at start-up
        EXPECT_EQ(sim.stats.discarded_frames, 0u);
        EXPECT_EQ(sim.steps_broken, 0u);
        // The fill stays near the target: every 10 s mean within 1 ms, no
        // pull ever close to running dry, never near the high-water mark.
        EXPECT_LT(std::abs(sim.worst_window_mean_ms), 1.0);
        EXPECT_GT(ms(sim.min_fill), 2.5);
        EXPECT_LT(ms(sim.max_fill), 45.0);
        // Corrections: what the clock difference needs; against it, less
        // than one a second (a loop that hunts makes thousands).
        double needed = (1.0 / c.output_speed - 1.0) * sim.settled_s * stereo16.rate_hz;
        double net = double(sim.settled.dropped_frames) - double(sim.settled.duplicated_frames);
        EXPECT_NEAR(net, needed, std::abs(needed) * 0.01 + 20);
        uint64_t against = needed > 0 ? sim.settled.duplicated_frames : sim.settled.dropped_frames;
        EXPECT_LT(double(against), sim.settled_s);
        std::printf("  %-36s start-up: %llu underruns; settled: drop %llu dup %llu, fill %.1f..%.1f ms, worst window %+.2f ms\n",
                    c.name, (unsigned long long)sim.stats.underruns, (unsigned long long)sim.settled.dropped_frames,
                    (unsigned long long)sim.settled.duplicated_frames, ms(sim.min_fill), ms(sim.max_fill),
                    sim.worst_window_mean_ms);
    }
}

TEST(AudioQueue, seventeenMillisecondStallsDoNotUnderrun) {
    // Stalls of 17 ms back to back with single runs between them: the worst
    // a blocking present does.
    Simulation sim;
    sim.seconds = 60;
    sim.settle_s = 5;
    sim.runs = [](uint64_t tick_us) { return tick_us % 18000 == 0; };
    sim.run();
    EXPECT_EQ(sim.stats.underruns, 0u);
    EXPECT_EQ(sim.steps_broken, 0u);
    EXPECT_GT(sim.min_fill, sim.pull_frames);
}

// The lowest target INVITE_AUDIO_LATENCY_MS takes must ride out the gaps
// between the program's hand-overs: once a display frame, two wakes a
// frame at 30 frames a second, a blocking present of 17 ms at any phase of
// the output's pulls, on an output clock a little fast or slow.
TEST(AudioQueue, lowestAcceptedTargetRidesOutTheProgramsGaps) {
    struct Case {
        const char* name;
        bool (*runs)(uint64_t);
    };
    const Case cases[] = {
        {"display bursts", atDisplayRate},
        {"wakes every 16.7 ms", [](uint64_t tick_us) { return tick_us % 16667 < 1000; }},
        {"17 ms stalls back to back", [](uint64_t tick_us) { return tick_us % 18000 == 0; }},
        {"17 ms stalls at odd phases", withOddStalls},
    };
    EXPECT_GE(AudioQueue::Timing{}.target_ms, host::minAudioLatency_ms);
    for (const Case& c : cases) {
        for (double speed : {1.0, 1.005, 0.995}) {
            SCOPED_TRACE(testing::Message() << c.name << ", output speed " << speed);
            Simulation sim;
            sim.seconds = 120;
            sim.timing = host::timingForLatency(host::minAudioLatency_ms);
            sim.output_speed = speed;
            sim.runs = c.runs;
            sim.run();
            EXPECT_EQ(sim.settled.underruns, 0u);
            EXPECT_EQ(sim.steps_broken, 0u);
        }
    }
}

TEST(AudioQueue, overfillSnapsBackToTheTargetKeepingTheNewest) {
    // The program stops for two seconds (the output runs dry), then hands
    // over everything it owes at once.
    Simulation sim;
    sim.seconds = 40;
    sim.settle_s = 25;
    sim.runs = [](uint64_t tick_us) { return tick_us < 10'000'000 || tick_us >= 12'000'000; };
    sim.run();
    EXPECT_GT(sim.stats.discarded_frames, 0u);
    EXPECT_EQ(sim.settled.underruns, 0u);  // once it settled again
    EXPECT_LT(std::abs(sim.worst_window_mean_ms), 1.0);
    EXPECT_EQ(sim.steps_broken, 0u);

    // One hand-over larger than the whole ring: the newest target's worth
    // is what plays next.
    AudioQueue queue(stereo16, {});
    std::vector<uint8_t> burst(20000 * 4);
    for (uint32_t n = 0; n < 20000; ++n) frameFor(n + 1, &burst[n * 4]);
    queue.push(burst.data(), burst.size());
    EXPECT_EQ(queue.fillFrames(), queue.capacityFrames());
    std::vector<uint8_t> out(128 * 4);
    queue.pull(out.data(), out.size());
    EXPECT_EQ(frameNumber(&out[0]), 20000 - queue.targetFrames() + 1);
    EXPECT_EQ(queue.fillFrames(), queue.targetFrames() - 128);
    AudioQueueStats s = queue.stats();
    EXPECT_EQ(s.received_frames, 20000u);
    EXPECT_EQ(s.received_frames, s.played_frames + s.discarded_frames + queue.fillFrames());
}

// An output with no clock of its own (SDL's disk driver) as the program
// sets it up: nothing steered, its callback waiting for the frames.
AudioQueue::Timing waitingConsumer() {
    AudioQueue::Timing timing;
    timing.steering = false;
    timing.consumer_waits = true;
    timing.target_ms = 0;
    timing.capacity_ms = timing.high_water_ms = 2500;
    return timing;
}

TEST(AudioQueue, consumerWaitingForTheProducerGetsEveryFrameOnceInOrder) {
    // A consumer as fast as can be against a producer in uneven bursts with
    // pauses: without the waits it would underrun at once, and again and again.
    AudioQueue queue(stereo16, waitingConsumer());
    constexpr size_t pull_frames = 264;
    constexpr uint32_t total = pull_frames * 100;
    std::vector<uint32_t> heard;
    std::thread consumer([&] {
        std::vector<uint8_t> buffer(pull_frames * 4);
        while (heard.size() < total) {
            queue.waitForFrames(pull_frames, std::chrono::seconds(60));
            queue.pull(buffer.data(), buffer.size());
            for (size_t i = 0; i < pull_frames; ++i) heard.push_back(frameNumber(&buffer[i * 4]));
        }
    });
    std::vector<uint8_t> burst;
    for (uint32_t made = 0, step = 0; made < total; ++step) {
        uint32_t n = std::min<uint32_t>(total - made, 1 + step * 337 % 1500);
        burst.resize(n * 4);
        for (uint32_t i = 0; i < n; ++i) frameFor(made + i + 1, &burst[i * 4]);
        queue.push(burst.data(), burst.size());
        made += n;
        if (step % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    consumer.join();
    uint32_t breaks = 0;
    for (uint32_t i = 0; i < total; ++i) breaks += heard[i] != i + 1;
    EXPECT_EQ(breaks, 0u);
    AudioQueueStats s = queue.stats();
    EXPECT_EQ(s.played_frames, total);
    EXPECT_EQ(s.underruns, 0u);
    EXPECT_EQ(s.silent_frames, 0u);
}

TEST(AudioQueue, aWaitEndsWithTheFramesItsLimitOrTheRelease) {
    AudioQueue queue(stereo16, waitingConsumer());
    std::vector<uint8_t> frames(40 * 4, 1);
    queue.push(frames.data(), 10 * 4);
    EXPECT_TRUE(queue.waitForFrames(10, std::chrono::nanoseconds(0)));
    EXPECT_FALSE(queue.waitForFrames(11, std::chrono::milliseconds(1)));

    // Woken by the hand-over that completes it.
    bool there = false;
    std::thread waiter([&] { there = queue.waitForFrames(30, std::chrono::seconds(60)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    queue.push(frames.data(), 20 * 4);
    waiter.join();
    EXPECT_TRUE(there);

    // A closing output's waits end at once, the one under way and any later.
    auto start = std::chrono::steady_clock::now();
    there = true;
    std::thread closing([&] { there = queue.waitForFrames(1000, std::chrono::seconds(60)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    queue.release();
    closing.join();
    EXPECT_FALSE(there);
    EXPECT_FALSE(queue.waitForFrames(1000, std::chrono::seconds(60)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(AudioQueue, framesAndBytesForEachFormat) {
    struct Case {
        pc::AudioFormat format;
        size_t frame_bytes;
        uint8_t silence;
    };
    const Case cases[] = {
        {{22050, 1, 8}, 1, 0x80},
        {{22050, 2, 8}, 2, 0x80},
        {{22050, 1, 16}, 2, 0x00},
        {{22050, 2, 16}, 4, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.format.channels) << " channels, " << int(c.format.bits) << " bits");
        ASSERT_EQ(host::frameBytes(c.format), c.frame_bytes);
        EXPECT_EQ(host::silenceByte(c.format), c.silence);
        AudioQueue::Timing timing;
        timing.steering = false;
        AudioQueue queue(c.format, timing);
        // Bytes handed over in odd pieces that split frames: they come out whole.
        std::vector<uint8_t> bytes(queue.targetFrames() * c.frame_bytes + 3 * c.frame_bytes);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
        for (size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece % 5 + 1)
            queue.push(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(queue.stats().received_frames, bytes.size() / c.frame_bytes);
        // One pull larger than what is there: all of it in order, then silence.
        std::vector<uint8_t> out(bytes.size() + 5 * c.frame_bytes, 0x55);
        queue.pull(out.data(), out.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin()));
        EXPECT_TRUE(std::all_of(out.begin() + long(bytes.size()), out.end(), [&](uint8_t b) { return b == c.silence; }));
        AudioQueueStats s = queue.stats();
        EXPECT_EQ(s.played_frames, bytes.size() / c.frame_bytes);
        EXPECT_EQ(s.silent_frames, 5u);
        EXPECT_EQ(s.underruns, 1u);
        // Silence until the target is there again; a trailing partial
        // frame waits for its rest.
        queue.push(bytes.data(), c.frame_bytes + c.frame_bytes / 2);
        queue.pull(out.data(), 2 * c.frame_bytes);
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + long(2 * c.frame_bytes), [&](uint8_t b) { return b == c.silence; }));
        EXPECT_EQ(queue.fillFrames(), 1u);
    }
    EXPECT_EQ(host::frameBytes({44100, 3, 16}), 0u);
    EXPECT_EQ(host::frameBytes({44100, 2, 12}), 0u);
}

} // namespace
