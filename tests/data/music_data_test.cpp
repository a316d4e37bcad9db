// The built module is a well-formed M.K. file that any ProTracker player
// reads the same way, and rendered it is a real piece: long enough, never
// clipping, heard on both sides, and coming round to its start with neither a
// pause nor a seam.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/picture_tool_run.h"

namespace {

// Reads the built module both as raw bytes and through libopenmpt. The byte tests walk the header,
// the pattern cells and the sample data by fixed offsets, so they assert the file's size before
// indexing. The sound tests render interleaved stereo floats and measure peaks, loudness and steps
// between frames, first for a single pass and then across the point where the song repeats. The
// last tests feed small scores to the generator and check the bytes or the error it returns.
constexpr int kRate_hz = 44100;
// The 1084 bytes are a 20-byte title, 31 instrument headers of 30 bytes, the song length and
// restart byte at 950 and 951, 128 order entries from 952, and the four-letter mark at 1080.
constexpr std::size_t kHeaderBytes = 1084;
// 64 rows of 4 channels with 4 bytes a cell make 1024 bytes.
constexpr std::size_t kPatternBytes = 64 * 4 * 4;
constexpr float kHeadroom = 0.891f;  // -1 dB

// A file that cannot be opened yields an empty vector, not an error.
std::vector<unsigned char> readModule() {
    std::ifstream in(std::string(INVITE_BINARY_DIR) + "/run/skyg1az.mod", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lengths are stored high byte first and count two-byte words, so the bytes 01 00 mean 256 words,
// returned as 512 bytes.
std::size_t word(const std::vector<unsigned char>& m, std::size_t at) { return (m[at] << 8 | m[at + 1]) * 2u; }

// A loop length of 2 bytes, a single word, is the format's way of saying the sample does not loop.
struct SampleHeader {
    std::size_t length = 0;  // all in bytes
    int finetune = 0;
    int volume = 0;
    std::size_t loopStart = 0;
    std::size_t loopLength = 0;
};

SampleHeader sampleHeader(const std::vector<unsigned char>& m, int instrument) {
    // The instrument counts from 0; the 22 bytes skipped are its name, so the first one's length
    // is at byte 42.
    const std::size_t at = 20 + 30 * static_cast<std::size_t>(instrument) + 22;
    return {word(m, at), m[at + 2], m[at + 3], word(m, at + 4), word(m, at + 6)};
}

// The file stores patterns 0 up to the highest number listed, so the count comes from all 128
// order entries, including those past the song's length. A highest entry of 5 means six stored
// patterns.
int patternCount(const std::vector<unsigned char>& m) {
    int highest = 0;
    for (std::size_t i = 0; i < 128; ++i) highest = std::max<int>(highest, m[952 + i]);
    return highest + 1;
}

// The song played once, with the stereo separation the program uses.
struct Render {
    std::vector<float> frames;  // interleaved left, right
    double duration_s = 0;
};

std::unique_ptr<openmpt::module> openModule(const std::vector<unsigned char>& bytes) {
    auto mod = std::make_unique<openmpt::module>(bytes);
    mod->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 100);
    return mod;
}

// Rendering goes on from the module's current position and ends at the song's end or at maxFrames,
// whichever comes first. The result holds two floats a frame, so its size is twice the number of
// frames.
std::vector<float> renderFrames(openmpt::module& mod, std::size_t maxFrames) {
    std::vector<float> out;
    std::vector<float> buffer(2 * 4096);
    while (out.size() / 2 < maxFrames) {
        // The last request is cut to what remains, so the result cannot exceed maxFrames.
        const std::size_t want = std::min<std::size_t>(4096, maxFrames - out.size() / 2);
        const std::size_t got = mod.read_interleaved_stereo(kRate_hz, want, buffer.data());
        if (got == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(2 * got));
    }
    return out;
}

const Render& songOnce() {
    // The static is filled on the first call and later calls share it, which spares rendering the
    // whole song again.
    static const Render render = [] {
        Render r;
        auto mod = openModule(readModule());
        r.duration_s = mod->get_duration_seconds();
        // The cap of 200 seconds lies above the 180 the test allows and still bounds the work if a
        // module does not end.
        r.frames = renderFrames(*mod, static_cast<std::size_t>(kRate_hz) * 200);
        return r;
    }();
    return render;
}

double rms(const std::vector<float>& frames, int channel) {
    double sum = 0;
    // Starting at the channel's own index and stepping by 2 keeps to one side: channel 1 reads
    // floats 1, 3, 5 and so on.
    for (std::size_t i = static_cast<std::size_t>(channel); i < frames.size(); i += 2) sum += frames[i] * frames[i];
    return std::sqrt(sum / static_cast<double>(frames.size() / 2));
}

TEST(MusicData, IsAProTrackerModuleWhoseSizeAddsUp) {
    const std::vector<unsigned char> m = readModule();
    ASSERT_GT(m.size(), kHeaderBytes) << "build/run/skyg1az.mod is missing or short";
    EXPECT_EQ(std::string(m.begin() + 1080, m.begin() + 1084), "M.K.");
    const int songLength = m[950];
    EXPECT_GE(songLength, 1);
    EXPECT_LE(songLength, 128);
    EXPECT_EQ(m[951], 0) << "restart byte";
    for (std::size_t i = static_cast<std::size_t>(songLength); i < 128; ++i)
        EXPECT_LT(m[952 + i], patternCount(m)) << "order entry " << i;

    std::size_t samples = 0;
    int defined = 0;
    for (int i = 0; i < 31; ++i) {
        const SampleHeader s = sampleHeader(m, i);
        SCOPED_TRACE(testing::Message() << "instrument " << i + 1);
        samples += s.length;
        EXPECT_LE(s.volume, 64);
        EXPECT_LE(s.finetune, 15);
        if (s.length == 0) continue;
        ++defined;
        EXPECT_GE(s.loopLength, 2u);
        if (s.loopLength > 2) {
            EXPECT_LE(s.loopStart + s.loopLength, s.length) << "the loop runs past the sample";
        } else {
            EXPECT_EQ(s.loopStart, 0u);
        }
    }
    EXPECT_GE(defined, 6) << "drums, bass, lead and a pad at the least";
    EXPECT_LT(samples, 200u * 1024u) << "sample data kept modest";
    // The sum must be exact, so both a truncated sample and stray bytes at the end fail.
    EXPECT_EQ(m.size(), kHeaderBytes + static_cast<std::size_t>(patternCount(m)) * kPatternBytes + samples);
}

TEST(MusicData, CellsUseTheirPeriodTableAndDefinedInstruments) {
    const std::vector<unsigned char> m = readModule();
    ASSERT_GT(m.size(), kHeaderBytes);
    // Three octaves of twelve notes; a period halves, give or take rounding, for each octave up,
    // as in 856, 428, 214.
    const std::set<int> periods = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                   428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                   214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
    std::array<int, 4> notesPerChannel{};
    const int songLength = m[950];
    // The set checks a repeated pattern once, and only entries within the song length count as
    // played.
    std::set<int> played(m.begin() + 952, m.begin() + 952 + songLength);
    for (int pattern : played)
        for (int row = 0; row < 64; ++row)
            for (int channel = 0; channel < 4; ++channel) {
                // A row takes 16 bytes, so row 2, channel 1 starts 36 bytes into its pattern.
                const std::size_t at = kHeaderBytes + static_cast<std::size_t>(pattern) * kPatternBytes +
                                       static_cast<std::size_t>(row * 16 + channel * 4);
                // The period has 12 bits, and the instrument number is split around it: its high
                // half is in the first byte and its low half in the third. The bytes 01 AC 1F 06
                // give period 0x1AC, or 428, and instrument 1.
                const int period = (m[at] & 0x0F) << 8 | m[at + 1];
                const int instrument = (m[at] & 0xF0) | m[at + 2] >> 4;
                SCOPED_TRACE(testing::Message() << "pattern " << pattern << " row " << row << " channel " << channel);
                if (period != 0) {
                    EXPECT_TRUE(periods.count(period)) << "period " << period;
                    ++notesPerChannel[static_cast<std::size_t>(channel)];
                }
                // Instrument 0 in a cell means none is named; the others count from 1, hence the
                // subtraction.
                if (instrument != 0) {
                    EXPECT_GT(sampleHeader(m, instrument - 1).length, 0u);
                }
            }
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_GE(notesPerChannel[static_cast<std::size_t>(channel)], 16) << "channel " << channel << " barely plays";
}

TEST(MusicData, SampleLoopsMeetWithoutAJump) {
    const std::vector<unsigned char> m = readModule();
    ASSERT_GT(m.size(), kHeaderBytes);
    // Sample data follows the last stored pattern, with the samples laid end to end in instrument
    // order.
    std::size_t at = kHeaderBytes + static_cast<std::size_t>(patternCount(m)) * kPatternBytes;
    int looped = 0;
    for (int i = 0; i < 31; ++i) {
        const SampleHeader s = sampleHeader(m, i);
        // The size test keeps the reads below inside the file when a header claims more data than
        // there is.
        if (s.loopLength > 2 && at + s.length <= m.size()) {
            ++looped;
            // Samples are signed bytes. Read as unsigned, a small move from -1 to 1 would look
            // like one from 255 to 1.
            const auto value = [&](std::size_t k) { return static_cast<int>(static_cast<std::int8_t>(m[at + k])); };
            int largest = 0;
            for (std::size_t k = s.loopStart + 1; k < s.loopStart + s.loopLength; ++k)
                largest = std::max(largest, std::abs(value(k) - value(k - 1)));
            // The step from the loop's last sample back to its first may be no larger than the
            // largest step already inside the loop, so the limit adapts to each waveform.
            const int wrap = std::abs(value(s.loopStart) - value(s.loopStart + s.loopLength - 1));
            EXPECT_LE(wrap, largest) << "instrument " << i + 1 << " clicks where its loop wraps";
        }
        // The offset advances for unlooped samples too, or every later instrument would be read
        // from the wrong place.
        at += s.length;
    }
    EXPECT_GE(looped, 3) << "bass, lead and pad sustain through loops";
}

TEST(MusicData, RendersAsAPieceOfOneToThreeMinutesWithoutClipping) {
    const Render& song = songOnce();
    EXPECT_GE(song.duration_s, 60.0);
    EXPECT_LE(song.duration_s, 180.0);
    // The rendered length must agree with the duration the library reports, so a render that stops
    // early or hits the cap shows up here.
    EXPECT_NEAR(static_cast<double>(song.frames.size() / 2) / kRate_hz, song.duration_s, 0.5);

    float peak = 0;
    for (float v : song.frames) peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, kHeadroom) << "less than 1 dB of headroom";

    const double left = rms(song.frames, 0);
    const double right = rms(song.frames, 1);
    EXPECT_GT(left, 0.03) << "the left side is all but silent";
    EXPECT_GT(right, 0.03) << "the right side is all but silent";
    EXPECT_LT(std::max(left, right) / std::min(left, right), 2.0) << "one side carries most of the music";
}

// The module as the kit plays it: no interpolation, no dither, and the song
// repeated, so the second pass follows the first as it does for a visitor.
std::unique_ptr<openmpt::module> openAsTheKit(const std::vector<unsigned char>& bytes) {
    std::map<std::string, std::string> ctls{{"dither", "0"}};
    std::ostringstream log;
    auto mod = std::make_unique<openmpt::module>(bytes, log, ctls);
    mod->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 100);
    mod->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    mod->set_position_order_row(0, 0);
    return mod;
}

// Loudness of both sides over `count` frames from `first`.
double windowRms(const std::vector<float>& frames, std::size_t first, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 2 * first; i < 2 * (first + count); ++i) sum += frames[i] * frames[i];
    return std::sqrt(sum / static_cast<double>(2 * count));
}

// The intro loops its music for as long as the visitor reads, so the loop
// point must not sound like an ending: no fade into silence before it, no
// thin stretch after it, no click across it.
TEST(MusicData, LoopsBackToItsStartWithoutDeadAirOrASeam) {
    const std::vector<unsigned char> bytes = readModule();
    ASSERT_GT(bytes.size(), kHeaderBytes);
    auto looping = openAsTheKit(bytes);
    const double once_s = looping->get_duration_seconds();
    ASSERT_GE(once_s, 60.0);
    ASSERT_LE(once_s, 180.0);
    // This is the frame at which the second pass begins, and the later windows are placed around
    // it.
    const std::size_t end = static_cast<std::size_t>(std::lround(once_s * kRate_hz));
    // A repeat count of 1 means one extra pass, two in all.
    looping->set_repeat_count(1);
    const std::vector<float> twice = renderFrames(*looping, 2 * end);
    // Two passes of end frames with two floats each make 4 * end values; a shorter render would
    // put later reads out of bounds.
    ASSERT_EQ(twice.size(), 4 * end) << "the player stopped before the second pass ended";

    // A quarter second is 11025 frames.
    constexpr std::size_t kWindow = kRate_hz / 4;
    std::vector<double> loudness;
    for (std::size_t first = 0; first + kWindow <= end; first += kWindow) loudness.push_back(windowRms(twice, first, kWindow));
    // Only the middle element has to be in its sorted place for a median, so a full sort is not
    // needed. A median is little moved by a few very loud or very quiet windows.
    std::nth_element(loudness.begin(), loudness.begin() + static_cast<std::ptrdiff_t>(loudness.size() / 2), loudness.end());
    const double median = loudness[loudness.size() / 2];
    ASSERT_GT(median, 0.01);

    // Every quarter second within a second either side of the loop point.
    double quietest = median;
    double quietestAt_s = 0;
    // The windows overlap, moving on by 441 frames, or 10 ms, so a short gap cannot hide by
    // falling across two of them. The start cannot go below zero because the song was asserted to
    // last at least 60 seconds.
    for (std::size_t first = end - kRate_hz; first + kWindow <= end + kRate_hz; first += kRate_hz / 100) {
        const double level = windowRms(twice, first, kWindow);
        if (level < quietest) {
            quietest = level;
            // Both are converted before subtracting because they are unsigned; a window before the
            // loop point has to give a negative time.
            quietestAt_s = (static_cast<double>(first) - static_cast<double>(end)) / kRate_hz;
        }
    }
    EXPECT_GE(quietest, 0.3 * median) << "the quarter second from " << quietestAt_s << " s of the loop point is at "
                                      << std::lround(100 * quietest / median) << "% of the median loudness";

    // The second time round sounds as the first, once the turnaround's last
    // notes have ramped out under the first row's new ones.
    auto fresh = openAsTheKit(bytes);
    const std::vector<float> start = renderFrames(*fresh, kRate_hz * 2);
    ASSERT_EQ(start.size(), static_cast<std::size_t>(kRate_hz) * 4);
    double difference = 0;
    // The index counts floats, so starting at 882 skips 441 frames, the first 10 ms, in which the
    // old notes are still fading.
    for (std::size_t i = 2 * kRate_hz / 100; i < start.size(); ++i)
        difference = std::max<double>(difference, std::abs(twice[2 * end + i] - start[i]));
    EXPECT_LT(difference, 0.01) << "the second time round does not start as the first";

    // No step across the loop point beyond what the turnaround's end and the
    // first downbeat make on their own (give or take the ramp's remainder, as
    // above): a voice cut dead would show here.
    for (std::size_t channel = 0; channel < 2; ++channel) {
        // Each step compares frame i with frame i + 1 on the same side, so `last` itself is read
        // as a frame and must exist.
        const auto largestStep = [channel](const std::vector<float>& frames, std::size_t first, std::size_t last) {
            float largest = 0;
            for (std::size_t i = first; i < last; ++i)
                largest = std::max(largest, std::abs(frames[2 * i + 2 + channel] - frames[2 * i + channel]));
            return largest;
        };
        const std::size_t near = kRate_hz / 100;
        // The first range stops at end - 1 so that it leaves out the step from the first pass into
        // the second. The check below includes that step and compares it with the largest found on
        // either side.
        const float own = std::max(largestStep(twice, end - near, end - 1), largestStep(start, 0, near));
        EXPECT_LE(largestStep(twice, end - near, end + near), own + 0.01f) << "side " << channel << " clicks at the loop";
    }
}

// A small score that the generator must accept, and what it makes of it.
const std::string kTinyScore =
    "title Tiny\n"
    "instrument 01 Beep\n"
    "  length 0.01\n"
    "  cycle 32\n"
    "  loop 4\n"
    "  osc square level 1\n"
    "pattern 0\n"
    "00 | C-2 01 F06 | --- .. ... | --- .. ... | A#3 .. C20\n"
    "order 0 0\n";

TEST(MusicGenerator, WritesTheModuleAScoreDescribes) {
    const ToolRun run = runDataTool("modgen", kTinyScore);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<unsigned char>& m = run.output;
    ASSERT_GT(m.size(), kHeaderBytes);
    EXPECT_EQ(std::string(m.begin(), m.begin() + 4), "Tiny");
    EXPECT_EQ(m[4], 0) << "the title is padded with zeros";
    const SampleHeader beep = sampleHeader(m, 0);
    EXPECT_EQ(beep.loopLength, 128u);  // 4 cycles of 32 samples
    EXPECT_EQ(beep.loopStart + beep.loopLength, beep.length);
    // The order plays pattern 0 twice, but it is stored once.
    EXPECT_EQ(m.size(), kHeaderBytes + kPatternBytes + beep.length);
    const std::array<unsigned char, 4> first = {0x01, 0xAC, 0x1F, 0x06};  // instrument 1, period 428, F06
    EXPECT_TRUE(std::equal(first.begin(), first.end(), m.begin() + kHeaderBytes));
    // The fourth channel's cell begins 12 bytes into the row, after three cells of 4 bytes.
    const std::array<unsigned char, 4> last = {0x00, 0x78, 0x0C, 0x20};  // period 120, no instrument, C20
    EXPECT_TRUE(std::equal(last.begin(), last.end(), m.begin() + kHeaderBytes + 12));
}

TEST(MusicGenerator, RejectsBadScoresWithTheirLineAndWritesNothing) {
    struct Case {
        const char* what;
        std::string from;
        std::string to;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a bad note", "C-2 01 F06", "H-2 01 F06", ":8: channel 0: bad note"},
        {"an instrument never defined", "C-2 01 F06", "C-2 02 F06", ":8: instrument 2 is not defined"},
        {"a bad effect", "C20", "CG0", ":8: channel 3: bad effect"},
        {"a volume above 64", "C20", "C41", ":8: channel 3: volume"},
        {"three channels", " | A#3 .. C20", "", ":8: a row is"},
        {"a loop the ratio does not fit", "osc square level 1", "osc square level 1 ratio 3/8", ":6: ratio 3/8"},
        {"an unknown setting", "  cycle 32", "  cycel 32", ":4: unknown instrument setting"},
        {"a pattern missing from the song", "order 0 0", "order 0 1", ":9: pattern 1 is not defined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string score = kTinyScore;
        const std::size_t at = score.find(c.from);
        // A search text missing from the score has to stop the test here, since replace throws
        // when given npos.
        ASSERT_NE(at, std::string::npos);
        score.replace(at, c.from.size(), c.to);
        const ToolRun run = runDataTool("modgen", score);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_FALSE(run.wroteOutput);
        // The message must name the source file and the line as well as the fault, so an error
        // reported against the wrong line fails too.
        EXPECT_NE(run.errors.find("source.txt" + c.message), std::string::npos) << run.errors;
    }
}

}  // namespace
