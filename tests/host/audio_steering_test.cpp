// The steering as a batch producer uses it (the page hands the worklet a
// frame's worth at a time): corrections in place, never more than 1 %,
// the frames otherwise in order.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "host/common/audio_steering.h"

namespace {

struct Case {
    const char* what;
    double fill_ms;      // what the consumer reports, held for 20 s
    int expected_sign;   // +1 frames skipped, -1 repeated, 0 none
};

TEST(AudioSteering, BatchesAreCorrectedTowardsTheTargetAtOnePercentAtMost) {
    const Case cases[] = {
        {"on target", 24, 0},
        {"too full", 60, +1},
        {"too empty", 5, -1},
    };
    constexpr uint32_t rate = 44100;
    constexpr int channels = 2;
    for (const Case& c : cases) {
        host::AudioSteering steering(rate, size_t(rate * 24 / 1000));
        size_t in = 0, out = 0;
        float next = 0;
        for (int batch = 0; batch < 20 * 60; ++batch) {
            std::vector<float> frames;
            for (int i = 0; i < 735; ++i, next += 1) frames.insert(frames.end(), {next, -next});
            size_t fill = size_t(rate * c.fill_ms / 1000);
            size_t kept = steering.correct(frames, channels, fill);
            ASSERT_EQ(frames.size(), kept * channels) << c.what;
            // Each frame is whole, and each follows the one before or repeats it.
            for (size_t i = 0; i < kept; ++i) {
                ASSERT_EQ(frames[i * 2], -frames[i * 2 + 1]) << c.what;
                if (i > 0) {
                    float step = frames[i * 2] - frames[i * 2 - 2];
                    ASSERT_TRUE(step == 0 || step == 1 || step == 2) << c.what << ": step " << step;
                }
            }
            in += 735;
            out += kept;
        }
        double change = (double(out) - double(in)) / double(in);
        EXPECT_LE(std::abs(change), 0.01 + 1e-9) << c.what;
        if (c.expected_sign == 0) {
            EXPECT_LT(std::abs(change), 1e-4) << c.what;
        } else if (c.expected_sign > 0) {
            EXPECT_LT(change, -0.001) << c.what;
        } else {
            EXPECT_GT(change, 0.001) << c.what;
        }
    }
}

} // namespace
