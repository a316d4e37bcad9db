// The capture: the same options give the same frames and the same WAV; the
// WAV holds what the kit plays on the card in the same virtual time; the
// first run records the dialog before the intro; bad keys and a failing
// encoder are refused, and a failed capture leaves no file behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "capture/capture_lib.h"
#include "capture/capture_output.h"
#include "machine/timer_service.h"
#include "platform/machine.h"
#include "sound/kit_devices.h"
#include "sound/sound.h"
#include "support/kit_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_folder.h"
#include "support/test_module.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using testing_support::TempFolder;

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t clocksOf(double seconds) { return uint64_t(seconds * pc::inputClockHz); }

// Where the two byte strings part, for a readable failure.
::testing::AssertionResult sameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    if (at == a.size() && at == b.size()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "they part at byte " << at << " of " << a.size() << " and " << b.size();
}

class Capture : public ::testing::Test {
protected:
    TempFolder folder;
    fs::path music = folder.path() / "music.mod";
    void SetUp() override { TempFolder::write(music.string(), testing_support::buildModule({.orders = {0, 1}})); }

    capture::Options shortRun(const char* keys) const {
        capture::Options o;
        o.music = music;
        o.keys = *capture::parseKeys(keys, nullptr);
        o.tail_clocks = clocksOf(0.2);
        o.width = 320;
        o.height = 240;
        return o;
    }
};

TEST_F(Capture, TheSameOptionsGiveTheSamePngFramesAndTheSameWav) {
    capture::Options o = shortRun("0.3:down 0.6:down 0.9:up 1.2:esc");
    std::vector<uint8_t> wav[2];
    for (int run = 0; run < 2; ++run) {
        fs::path frames = folder.path() / ("frames" + std::to_string(run));
        capture::PendingFolder pngs(frames);
        capture::Result r = capture::run(o, [&](uint64_t n, const uint8_t* rgb, bool) {
            pngs.writeFrame(n, rgb, o.width, o.height);
        });
        pngs.commit();
        EXPECT_TRUE(r.programEnded);
        EXPECT_EQ(r.frames, capture::expectedFrames(o));
        // Esc taken in frame 84; the credits until 0.2 s after it.
        EXPECT_EQ(r.frames, 84u + 14u);
        EXPECT_EQ(r.textFrames, 13u);
        wav[run] = capture::wavBytes(r.audio);
        // As long as the frames: 630 frames of 4 bytes each at 44,100 Hz.
        EXPECT_EQ(wav[run].size(), 44 + r.frames * 630 * 4);
    }
    EXPECT_TRUE(sameBytes(wav[0], wav[1]));
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(folder.path() / "frames0")) {
        fs::path twin = folder.path() / "frames1" / entry.path().filename();
        ASSERT_TRUE(fs::exists(twin)) << twin;
        EXPECT_TRUE(sameBytes(readFile(entry.path()), readFile(twin))) << entry.path().filename();
        ++compared;
    }
    EXPECT_EQ(compared, 98);
    // The pages turned: the frames before and after a key differ, the return to the title restores it.
    EXPECT_FALSE(sameBytes(readFile(folder.path() / "frames0/frame00020.png"),
                           readFile(folder.path() / "frames0/frame00083.png")));
}

// The kit started directly on a PC of its own, as its own tests do, plays
// the same samples in the same virtual time as the intro under the capture.
TEST_F(Capture, TheWavHoldsWhatTheKitPlaysOnTheCard) {
    capture::Options o = shortRun("");
    o.limit_clocks = clocksOf(1.5);
    capture::Result r = capture::run(o, {});
    EXPECT_FALSE(r.programEnded);
    ASSERT_EQ(r.frames, 105u);
    EXPECT_EQ(r.audio.format, (pc::AudioFormat{44100, 2, 16}));
    EXPECT_TRUE(r.audio.cardPlayed);

    testing_support::ScriptedHost host;
    std::vector<uint8_t> kit;
    {
        TempFolder::write("skyg1az.mod", readFile(music));  // the folder is the current directory
        pc::powerOn(host, pc::MachineConfig::withHostCards(nullptr, nullptr));
        resetTimerService();
        soundKitInitialise();
        timerAttach();
        timerStart();
        soundSettings = SoundSettings{deviceSoundBlaster, 5, 0x220, 5, 1, 44100, 10};
        kitStart();
        soundPlayModule("skyg1az.mod");
        pc::advanceClock(capture::frameClocks(105));
        kit = host.audio[pc::AudioCard::soundBlaster].bytes;
        soundStop();
    }
    ASSERT_EQ(kit.size(), r.audio.bytes.size());
    EXPECT_TRUE(sameBytes(kit, r.audio.bytes));
    size_t loud = 0;
    for (size_t i = 0; i + 1 < kit.size(); i += 2) loud += std::abs(int16_t(kit[i] | kit[i + 1] << 8)) > 1000;
    EXPECT_GT(loud, kit.size() / 20);
}

TEST_F(Capture, AFirstRunRecordsTheDialogAnsweredWithEnterThenTheIntro) {
    capture::Options o = shortRun("0.5:esc");
    o.firstRun = true;
    o.dialogPace_clocks = clocksOf(0.25);
    std::vector<bool> textMode;
    capture::Result r = capture::run(o, [&](uint64_t, const uint8_t*, bool text) { textMode.push_back(text); });
    ASSERT_TRUE(r.programEnded);
    EXPECT_EQ(r.console.find("MIDAS Error"), std::string::npos) << r.console;
    ASSERT_GT(r.introStart_clocks, clocksOf(0.5));  // a few questions, a quarter second each
    ASSERT_EQ(textMode.size(), r.frames);
    size_t dialogFrames = 0;
    while (dialogFrames < textMode.size() && textMode[dialogFrames]) ++dialogFrames;
    EXPECT_NEAR(double(dialogFrames), double(r.introStart_clocks) * 70 / pc::inputClockHz, 1.5);
    size_t introFrames = 0;
    for (size_t i = dialogFrames; i < textMode.size() && !textMode[i]; ++i) ++introFrames;
    EXPECT_NEAR(double(introFrames), 0.5 * 70, 1.5);
    EXPECT_EQ(dialogFrames + introFrames + 13, r.frames);  // then the credits
    // The sound starts with the intro: silence before, on the same timeline as the frames.
    const capture::Audio& a = r.audio;
    ASSERT_TRUE(a.cardPlayed);
    size_t frameBytes = size_t(a.format.channels) * a.format.bits / 8;
    size_t startByte = size_t(r.introStart_clocks * a.format.rate_hz / pc::inputClockHz) * frameBytes;
    ASSERT_LT(startByte, a.bytes.size());
    bool silentBefore = true;
    for (size_t i = 0; i < startByte; ++i) silentBefore = silentBefore && a.bytes[i] == (a.format.bits == 8 ? 0x80 : 0);
    EXPECT_TRUE(silentBefore);
    size_t changes = 0;
    for (size_t i = startByte + 1; i < a.bytes.size(); ++i) changes += a.bytes[i] != a.bytes[i - 1];
    EXPECT_GT(changes, 1000u);
    EXPECT_EQ(a.bytes.size(), r.frames * a.format.rate_hz / 70 * frameBytes);
}

TEST(CaptureKeys, TheKeySequenceIsReadOrRefusedWithAReason) {
    using capture::TimedKey;
    auto keys = capture::parseKeys(" 2.0:down 5.5:DOWN\t9:up 9:a 40:esc 41:f10 42:: ", nullptr);
    ASSERT_TRUE(keys);
    std::vector<TimedKey> expected = {{clocksOf(2.0), pc::keyDown}, {clocksOf(5.5), pc::keyDown},
                                      {clocksOf(9), pc::keyUp},     {clocksOf(9), {0x1E, 'a'}},
                                      {clocksOf(40), pc::keyEsc},   {clocksOf(41), {0x44, 0}},
                                      {clocksOf(42), {0x27, ':'}}};
    EXPECT_EQ(*keys, expected);
    EXPECT_TRUE(capture::parseKeys("", nullptr)->empty());
    struct Case {
        const char* text;
        const char* reason;
    } refused[] = {
        {"down", "is not SECONDS:KEY"},       {"2:", "is not SECONDS:KEY"},
        {":down", "is not SECONDS:KEY"},      {"x:down", "is no time"},
        {"-1:down", "is no time"},            {"nan:down", "is no time"},
        {"2:sideways", "is no key I know"},   {"2:f11", "is no key I know"},
        {"5:down 4:up", "comes before the key ahead of it"},
    };
    for (const Case& c : refused) {
        std::string error;
        EXPECT_FALSE(capture::parseKeys(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
}

// Runs a program with an argument vector; returns its exit code and what
// it wrote to its standard output and error.
int runProgram(std::vector<std::string> all, std::string& said) {
    std::string log = (fs::current_path() / "program.log").string();
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<uint8_t> bytes = readFile(log);
    said.assign(bytes.begin(), bytes.end());
    fs::remove(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runTool(std::vector<std::string> args, std::string& said) {
    args.insert(args.begin(), INVITE_BINARY_DIR "/capture");
    return runProgram(args, said);
}

std::vector<std::string> folderContents(const fs::path& p) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(p)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One pass of the module as the kit plays it: its rows at its speed, to
// where it ends or jumps back; the default keys spread the pages over it.
TEST(CaptureKeys, TheDefaultKeysTurnEveryPageOverOnePassOfTheTune) {
    using testing_support::ModuleShape;
    TempFolder folder;
    struct Case {
        const char* what;
        ModuleShape shape;
        double seconds;
    } cases[] = {
        {"two patterns at speed 6", {.orders = {0, 1}}, 128 * 6 * 0.02},
        {"two patterns at speed 3", {.orders = {0, 1}, .speed = 3}, 128 * 3 * 0.02},
        {"a jump back to the start on row 10 of the second", {.orders = {0, 1, 2}, .effects = {{1, 10, 0, 0xB, 0}}},
         75 * 6 * 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder::write("tune.mod", testing_support::buildModule(c.shape));
        std::optional<uint64_t> pass = capture::tunePass_clocks("tune.mod");
        ASSERT_TRUE(pass);
        EXPECT_NEAR(double(*pass) / pc::inputClockHz, c.seconds, 0.001);
    }
    EXPECT_FALSE(capture::tunePass_clocks("missing.mod"));
    TempFolder::write("junk.mod", std::vector<uint8_t>(600, 'x'));
    EXPECT_FALSE(capture::tunePass_clocks("junk.mod"));

    std::vector<capture::TimedKey> keys = capture::invitationKeys(clocksOf(78));
    ASSERT_EQ(keys.size(), 39u);
    for (size_t k = 0; k + 1 < keys.size(); ++k) {
        EXPECT_EQ(keys[k].key, pc::keyDown);
        EXPECT_EQ(keys[k].at_clocks, clocksOf(78) * (k + 1) / 39) << k;
    }
    EXPECT_EQ(keys.back(), (capture::TimedKey{clocksOf(78), pc::keyEsc}));
    // A tune too short for 39 pages still gives each a few frames: a page drawn drops the keys waiting.
    keys = capture::invitationKeys(clocksOf(0.1));
    EXPECT_GE(keys[1].at_clocks - keys[0].at_clocks, capture::frameClocks(4) - 1);
}

// The default run with the built-in tune, at 60 frames a second as the
// release's video: every page at a reading pace, the last before the pass
// ends, Esc where it ends, a second of the credits; the music through the
// pass, faded out at its end, then silence.
TEST(CaptureDefault, TheDefaultRunHoldsTheWholeInvitation) {
    TempFolder folder;
    capture::Options o;
    o.music = INVITE_BINARY_DIR "/run/skyg1az.mod";
    std::optional<uint64_t> pass = capture::tunePass_clocks(o.music);
    ASSERT_TRUE(pass);
    const double pass_s = double(*pass) / pc::inputClockHz;
    EXPECT_NEAR(pass_s, 99.84, 0.01);
    o.keys = capture::invitationKeys(*pass);
    o.fade_clocks = clocksOf(1);  // as the tool has it with these keys
    o.fps = 60;
    o.width = 320;  // the VGA's pixels one to one, the cheapest frames to make
    o.height = 200;
    // The upper half, where the pages are; the lower half spins.
    const size_t upperBytes = size_t(o.width) * 3 * size_t(o.height * 99 / 200);
    std::vector<std::string> pages;
    std::vector<uint64_t> firstShown;
    size_t returns = 0, creditFrames = 0;
    capture::Result r = capture::run(o, [&](uint64_t n, const uint8_t* rgb, bool textMode) {
        if (textMode) {
            ++creditFrames;
            return;
        }
        EXPECT_EQ(creditFrames, 0u) << "a frame of the intro after the credits, " << n;
        std::string upper(reinterpret_cast<const char*>(rgb), upperBytes);
        if (!pages.empty() && pages.back() == upper) return;
        if (std::find(pages.begin(), pages.end(), upper) != pages.end()) {
            ++returns;
            return;
        }
        pages.push_back(std::move(upper));
        firstShown.push_back(n);
    });
    EXPECT_EQ(capture::failure(o, r), "");
    EXPECT_TRUE(r.programEnded);
    // Esc taken in the 70 Hz frame 6989, 99.843 s; a second of the credits: 7059 frames at 70, 6051 at 60.
    EXPECT_EQ(r.frames, capture::expectedFrames(o));
    EXPECT_EQ(r.frames, 6051u);
    EXPECT_NEAR(double(creditFrames), 60, 1);
    ASSERT_EQ(pages.size(), 39u);
    EXPECT_EQ(returns, 0u);
    for (size_t p = 0; p < pages.size(); ++p)
        EXPECT_NEAR(double(firstShown[p]) / 60, pass_s * double(p) / 39, 2.0 / 60) << "page " << p;
    EXPECT_LT(double(firstShown.back()) / 60, pass_s - 2.4);  // the last page read too

    const capture::Audio& a = r.audio;
    ASSERT_EQ(a.bytes.size(), r.frames * 735 * 4);
    auto loudest = [&](double from_s, double to_s) {
        int peak = 0;
        for (size_t i = size_t(from_s * 44100) * 2; i < size_t(to_s * 44100) * 2 && i * 2 + 1 < a.bytes.size(); ++i)
            peak = std::max(peak, std::abs(int(int16_t(a.bytes[2 * i] | a.bytes[2 * i + 1] << 8))));
        return peak;
    };
    for (double t = 0.5; t < pass_s - 1.5; t += 1) EXPECT_GT(loudest(t, t + 1), 2000) << "silent at " << t << " s";
    EXPECT_LT(loudest(pass_s - 0.02, pass_s + 0.01), loudest(pass_s - 2, pass_s - 1) / 20);  // faded, not cut
    EXPECT_EQ(loudest(pass_s + 0.01, 200), 0);
}

// At 60 frames a second frame k is the 70 Hz frame on screen at k / 60 s;
// the sound is the same. Another rate is refused.
TEST_F(Capture, AtSixtyFramesASecondEachFrameIsTheOneOnScreenAtItsTime) {
    capture::Options o = shortRun("0.3:down 0.6:down 0.9:up 1.2:esc");
    o.width = 64;
    o.height = 48;
    std::vector<size_t> hashes[2];
    capture::Result runs[2];
    for (int i = 0; i < 2; ++i) {
        o.fps = i == 0 ? 70 : 60;
        runs[i] = capture::run(o, [&](uint64_t n, const uint8_t* rgb, bool) {
            EXPECT_EQ(n, hashes[i].size());
            hashes[i].push_back(std::hash<std::string_view>()(
                std::string_view(reinterpret_cast<const char*>(rgb), size_t(o.width) * o.height * 3)));
        });
    }
    ASSERT_EQ(runs[0].frames, 98u);  // 1.4 s at either rate
    ASSERT_EQ(runs[1].frames, 84u);
    EXPECT_EQ(runs[1].frames, capture::expectedFrames(o));
    ASSERT_EQ(hashes[1].size(), 84u);
    for (size_t k = 0; k < hashes[1].size(); ++k) EXPECT_EQ(hashes[1][k], hashes[0][k * 7 / 6]) << "frame " << k;
    EXPECT_EQ(runs[1].textFrames, 11u);  // of the 13 at 70
    EXPECT_TRUE(sameBytes(runs[0].audio.bytes, runs[1].audio.bytes));

    o.fps = 50;
    EXPECT_THROW(capture::run(o, {}), capture::CaptureError);
    for (const char* fps : {"50", "60.0", "x", "", "070"}) {
        std::string said;
        EXPECT_EQ(runTool({"--music", music.string(), "--keys", "0.1:esc", "--wav", "a.wav", "--fps", fps}, said), 2)
            << fps;
        EXPECT_NE(said.find("--fps wants 70 (the VGA's rate) or 60"), std::string::npos) << said;
        EXPECT_FALSE(fs::exists("a.wav"));
    }
}

TEST_F(Capture, AMissingOrFailingEncoderIsAnErrorAndLeavesNoFile) {
    ASSERT_TRUE(fs::exists(INVITE_BINARY_DIR "/capture"));
    fs::create_directory("out");
    struct Case {
        const char* ffmpeg;
        const char* said;
    } cases[] = {{"/nonexistent/ffmpeg", "is not installed"}, {"false", "false "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ffmpeg);
        std::string said;
        int code = runTool({"--music", music.string(), "--keys", "0.1:esc", "--ffmpeg", c.ffmpeg, "--wav", "out/a.wav",
                            "--png", "out/frames", "out/a.mp4"},
                           said);
        EXPECT_EQ(code, 1) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_TRUE(folderContents("out").empty()) << folderContents("out").front();
    }
    // Without a video no encoder is needed.
    std::string said;
    EXPECT_EQ(runTool({"--music", music.string(), "--keys", "0.1:esc", "--ffmpeg", "/nonexistent/ffmpeg", "--wav",
                       "out/a.wav", "--size", "64x48"},
                      said),
              0)
        << said;
    EXPECT_EQ(folderContents("out"), std::vector<std::string>{"a.wav"});
}

// Stands in for ffmpeg: takes the frames it is fed and writes a line into
// the file named last, so where a video lands shows without an encoder.
fs::path fakeEncoder(const fs::path& folder) {
    fs::path p = folder / "fake-ffmpeg";
    std::ofstream(p) << "#!/bin/sh\nfor a; do out=$a; done\ncat > /dev/null\nprintf 'a video\\n' > \"${out#file:}\"\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

// Reads a FIFO on a thread of its own, from before a writer comes until stopped.
class FifoReader {
public:
    explicit FifoReader(const fs::path& p) : fd_(open(p.c_str(), O_RDONLY | O_NONBLOCK)) {
        thread_ = std::thread([this] {
            for (;;) {
                bool last = done_;
                char chunk[1 << 16];
                for (ssize_t n; (n = ::read(fd_, chunk, sizeof chunk)) > 0;)
                    bytes_.insert(bytes_.end(), chunk, chunk + n);
                if (last) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~FifoReader() { stop(); }
    const std::vector<uint8_t>& stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return bytes_;
    }

private:
    int fd_;
    std::atomic<bool> done_{false};
    std::vector<uint8_t> bytes_;
    std::thread thread_;
};

bool isWholeWav(const std::vector<uint8_t>& b) {
    if (b.size() <= 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) return false;
    return b[4] + (b[5] << 8) + (b[6] << 16) + (size_t(b[7]) << 24) + 8 == b.size();
}

const char* kindOf(const fs::path& p) {
    std::error_code e;
    switch (fs::symlink_status(p, e).type()) {
    case fs::file_type::not_found: return "nothing";
    case fs::file_type::regular: return "file";
    case fs::file_type::fifo: return "fifo";
    case fs::file_type::symlink: return "link";
    case fs::file_type::directory: return "folder";
    case fs::file_type::socket: return "socket";
    case fs::file_type::character: return "character device";
    default: return "something else";
    }
}

// What stands at an output path before the capture, and what the capture
// leaves there: a new file, an earlier one replaced only with --force (a
// link's file likewise, the link kept), a FIFO or a device written into,
// anything else refused; every error on a line of its own, and no
// temporary left behind.
TEST_F(Capture, EachKindOfOutputPathIsWrittenTheWayItCanBeOrRefused) {
    enum class Before {
        nothing, file, fifo, linkToFile, danglingLink, linkToNull, linkToFull, folder, socket, noFolder
    };
    struct Case {
        const char* what;
        Before before;
        bool force;
        int code;
        const char* said;
    } cases[] = {
        {"a new name", Before::nothing, false, 0, "wrote"},
        {"an earlier file", Before::file, false, 1, "is there already (--force replaces it)"},
        {"an earlier file, --force", Before::file, true, 0, "wrote"},
        {"a FIFO", Before::fifo, false, 0, "wrote"},
        {"a link to a file", Before::linkToFile, false, 1, "is there already (--force replaces it)"},
        {"a link to a file, --force", Before::linkToFile, true, 0, "wrote"},
        {"a link to no file yet", Before::danglingLink, false, 0, "wrote"},
        {"a link to /dev/null", Before::linkToNull, false, 0, "wrote"},
        {"a link to /dev/full", Before::linkToFull, false, 1, "No space left on device"},
        {"a folder, --force", Before::folder, true, 1, "is a folder"},
        {"a socket, --force", Before::socket, true, 1, "is neither a file nor a FIFO nor a character device"},
        {"in a folder that is not there", Before::noFolder, false, 1, "capture: there is no folder "},
    };
    const fs::path encoder = fakeEncoder(folder.path());
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    int n = 0;
    for (bool video : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (video ? " as the video" : " as the WAV"));
            fs::path dir = folder.path() / ("case" + std::to_string(n++));
            fs::create_directory(dir);
            fs::path out = dir / (c.before == Before::noFolder ? "no/x" : "x");
            out += video ? ".mp4" : ".wav";
            fs::path target = dir / "target.bin";
            std::vector<std::string> expectNames;
            if (c.before != Before::noFolder && (c.code == 0 || c.before != Before::nothing))
                expectNames.push_back(out.filename());
            int socketFd = -1;
            std::unique_ptr<FifoReader> reader;
            switch (c.before) {
            case Before::nothing:
            case Before::noFolder: break;
            case Before::file: TempFolder::write(out, earlier); break;
            case Before::fifo:
                ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
                reader = std::make_unique<FifoReader>(out);
                break;
            case Before::linkToFile: TempFolder::write(target, earlier); [[fallthrough]];
            case Before::danglingLink:
                fs::create_symlink("target.bin", out);
                expectNames.push_back("target.bin");
                break;
            case Before::linkToNull: fs::create_symlink("/dev/null", out); break;
            case Before::linkToFull: fs::create_symlink("/dev/full", out); break;
            case Before::folder: fs::create_directory(out); break;
            case Before::socket: {
                socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                ASSERT_LT(out.string().size(), sizeof address.sun_path);
                std::strcpy(address.sun_path, out.c_str());
                ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                break;
            }
            }
            const std::string kindBefore = kindOf(out);
            std::vector<std::string> args = {"--music", music.string(), "--keys", "0.2:esc", "--size", "16x16",
                                             "--ffmpeg", encoder.string()};
            if (c.force) args.push_back("--force");
            if (video) args.push_back(out.string());
            else args.insert(args.end(), {"--wav", out.string()});
            std::string said;
            int code = runTool(args, said);
            std::vector<uint8_t> got = reader ? reader->stop() : std::vector<uint8_t>();
            if (socketFd >= 0) close(socketFd);
            EXPECT_EQ(code, c.code) << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            EXPECT_TRUE(said.find("\n\n") == std::string::npos && said.rfind("capture: ", 0) == 0) << said;

            auto isOutput = [&](const std::vector<uint8_t>& b) {
                return video ? b == std::vector<uint8_t>{'a', ' ', 'v', 'i', 'd', 'e', 'o', '\n'} : isWholeWav(b);
            };
            const char* kindAfter = c.before == Before::nothing && c.code == 0 ? "file" : kindBefore.c_str();
            EXPECT_STREQ(kindOf(out), kindAfter);
            std::error_code ignored;
            switch (c.before) {
            case Before::nothing:
            case Before::noFolder: break;
            case Before::file:
                if (c.code == 0) EXPECT_TRUE(isOutput(readFile(out)));
                else EXPECT_EQ(readFile(out), earlier);
                break;
            case Before::fifo: EXPECT_TRUE(isOutput(got)) << got.size() << " bytes"; break;
            case Before::linkToFile:
            case Before::danglingLink:
                EXPECT_EQ(fs::read_symlink(out, ignored), "target.bin");
                if (c.code == 0) EXPECT_TRUE(isOutput(readFile(target)));
                else EXPECT_EQ(readFile(target), earlier);
                break;
            case Before::linkToNull:
            case Before::linkToFull: EXPECT_STREQ(kindOf(fs::read_symlink(out, ignored)), "character device"); break;
            case Before::folder: EXPECT_TRUE(fs::is_empty(out)); break;
            case Before::socket: break;
            }
            std::sort(expectNames.begin(), expectNames.end());
            EXPECT_EQ(folderContents(dir), expectNames);
        }
    }
    // The container comes from the video's name; another name is refused before anything runs.
    for (const char* name : {"x.avi", "x", "x.mp4.part"}) {
        std::string said;
        fs::create_directory("refused");
        EXPECT_EQ(runTool({"--music", music.string(), "--ffmpeg", encoder.string(), "refused/" + std::string(name)},
                          said),
                  2)
            << name;
        EXPECT_NE(said.find("a video ends in .mp4, .mkv, .mov or .webm"), std::string::npos) << said;
        EXPECT_TRUE(fs::is_empty("refused")) << name;
    }
}

// Runs the tool until it has made its frames and waits (for a FIFO's
// reader), then breaks it as Ctrl-C does. The exit code, or -1 when it did
// not wait or the break did not end it within 5 s.
int runToolAndBreakTheWait(std::vector<std::string> args, std::string& said) {
    std::string log = (fs::current_path() / "tool.log").string();
    args.insert(args.begin(), INVITE_BINARY_DIR "/capture");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error) return -1;
    auto sayings = [&] {
        std::vector<uint8_t> b = readFile(log);
        return std::string(b.begin(), b.end());
    };
    // The run is done when its last progress line is out; then, after the
    // encoder, it waits for a reader, in the kernel's wait for a FIFO's partner.
    int status = 0;
    for (int i = 0; i < 1000 && sayings().find("capture: frame") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
    auto waitsForPartner = [&] {
        std::vector<uint8_t> b = readFile(wchan);
        return std::string(b.begin(), b.end()) == "wait_for_partner";
    };
    for (int i = 0; i < 1000 && !waitsForPartner() && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bool waited = waitpid(pid, &status, WNOHANG) == 0;
    if (waited) kill(pid, SIGINT);
    bool ended = !waited;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    said = sayings();
    fs::remove(log);
    if (!waited) said = "it did not wait: " + said;
    if (!ended) said = "still waiting 5 s after Ctrl-C: " + said;
    return waited && ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A FIFO nobody reads keeps the capture waiting at the end, as a pipe
// does; Ctrl-C ends the wait with an error, as it ends a run.
TEST_F(Capture, ABreakEndsTheWaitForAFifosReader) {
    ASSERT_EQ(mkfifo("unread.wav", 0600), 0);
    std::string said;
    EXPECT_EQ(runToolAndBreakTheWait({"--music", music.string(), "--keys", "0.1:esc", "--size", "16x16", "--wav",
                                      "unread.wav"},
                                     said),
              1)
        << said;
    EXPECT_NE(said.find("cannot open " + (folder.path() / "unread.wav").string()), std::string::npos) << said;
    EXPECT_STREQ(kindOf("unread.wav"), "fifo");
}

// Stands in for ffmpeg as fakeEncoder does, and while the video is made
// puts something of another's at `taken` (a file, or a file in a folder).
fs::path takingEncoder(const fs::path& folder, const fs::path& taken) {
    fs::path p = folder / "taking-ffmpeg";
    std::ofstream(p) << "#!/bin/sh\nfor a; do out=$a; done\ncat > /dev/null\nprintf 'a video\\n' > \"${out#file:}\"\n"
                     << "mkdir -p '" << taken.parent_path().string() << "'\nprintf theirs > '" << taken.string()
                     << "'\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

// Outputs are put in place together: when one of them fails after the run
// (its name taken meanwhile, a FIFO's reader that never comes), the others
// are neither written nor replaced.
TEST_F(Capture, WhenOneOutputFailsAfterTheRunNoneIsWrittenOrReplaced) {
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    struct Case {
        const char* what;
        const char* taken;  // made by the encoder, during the run
        const char* fifo;   // an output that is a FIFO nobody reads, broken then
        bool force;         // with an earlier video and WAV to keep
        const char* said;
    } cases[] = {
        {"the WAV's name taken during the run", "out/a.wav", nullptr, false,
         "out/a.wav came while the capture ran; it is kept (--force replaces it); nothing written"},
        {"the frames' folder taken during the run", "out/frames/theirs", nullptr, true,
         "out/frames came while the capture ran and is not an empty folder; it is kept; nothing written"},
        {"a WAV FIFO whose reader never comes, then a break", nullptr, "out/a.wav", true,
         "out/a.wav: Interrupted system call; nothing written"},
        {"a video FIFO whose reader never comes, then a break", nullptr, "out/a.mp4", true,
         "out/a.mp4: Interrupted system call; nothing written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("out");
        fs::create_directory("out");
        std::vector<std::string> before;
        for (const char* name : {"out/a.mp4", "out/a.wav"}) {
            if (c.fifo && name == std::string(c.fifo)) ASSERT_EQ(mkfifo(name, 0600), 0);
            else if (c.force) TempFolder::write(name, earlier);
            else continue;
            before.push_back(fs::path(name).filename());
        }
        if (c.taken) before.push_back(fs::path(c.taken).lexically_relative("out").begin()->string());
        std::sort(before.begin(), before.end());
        fs::path encoder = c.taken ? takingEncoder(folder.path(), c.taken) : fakeEncoder(folder.path());
        std::vector<std::string> args = {"--music", music.string(), "--keys", "0.2:esc", "--size", "16x16",
                                         "--ffmpeg", encoder.string(), "--wav", "out/a.wav", "--png", "out/frames",
                                         "out/a.mp4"};
        if (c.force) args.push_back("--force");
        std::string said;
        int code = c.fifo ? runToolAndBreakTheWait(args, said) : runTool(args, said);
        EXPECT_EQ(code, 1) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find("wrote"), std::string::npos) << said;
        EXPECT_EQ(folderContents("out"), before);  // no temporary left either
        for (const char* name : {"out/a.mp4", "out/a.wav"}) {
            if (c.force && !(c.fifo && name == std::string(c.fifo))) {
                EXPECT_EQ(readFile(name), earlier) << name;
            }
        }
        if (c.taken) {
            EXPECT_EQ(readFile(c.taken), (std::vector<uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));
        }
    }
}

// --png follows a link as the video and the WAV do: the folder it names
// takes the frames, and the link stays.
TEST_F(Capture, FramesGoIntoTheFolderALinkNames) {
    struct Case {
        const char* what;
        bool folder, fileInIt;
        int code;
        const char* said;
    } cases[] = {
        {"a link to an empty folder", true, false, 0, "wrote 15 frames into"},
        {"a link to no folder yet", false, false, 0, "wrote 15 frames into"},
        {"a link to a folder that holds a file", true, true, 1, "is there already and is not an empty folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("out");
        fs::create_directory("out");
        if (c.folder) fs::create_directory("out/real");
        if (c.fileInIt) TempFolder::write("out/real/keep", {1});
        fs::create_symlink("real", "out/frames");
        std::string said;
        EXPECT_EQ(runTool({"--music", music.string(), "--keys", "0.01:esc", "--size", "16x16", "--tail", "0.2",
                           "--png", "out/frames"},
                          said),
                  c.code)
            << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_TRUE(fs::is_symlink("out/frames"));
        EXPECT_EQ(folderContents("out"), (c.folder || c.code == 0 ? std::vector<std::string>{"frames", "real"}
                                                                   : std::vector<std::string>{"frames"}));
        if (c.code == 0) {
            EXPECT_EQ(folderContents("out/real").size(), 15u);
        }
        if (c.fileInIt) {
            EXPECT_EQ(folderContents("out/real"), std::vector<std::string>{"keep"});
        }
    }
}

// MIDAS.CFG for an UltraSound, which the capture's PC does not have.
const std::vector<uint8_t> ultraSoundSettings = {0x00, 0x00, 0x05, 0x00, 0x20, 0x02, 0x05,
                                                 0x00, 0x01, 0x00, 0x44, 0xAC, 0x0A, 0x00};

// A run that shows the program's error screen, or ends before its last
// key, is no capture; one the limit stops is.
TEST_F(Capture, AProgramThatFailsOrEndsBeforeItsLastKeyIsAFailedCapture) {
    TempFolder::write("short.mod", std::vector<uint8_t>(600, 'x'));
    struct Case {
        const char* what;
        const char* keys;
        const char* music;
        bool ultraSound;
        double limit_s;
        const char* failure;
    } cases[] = {
        {"Esc as the last key", "0.2:down 0.3:esc", nullptr, false, 600, ""},
        {"the limit before any Esc", "0.2:down", nullptr, false, 0.5, ""},
        {"a module too short", "0.3:esc", "short.mod", false, 600,
         "the program failed: MIDAS Error: Unexpected end of file"},
        {"a card the PC lacks", "0.3:esc", nullptr, true, 600,
         "the program failed: MIDAS Error: Sound Device hardware failure"},
        {"Esc before the last key", "0.2:esc 0.5:down", nullptr, false, 600,
         "the program ended 0.20 s into the intro, before its last key at 0.50 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capture::Options o = shortRun(c.keys);
        o.width = o.height = 16;
        if (c.music) o.music = fs::absolute(c.music);
        if (c.ultraSound) o.settings = ultraSoundSettings;
        o.limit_clocks = clocksOf(c.limit_s);
        capture::Result r = capture::run(o, {});
        EXPECT_EQ(capture::failure(o, r), c.failure) << r.console;
    }
    // Whatever else the program ended with, its exit code says so.
    capture::Options o = shortRun("0.3:esc");
    capture::Result r;
    r.programEnded = true;
    r.keysTyped = 1;
    r.exitCode = 203;
    r.console = "\r\nRuntime error 203 at 0000:0001.\r\n";
    EXPECT_EQ(capture::failure(o, r), "the program ended with exit code 203: Runtime error 203 at 0000:0001.");
}

// The tool ends with an error and leaves an earlier capture as it was,
// even with --force.
TEST_F(Capture, AFailedCaptureEndsWithAnErrorAndReplacesNothing) {
    TempFolder::write("ultrasound.cfg", ultraSoundSettings);
    TempFolder::write("short.mod", std::vector<uint8_t>(600, 'x'));
    const fs::path encoder = fakeEncoder(folder.path());
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--music", "short.mod"}, "MIDAS Error: Unexpected end of file; nothing written"},
        {{"--config", "ultrasound.cfg"}, "MIDAS Error: Sound Device hardware failure; nothing written"},
        {{"--keys", "0.2:esc 0.5:down"}, "before its last key at 0.50 s; nothing written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        fs::remove_all("out");
        fs::create_directories("out/frames");
        TempFolder::write("out/a.wav", earlier);
        TempFolder::write("out/a.mp4", earlier);
        std::vector<std::string> args = {"--music", music.string(), "--keys", "0.3:esc", "--size", "16x16",
                                         "--ffmpeg", encoder.string(), "--force", "--wav", "out/a.wav",
                                         "--png", "out/frames", "out/a.mp4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string said;
        EXPECT_EQ(runTool(args, said), 1) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find("wrote"), std::string::npos) << said;
        EXPECT_EQ(folderContents("out"), (std::vector<std::string>{"a.mp4", "a.wav", "frames"}));
        EXPECT_EQ(readFile("out/a.wav"), earlier);
        EXPECT_EQ(readFile("out/a.mp4"), earlier);
        EXPECT_TRUE(fs::is_empty("out/frames"));
    }
}

TEST(CaptureOutput, TheContainerFollowsTheVideosExtensionInAnyCase) {
    using capture::Container;
    struct Case {
        const char* name;
        std::optional<Container> container;
    } cases[] = {
        {"a.mp4", Container::mp4},        {"dir.x/a.MKV", Container::matroska}, {"a.Mov", Container::quickTime},
        {"a.webm", Container::webm},      {"a.avi", std::nullopt},              {"a", std::nullopt},
        {"mp4", std::nullopt},            {"a.mp4.part", std::nullopt},         {".webm", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(capture::containerFor(c.name), c.container) << c.name;
}

TEST(CaptureOutput, ANonEmptyFolderForFramesIsRefusedAndAnUncommittedFileVanishes) {
    TempFolder folder;
    fs::create_directory("full");
    TempFolder::write("full/keep.txt", {1, 2, 3});
    EXPECT_THROW(capture::PendingFolder("full"), capture::CaptureError);
    EXPECT_THROW(capture::PendingFile("no/such/folder/a.wav"), capture::CaptureError);
    {
        capture::PendingFile file("a.wav");
        file.write({1, 2, 3});
        EXPECT_TRUE(fs::exists(file.temp()));
    }
    EXPECT_EQ(folderContents("."), std::vector<std::string>{"full"});
    capture::PendingFile file("a.wav");
    file.write({1, 2, 3});
    file.commit();
    EXPECT_EQ(readFile("a.wav"), (std::vector<uint8_t>{1, 2, 3}));
}

// A run takes a while: a file that comes at the output path meanwhile is
// kept unless replacing was asked for.
TEST(CaptureOutput, AFileThatCameDuringTheRunIsKeptUnlessReplacing) {
    using Existing = capture::PendingFile::Existing;
    for (Existing existing : {Existing::refuse, Existing::replace}) {
        TempFolder folder;
        capture::PendingFile file("a.wav", existing);
        file.write({1, 2, 3});
        TempFolder::write("a.wav", {9});
        if (existing == Existing::refuse) {
            EXPECT_THROW(file.commit(), capture::CaptureError);
            EXPECT_EQ(readFile("a.wav"), std::vector<uint8_t>{9});
        } else {
            file.commit();
            EXPECT_EQ(readFile("a.wav"), (std::vector<uint8_t>{1, 2, 3}));
        }
    }
}

// An output of the test's own that fails when committed.
class FailingOutput final : public capture::Output {
public:
    explicit FailingOutput(bool undoable) : undoable_(undoable) {}
    void ready() override {}
    void commit() override { throw capture::CaptureError("no room"); }
    bool undoable() const override { return undoable_; }
    void undo() noexcept override {}
    std::string name() const override { return "failing"; }

private:
    bool undoable_;
};

// A failure while the outputs go into place takes back those put there
// before it: an earlier file comes back, a new file goes, an empty folder
// is empty again. Only bytes a stream took stay, and the message says so.
TEST(CaptureOutput, AFailureWhileCommittingUndoesWhatWasCommitted) {
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    struct Case {
        const char* what;
        bool failingUndoable, withStream;
        const char* said;
    } cases[] = {
        {"a file that fails", true, false, "no room; nothing written"},
        {"a stream that fails", false, false, "no room; nothing written"},
        {"a stream that fails after another", false, true,
         "no room; nothing else written, though /dev/null took its bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        TempFolder::write("replaced.wav", earlier);
        fs::create_directory("frames");
        {
            capture::PendingFile replaced("replaced.wav", capture::PendingFile::Existing::replace);
            replaced.write({1, 2, 3});
            capture::PendingFile fresh("fresh.wav");
            fresh.write({4});
            capture::PendingFolder frames("frames");
            const uint8_t rgb[12] = {};
            frames.writeFrame(0, rgb, 2, 2);
            capture::PendingFile stream("/dev/null");
            stream.write({5});
            FailingOutput failing(c.failingUndoable);
            std::vector<capture::Output*> outputs = {&replaced, &fresh, &frames};
            if (c.withStream) outputs.push_back(&stream);
            outputs.push_back(&failing);
            try {
                capture::commitAll(outputs);
                ADD_FAILURE() << "no failure";
            } catch (const capture::CaptureError& e) {
                EXPECT_STREQ(e.what(), c.said);
            }
        }
        EXPECT_EQ(folderContents("."), (std::vector<std::string>{"frames", "replaced.wav"}));
        EXPECT_EQ(readFile("replaced.wav"), earlier);
        EXPECT_TRUE(fs::is_empty("frames"));
    }
    // Without a failure all of them are in place, and the earlier file is gone.
    TempFolder folder;
    TempFolder::write("replaced.wav", earlier);
    {
        capture::PendingFile replaced("replaced.wav", capture::PendingFile::Existing::replace);
        replaced.write({1, 2, 3});
        capture::PendingFile fresh("fresh.wav");
        fresh.write({4});
        capture::commitAll({&replaced, &fresh});
    }
    EXPECT_EQ(folderContents("."), (std::vector<std::string>{"fresh.wav", "replaced.wav"}));
    EXPECT_EQ(readFile("replaced.wav"), (std::vector<uint8_t>{1, 2, 3}));
}

// With Debian's ffmpeg: each container with its codecs, 70 frames a second
// (or 60 when asked) in 4:3, the length of the run.
TEST_F(Capture, EachContainerHoldsItsCodecsAtItsRateForTheLengthOfTheRun) {
    if (capture::findProgram("ffmpeg").empty() || capture::findProgram("ffprobe").empty())
        GTEST_SKIP() << "no ffmpeg here";
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        const char* fps = "70";
    } cases[] = {
        {"a.mp4",
         {"codec_name=h264", "codec_name=aac", "sample_rate=44100", "format_name=mov,mp4", "major_brand=isom"}},
        {"b.mp4", {"codec_name=h264", "codec_name=aac", "format_name=mov,mp4", "nb_read_frames=115"}, "60"},
        {"a.mov",
         {"codec_name=h264", "codec_name=aac", "sample_rate=44100", "format_name=mov,mp4", "major_brand=qt"}},
        // No brand of the intermediate MP4 carried over as a tag.
        {"a.mkv", {"codec_name=h264", "codec_name=aac", "sample_rate=44100", "format_name=matroska", "no brand"}},
        {"a.webm", {"codec_name=vp9", "codec_name=opus", "sample_rate=48000", "format_name=matroska,webm", "no brand"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string said;
        ASSERT_EQ(runTool({"--music", music.string(), "--keys", "0.5:down 0.9:esc", "--size", "320x240", "--fps", c.fps,
                           c.name},
                          said),
                  0)
            << said;
        std::string out;
        ASSERT_EQ(runProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                              "stream=codec_name,width,height,r_frame_rate,pix_fmt,sample_rate,nb_read_frames:format=duration,"
                              "format_name:format_tags=major_brand",
                              "-of", "default=noprint_wrappers=1", c.name},
                             out),
                  0)
            << out;
        for (char& ch : out) ch = char(std::tolower(uint8_t(ch)));  // Matroska's tags come in capitals
        std::vector<const char*> lines = c.lines;
        std::string rate = "r_frame_rate=" + std::string(c.fps) + "/1";
        lines.insert(lines.end(), {"width=320", "height=240", rate.c_str(), "pix_fmt=yuv420p"});
        for (std::string line : lines) {
            if (line == "no brand") EXPECT_EQ(out.find("major_brand"), std::string::npos) << out;
            else EXPECT_NE(out.find(line), std::string::npos) << line << " not in\n" << out;
        }
        size_t at = out.find("duration=");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_NEAR(std::stod(out.substr(at + 9)), 1.9, 0.05);  // Esc at 0.9 s, one second of credits
    }
    EXPECT_EQ(folderContents("."),
              (std::vector<std::string>{"a.mkv", "a.mov", "a.mp4", "a.webm", "b.mp4", "music.mod"}));
}

// The tool's default run, as the release makes its video: the whole
// invitation, 100.85 s at 60 frames a second; the WAV as long.
TEST(CaptureDefault, TheToolsDefaultVideoIsTheWholeInvitationAt60FramesASecond) {
    TempFolder folder;
    const bool ffmpeg = !capture::findProgram("ffmpeg").empty() && !capture::findProgram("ffprobe").empty();
    std::vector<std::string> args = {"--fps", "60", "--size", "64x48", "--wav", "a.wav"};
    if (ffmpeg) args.push_back("a.mp4");
    std::string said;
    ASSERT_EQ(runTool(args, said), 0) << said;
    EXPECT_NE(said.find("capture: 6051 frames (100.85 s) at 64x48, 60 a second"), std::string::npos) << said;
    std::vector<uint8_t> wav = readFile("a.wav");
    ASSERT_EQ(wav.size(), 44u + 6051u * 735 * 4);
    // Faded out where the pass ends, at 99.84 s: its last 20 ms are quiet.
    int peak = 0;
    for (size_t at = 44 + size_t(99.82 * 44100) * 4; at < 44 + size_t(99.86 * 44100) * 4; at += 2)
        peak = std::max(peak, std::abs(int(int16_t(wav[at] | wav[at + 1] << 8))));
    EXPECT_LT(peak, 500);
    if (!ffmpeg) GTEST_SKIP() << "no ffmpeg here for the video";
    std::string out;
    ASSERT_EQ(runProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                          "stream=codec_type,r_frame_rate,nb_read_frames,duration", "-of",
                          "default=noprint_wrappers=1", "a.mp4"},
                         out),
              0)
        << out;
    for (const char* line : {"codec_type=video\nr_frame_rate=60/1\nduration=100.85", "nb_read_frames=6051"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " not in\n" << out;
}

} // namespace
