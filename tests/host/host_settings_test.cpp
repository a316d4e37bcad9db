// The host's settings: each variable's good values, and bad ones that keep
// the default with one warning naming the variable.
#include "host/common/host_settings.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using host::HostSettings;
using host::ScaleMode;

// Runs made-up environments through host::parseHostSettings and compares the settings and warnings
// that come back. The parse helper turns a map into the name lookup the parser expects, so each
// test sets just the variables it is about. Warnings collect in a vector the caller owns: a test
// shares one across calls to show that it stays empty, or takes a fresh one to count a single
// parse. Refused values are compared with the defaults, and the on-off settings also with the
// wording of their own warning.
HostSettings parse(const std::map<std::string, std::string>& env, std::vector<std::string>& warnings) {
    return host::parseHostSettings(
        [&](const char* name) -> const char* {
            auto it = env.find(name);
            // Null means the variable is not set. One set to "" gives a pointer to an empty string
            // instead, which the tests below expect to be refused with a warning. The pointer
            // refers into env, which lives until the parse call is over.
            return it == env.end() ? nullptr : it->second.c_str();
        },
        warnings);
}

TEST(HostSettings, NothingSetGivesTheDefaults) {
    std::vector<std::string> warnings;
    HostSettings s = parse({}, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(s.scale, ScaleMode::sharp);
    EXPECT_EQ(s.window_width, 960);
    EXPECT_EQ(s.window_height, 720);
    EXPECT_FALSE(s.fullscreen);
    EXPECT_FALSE(s.audio_latency_ms);
    EXPECT_EQ(s.audio_device, "");
    EXPECT_FALSE(s.audio_stats);
    EXPECT_EQ(s.present_log, "");
}

TEST(HostSettings, GoodValuesAreTaken) {
    std::vector<std::string> warnings;
    HostSettings s = parse({{"INVITE_SCALE", "integer"},
                            {"INVITE_WINDOW", "1280x960"},
                            {"INVITE_FULLSCREEN", "1"},
                            {"INVITE_AUDIO_LATENCY_MS", "40.5"},
                            {"INVITE_AUDIO_DEVICE", "USB Audio Device Analog Stereo"},
                            {"INVITE_AUDIO_STATS", "1"},
                            {"INVITE_PRESENT_LOG", "/tmp/frames.log"}},
                           warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(s.scale, ScaleMode::integer);
    EXPECT_EQ(s.window_width, 1280);
    EXPECT_EQ(s.window_height, 960);
    EXPECT_TRUE(s.fullscreen);
    // 40.5 has an exact binary form, as do 24 and 200 below, so plain equality is enough.
    EXPECT_EQ(s.audio_latency_ms, 40.5);
    EXPECT_EQ(s.audio_device, "USB Audio Device Analog Stereo");
    EXPECT_TRUE(s.audio_stats);
    EXPECT_EQ(s.present_log, "/tmp/frames.log");

    // The same warnings vector goes through all these calls, so the one check at the end covers
    // every value.
    EXPECT_EQ(parse({{"INVITE_SCALE", "square"}}, warnings).scale, ScaleMode::square);
    EXPECT_EQ(parse({{"INVITE_SCALE", "sharp"}}, warnings).scale, ScaleMode::sharp);
    EXPECT_FALSE(parse({{"INVITE_FULLSCREEN", "0"}}, warnings).fullscreen);
    // 24 and 200 are both taken, while the table of bad values has 23.9 and 201 refused just
    // outside them.
    EXPECT_EQ(parse({{"INVITE_AUDIO_LATENCY_MS", "24"}}, warnings).audio_latency_ms, 24.0);
    EXPECT_EQ(parse({{"INVITE_AUDIO_LATENCY_MS", "200"}}, warnings).audio_latency_ms, 200.0);
    // 160 is taken as a width; 100 is refused in the table below.
    EXPECT_EQ(parse({{"INVITE_WINDOW", "160x160"}}, warnings).window_width, 160);
    EXPECT_TRUE(warnings.empty());
}

// Each row sets a single variable, so every field, not just the one it names, must equal that of a
// default-built HostSettings.
TEST(HostSettings, BadValuesWarnOnceAndKeepTheDefault) {
    const HostSettings defaults;
    struct Case {
        const char* name;
        const char* value;
    };
    // Spelling is exact: case counts ("Sharp", "960X720"), and a leading space or trailing text
    // ("20ms") spoils the value. Set but empty is refused, unlike unset. "nan" needs its own row
    // because every ordered comparison with it is false, so a test for below 24 or above 200 would
    // let it through.
    const Case cases[] = {
        {"INVITE_SCALE", "Sharp"},          {"INVITE_SCALE", ""},
        {"INVITE_SCALE", "bilinear"},       {"INVITE_WINDOW", "960"},
        {"INVITE_WINDOW", "960x"},          {"INVITE_WINDOW", "x720"},
        {"INVITE_WINDOW", "960X720"},       {"INVITE_WINDOW", "960x720x3"},
        {"INVITE_WINDOW", "-960x720"},      {"INVITE_WINDOW", "100x720"},
        {"INVITE_WINDOW", "99999x720"},     {"INVITE_WINDOW", " 960x720"},
        {"INVITE_FULLSCREEN", "2"},         {"INVITE_FULLSCREEN", ""},
        {"INVITE_AUDIO_LATENCY_MS", "fast"}, {"INVITE_AUDIO_LATENCY_MS", "4.9"},
        {"INVITE_AUDIO_LATENCY_MS", "5"},   {"INVITE_AUDIO_LATENCY_MS", "23.9"},
        {"INVITE_AUDIO_LATENCY_MS", "201"}, {"INVITE_AUDIO_LATENCY_MS", "nan"},
        {"INVITE_AUDIO_LATENCY_MS", "20ms"}, {"INVITE_AUDIO_LATENCY_MS", ""},
        {"INVITE_AUDIO_DEVICE", ""},        {"INVITE_AUDIO_STATS", "verbose"},
        {"INVITE_PRESENT_LOG", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        std::vector<std::string> warnings;
        HostSettings s = parse({{c.name, c.value}}, warnings);
        // Stops the row here if there is no warning, since the lines below read warnings[0].
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].find('\n'), std::string::npos);
        // rfind from position 0 can match only at the very start, so a result of 0 means the
        // warning begins with, for example, "invite: INVITE_SCALE=".
        EXPECT_EQ(warnings[0].rfind(std::string("invite: ") + c.name + "=", 0), 0u) << warnings[0];
        EXPECT_EQ(s.scale, defaults.scale);
        EXPECT_EQ(s.window_width, defaults.window_width);
        EXPECT_EQ(s.window_height, defaults.window_height);
        EXPECT_EQ(s.fullscreen, defaults.fullscreen);
        EXPECT_EQ(s.audio_latency_ms, defaults.audio_latency_ms);
        EXPECT_EQ(s.audio_device, defaults.audio_device);
        EXPECT_EQ(s.audio_stats, defaults.audio_stats);
        EXPECT_EQ(s.present_log, defaults.present_log);
    }
}

// An on-off setting takes exactly the spellings its warning names.
TEST(HostSettings, SwitchesTakeWhatTheirWarningNames) {
    struct Case {
        const char* value;
        std::optional<bool> taken;  // none: refused with the warning
    };
    const Case cases[] = {
        {"1", true},           {"0", false},          {"yes", true},         {"no", false},
        {"on", true},          {"off", false},        {"true", true},        {"false", false},
        {"2", std::nullopt},   {"Yes", std::nullopt}, {"TRUE", std::nullopt}, {"y", std::nullopt},
        {"01", std::nullopt},  {" 1", std::nullopt},  {"enable", std::nullopt}, {"", std::nullopt},
    };
    for (const char* name : {"INVITE_FULLSCREEN", "INVITE_AUDIO_STATS"}) {
        std::vector<std::string> refusal;
        // A value neither switch takes, given only to obtain the warning's wording.
        parse({{name, "maybe"}}, refusal);
        ASSERT_EQ(refusal.size(), 1u);
        // The words the warning offers: between "is not" and the default it falls back to.
        std::string offered = refusal[0].substr(refusal[0].find(" is not ") + 8);
        // Cuts off the part about the default; without a ';' find returns npos and the whole rest
        // is kept.
        offered = offered.substr(0, offered.find(';'));
        std::set<std::string> words;
        std::string word;
        // The added space closes the last word, which would otherwise never reach the set. A text
        // like "1, yes or on" splits into 1, yes, or, on.
        for (char c : offered + " ") {
            // The cast matters because isalnum is undefined for a negative char.
            if (std::isalnum(static_cast<unsigned char>(c))) word += c;
            else if (!word.empty()) words.insert(std::exchange(word, {}));
        }
        // "or" only joins the list and is not a value on offer.
        words.erase("or");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + "=" + c.value + "; the warning: " + refusal[0]);
            std::vector<std::string> warnings;
            HostSettings s = parse({{name, c.value}}, warnings);
            // A reference to the field this variable sets, so the same checks serve both switches.
            bool& field = std::string(name) == "INVITE_FULLSCREEN" ? s.fullscreen : s.audio_stats;
            EXPECT_EQ(warnings.size(), c.taken ? 0u : 1u);
            EXPECT_EQ(field, c.taken.value_or(false));
            // Works both ways: a spelling that is taken must be in the warning, and one that is
            // refused must not be. The empty value counts 0, as empty words are not inserted.
            EXPECT_EQ(words.count(c.value) == 1, c.taken.has_value());
        }
        size_t taken = size_t(std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return c.taken; }));
        // The table takes eight spellings and each was looked for in the warning above; equal
        // counts then show that the warning offers nothing beyond them.
        EXPECT_EQ(words.size(), taken) << refusal[0];
    }
}

TEST(HostSettings, OneBadValueLeavesTheOthersAlone) {
    std::vector<std::string> warnings;
    HostSettings s = parse({{"INVITE_SCALE", "huge"}, {"INVITE_WINDOW", "640x480"}, {"INVITE_FULLSCREEN", "1"}}, warnings);
    // One warning, for the scale alone; the window and fullscreen values in the same environment
    // must still take effect.
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(s.scale, ScaleMode::sharp);
    EXPECT_EQ(s.window_width, 640);
    EXPECT_TRUE(s.fullscreen);
}

} // namespace
