// The SDL side of the host's audio, through SDL's disk driver: what a card
// hands over is what reaches the output, byte for byte, in each format.
#include "host/desktop/sdl_audio.h"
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
#include "support/windows_forms.h"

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

// Frame n carries n, left the low half, right the high half; 0 is silence.
void putFrameNumber(uint32_t n, uint8_t* out) {
    out[0] = uint8_t(n), out[1] = uint8_t(n >> 8), out[2] = uint8_t(n >> 16), out[3] = uint8_t(n >> 24);
}
uint32_t frameNumberAt(const uint8_t* f) { return uint32_t(f[0] | f[1] << 8 | f[2] << 16) | uint32_t(f[3]) << 24; }

// The card hands its frames over as the frame loop does, in bursts on the
// real clock, for `seconds`; returns how many.
uint32_t playNumberedFrames(host::SdlAudio& audio, uint32_t rate_hz, double seconds) {
    auto start = std::chrono::steady_clock::now();
    uint32_t made = 0;
    std::vector<uint8_t> burst;
    for (;;) {
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        auto due = uint32_t(std::min(t, seconds) * rate_hz);
        burst.resize(size_t(due - made) * 4);
        for (uint32_t n = made; n < due; ++n) putFrameNumber(n + 1, &burst[size_t(n - made) * 4]);
        audio.write(pc::AudioCard::soundBlaster, burst.data(), burst.size());
        made = due;
        if (t >= seconds) return made;
        std::this_thread::sleep_for(std::chrono::milliseconds(17));
    }
}

// The driver sleeps whole milliseconds per buffer, so at most rates it runs
// fast or slow against the frames; the file still gets every frame the card
// played, once and in order, with the program's own ring settings.
TEST_F(SdlAudioOnDisk, fileHoldsEveryFrameOnceInOrderAtEveryRate) {
    // The setup dialog's rates, a Sound Blaster time constant's (1,000,000 / 46) and the UltraSound's 14 voices.
    for (uint32_t rate_hz : {8000u, 11025u, 16000u, 21739u, 22050u, 32000u, 38000u, 44100u}) {
        SCOPED_TRACE(testing::Message() << rate_hz << " Hz");
        host::SdlAudio audio;
        ASSERT_TRUE(audio.probe());
        ASSERT_TRUE(audio.open(pc::AudioCard::soundBlaster, {rate_hz, 2, 16}));
        uint32_t made = playNumberedFrames(audio, rate_hz, 0.5);
        // The last part-buffer waits for frames that do not come; the rest is out.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (audio.report(pc::AudioCard::soundBlaster).stats.played_frames + host::diskBufferFrames(rate_hz) <=
                   made &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        audio.close(pc::AudioCard::soundBlaster);
        host::AudioQueueStats stats = audio.report(pc::AudioCard::soundBlaster).stats;
        audio.shutdown();
        EXPECT_EQ(stats.underruns, 0u);
        EXPECT_EQ(stats.duplicated_frames, 0u);
        EXPECT_EQ(stats.dropped_frames, 0u);
        EXPECT_EQ(stats.discarded_frames, 0u);

        std::vector<uint8_t> out = written();
        size_t at = 0;
        while (at + 4 <= out.size() && frameNumberAt(&out[at]) == 0) at += 4;
        uint32_t last = 0, breaks = 0, first_break = 0;
        for (; at + 4 <= out.size() && frameNumberAt(&out[at]) != 0; at += 4) {
            uint32_t n = frameNumberAt(&out[at]);
            if (n != last + 1 && breaks++ == 0) first_break = last;
            last = n;
        }
        EXPECT_EQ(breaks, 0u) << "out of order first after frame " << first_break;
        EXPECT_GT(last + host::diskBufferFrames(rate_hz), made) << "frames missing at the end";
        size_t after_silence = 0;
        for (; at + 4 <= out.size(); at += 4) after_silence += frameNumberAt(&out[at]) != 0;
        EXPECT_EQ(after_silence, 0u) << "frames after a silence";
    }
}

// SDL's disk driver sleeps a buffer's time cut to whole milliseconds; for
// every rate a card can be set to, that sleep must fall clearly short of
// the buffer (half a millisecond at least, more than its oversleep), or
// the driver falls behind the frames.
TEST(SdlAudioBuffers, diskDriverSleepsLessThanEachBuffer) {
    uint32_t short_of_half = 0, first = 0;
    for (uint32_t rate_hz = 3906; rate_hz <= 65535; ++rate_hz) {
        uint16_t frames = host::diskBufferFrames(rate_hz);
        uint32_t sleep_ms = uint32_t(frames) * 1000 / rate_hz;  // as SDL counts it
        double buffer_ms = double(frames) * 1000.0 / rate_hz;
        bool good = buffer_ms - sleep_ms >= 0.5 && buffer_ms >= 5 && buffer_ms <= 6;
        if (!good && short_of_half++ == 0) first = rate_hz;
    }
    EXPECT_EQ(short_of_half, 0u) << "first at " << first << " Hz";
}

// The driver's whole-millisecond sleeps alone run fast; each buffer is
// held to the time it would take to play.
TEST(SdlAudioDummy, keepsToRealTime) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (uint32_t rate_hz : {22050u, 44100u}) {
        SCOPED_TRACE(testing::Message() << rate_hz << " Hz");
        host::SdlAudio audio;
        ASSERT_TRUE(audio.probe());
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(audio.open(pc::AudioCard::soundBlaster, {rate_hz, 2, 16}));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        host::AudioQueueStats stats = audio.report(pc::AudioCard::soundBlaster).stats;
        double elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        audio.shutdown();
        // Two buffers for the phases at both ends; a busy machine may make it
        // late, so the lower bound leaves a quarter of the time for that.
        uint64_t taken = stats.played_frames + stats.silent_frames + stats.duplicated_frames;
        EXPECT_LE(double(taken), elapsed_s * rate_hz + 2.0 * host::deviceBufferFrames(rate_hz));
        EXPECT_GE(double(taken), elapsed_s * rate_hz * 0.75);
    }
    unsetenv("SDL_AUDIODRIVER");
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
