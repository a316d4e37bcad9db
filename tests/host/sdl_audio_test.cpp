// The SDL side of the host's audio, through SDL's disk driver: what a card
// hands over is what reaches the output, byte for byte, in each format.
#include "host/sdl_audio.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class SdlAudioOnDisk : public testing::Test {
protected:
    void SetUp() override {
        // One file per test and process: CTest runs tests side by side.
        path_ = testing::TempDir() + "invite_sdl_audio_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        std::remove(path_.c_str());
    }
    std::vector<uint8_t> written() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string path_;
};

TEST_F(SdlAudioOnDisk, outputGetsExactlyWhatTheCardPlayed) {
    const pc::AudioFormat formats[] = {{22050, 1, 8}, {22050, 2, 8}, {11025, 1, 16}, {44100, 2, 16}};
    for (const pc::AudioFormat& format : formats) {
        SCOPED_TRACE(testing::Message() << format.rate_hz << " Hz, " << int(format.channels) << " channels, "
                                        << int(format.bits) << " bits");
        host::AudioQueue::Timing timing;
        timing.steering = false;  // byte for byte: no frame skipped, repeated or thrown away
        timing.high_water_ms = timing.capacity_ms;
        host::SdlAudio audio(timing);
        ASSERT_TRUE(audio.probe());
        ASSERT_TRUE(audio.open(pc::AudioCard::soundBlaster, format));
        size_t frame = host::frameBytes(format);
        size_t frames = format.rate_hz / 10;
        std::vector<uint8_t> bytes(frames * frame);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
        audio.write(pc::AudioCard::soundBlaster, bytes.data(), bytes.size());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (audio.report(pc::AudioCard::soundBlaster).stats.played_frames < frames &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        audio.close(pc::AudioCard::soundBlaster);
        host::SdlAudio::Report report = audio.report(pc::AudioCard::soundBlaster);
        EXPECT_EQ(report.stats.received_frames, frames);
        EXPECT_EQ(report.stats.played_frames, frames);
        audio.shutdown();

        // Silence while the ring filled, the frames, silence after them.
        std::vector<uint8_t> out = written();
        uint8_t silence = host::silenceByte(format);
        size_t start = 0;
        while (start < out.size() && out[start] == silence) ++start;
        start -= start % frame;
        ASSERT_GE(out.size(), start + bytes.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin() + long(start)));
        EXPECT_TRUE(std::all_of(out.begin() + long(start + bytes.size()), out.end(),
                                [&](uint8_t b) { return b == silence; }));
    }
}

TEST_F(SdlAudioOnDisk, formatsNoCardPlaysAreRefused) {
    host::SdlAudio audio;
    ASSERT_TRUE(audio.probe());
    for (pc::AudioFormat format : {pc::AudioFormat{0, 2, 16}, pc::AudioFormat{44100, 3, 16},
                                   pc::AudioFormat{44100, 2, 12}, pc::AudioFormat{44100, 0, 8}}) {
        EXPECT_FALSE(audio.open(pc::AudioCard::ultraSound, format));
        uint8_t bytes[4] = {1, 2, 3, 4};
        audio.write(pc::AudioCard::ultraSound, bytes, sizeof bytes);  // dropped
    }
    EXPECT_FALSE(audio.report(pc::AudioCard::ultraSound).used);
    // A good format afterwards still opens, and reopens on a change.
    EXPECT_TRUE(audio.open(pc::AudioCard::ultraSound, {44100, 2, 16}));
    EXPECT_TRUE(audio.open(pc::AudioCard::ultraSound, {19293, 2, 16}));
    audio.shutdown();
    EXPECT_FALSE(audio.open(pc::AudioCard::ultraSound, {44100, 2, 16}));
}

} // namespace

namespace {

// SDL never picks the dummy or disk driver by itself, but asked for they
// count as an output; a driver that is not there is no output.
TEST(SdlAudioProbe, findsAnOutputOnlyWhereSdlHasOne) {
    struct Case {
        const char* driver;
        bool output;
    };
    for (Case c : {Case{"dummy", true}, Case{"no-such-driver", false}}) {
        SCOPED_TRACE(c.driver);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        host::SdlAudio audio;
        EXPECT_EQ(audio.probe(), c.output);
        EXPECT_EQ(audio.available(), c.output);
        EXPECT_EQ(audio.open(pc::AudioCard::soundBlaster, {22050, 1, 8}), c.output);
        uint8_t bytes[64] = {};
        audio.write(pc::AudioCard::soundBlaster, bytes, sizeof bytes);
        EXPECT_EQ(audio.statsText().find("no output") != std::string::npos, !c.output);
        audio.shutdown();
        unsetenv("SDL_AUDIODRIVER");
    }
}

} // namespace
