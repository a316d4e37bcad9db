// The present log: what a script reads to measure the pacing and the
// start-up, written at exit in the order the frames came.
#include "host/desktop/present_log.h"
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "host/desktop/sdl_audio.h"

namespace {

using Clock = host::PresentLog::Clock;

TEST(PresentLog, WritesEachFrameInRealTimeAfterAHeader) {
    std::string path = ::testing::TempDir() + "present_log_test.txt";
    host::PresentLog log;
    Clock::time_point start = Clock::now();
    log.begin(path, start);
    log.record(start + std::chrono::microseconds(16667), true);
    log.record(start + std::chrono::microseconds(33333), false);
    ASSERT_TRUE(log.write("renderer test"));

    std::ifstream in(path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    long long startRealtime = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "# start_realtime_us %lld", &startRealtime), 1) << first;
    EXPECT_EQ(second, "# renderer test");
    std::vector<std::pair<long long, int>> rows;
    long long at = 0;
    int drawn = 0;
    while (in >> at >> drawn) rows.push_back({at - startRealtime, drawn});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::pair<long long, int>{16667, 1}));
    EXPECT_EQ(rows[1], (std::pair<long long, int>{33333, 0}));
    std::remove(path.c_str());
}

TEST(PresentLog, InactiveRecordsNothingAndAnUnwritableFileIsAFailure) {
    host::PresentLog idle;
    idle.record(Clock::now(), true);
    EXPECT_FALSE(idle.active());
    EXPECT_TRUE(idle.write("none"));

    host::PresentLog log;
    log.begin("/nonexistent-folder/present.log", Clock::now());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(log.write("none"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot write the present log"), std::string::npos);
    EXPECT_EQ(err.find('\n'), err.size() - 1);
}

// The latency setting moves the ring's target; the room above it follows,
// so a high target is not snapped back at once as an overfill.
TEST(AudioLatency, TargetSetsTheRoomAboveIt) {
    for (double ms : {5.0, 21.0, 60.0, 200.0}) {
        SCOPED_TRACE(ms);
        host::AudioQueue::Timing t = host::timingForLatency(ms);
        EXPECT_EQ(t.target_ms, ms);
        EXPECT_GE(t.high_water_ms, ms * 3);
        EXPECT_GE(t.high_water_ms, host::AudioQueue::Timing{}.high_water_ms);
        EXPECT_GE(t.capacity_ms, t.high_water_ms * 2);
        host::AudioQueue queue({44100, 2, 16}, t);
        EXPECT_NEAR(double(queue.targetFrames()), 44100 * ms / 1000, 1.0);
        EXPECT_GT(queue.capacityFrames(), queue.targetFrames());
    }
}

} // namespace
