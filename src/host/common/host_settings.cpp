/*
 * Turns INVITE_ environment variables into a HostSettings, starting from the defaults and
 * replacing a field only when its text passes the checks. parseHostSettings asks its lookup for
 * each name, sends numbers and switches through strict helpers, and collects a line for each
 * refused value; it prints nothing itself. hostSettings joins it to getenv and standard error, and
 * keeps the one result for the rest of the process.
 */
#include "host/common/host_settings.h"
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace host {

namespace {
// Takes the text as a whole or not at all: 720p stops short of the end, from_chars accepts neither
// a plus sign nor a leading blank, and a number beyond the range of int gives an error.
std::optional<int> parseInt(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
#if defined(_LIBCPP_VERSION)
    // libc++ (the page's) has no from_chars for double: strtod on the same
    // shape of text, no blanks and no sign but a minus.
    if (text.empty() || std::isspace(uint8_t(text[0])) || text[0] == '+') return std::nullopt;
    std::string copy(text);
    char* end = nullptr;
    // strtod leaves errno alone on success, so an older ERANGE would otherwise refuse a good
    // number.
    errno = 0;
    value = std::strtod(copy.c_str(), &end);
    if (errno == ERANGE || end != copy.c_str() + copy.size()) return std::nullopt;
#else
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
#endif
    return value;
}

// A switch's spellings; the warning is made from the same list, so it
// names exactly what is taken.
constexpr std::pair<std::string_view, bool> switchWords[] = {
    {"1", true}, {"0", false}, {"yes", true}, {"no", false}, {"on", true}, {"off", false}, {"true", true}, {"false", false},
};

// The match is exact, case included: yes is taken, Yes is refused.
std::optional<bool> parseSwitch(std::string_view text) {
    for (const auto& [word, value] : switchWords)
        if (text == word) return value;
    return std::nullopt;
}

std::string switchWarning() {
    std::string text = "is not ";
    size_t n = std::size(switchWords);
    // Commas join the words up to the last pair, which gets an or: "is not 1, 0, yes, no, on, off,
    // true or false".
    for (size_t i = 0; i < n; ++i) text += std::string(switchWords[i].first) + (i + 2 < n ? ", " : i + 1 < n ? " or " : "");
    return text + "; using 0";
}

void warn(std::vector<std::string>& warnings, const char* name, std::string_view value, const std::string& why) {
    warnings.push_back("invite: " + std::string(name) + "=" + std::string(value) + " " + why);
}
} // namespace

const char* scaleModeName(ScaleMode mode) {
    switch (mode) {
    case ScaleMode::sharp: return "sharp";
    case ScaleMode::integer: return "integer";
    case ScaleMode::square: return "square";
    }
    return "sharp";
}

HostSettings parseHostSettings(const std::function<const char*(const char*)>& lookup,
                               std::vector<std::string>& warnings) {
    HostSettings s;
    // Unset and empty differ: an unset name keeps the default silently, while an empty value goes
    // through the checks below and draws a warning. The view points at what lookup returned, so
    // text that is kept gets copied into a std::string.
    auto get = [&](const char* name) -> std::optional<std::string_view> {
        const char* v = lookup(name);
        if (!v) return std::nullopt;
        return std::string_view(v);
    };

    if (auto v = get("INVITE_SCALE")) {
        if (*v == "sharp") s.scale = ScaleMode::sharp;
        else if (*v == "integer") s.scale = ScaleMode::integer;
        else if (*v == "square") s.scale = ScaleMode::square;
        else warn(warnings, "INVITE_SCALE", *v, "is not sharp, integer or square; using sharp");
    }
    if (auto v = get("INVITE_WINDOW")) {
        // 960x720 splits at index 3 into 960 and 720; in 960x720x2 the second part is 720x2, which
        // parseInt refuses. Text without an x must not be split, as npos + 1 wraps to 0 and would
        // read all of it as the height.
        size_t x = v->find('x');
        auto w = x == std::string_view::npos ? std::nullopt : parseInt(v->substr(0, x));
        auto h = x == std::string_view::npos ? std::nullopt : parseInt(v->substr(x + 1));
        if (!w || !h) {
            warn(warnings, "INVITE_WINDOW", *v, "is not WIDTHxHEIGHT (such as 960x720); using 960x720");
        } else if (*w < minWindowSide || *h < minWindowSide || *w > maxWindowSide || *h > maxWindowSide) {
            warn(warnings, "INVITE_WINDOW", *v,
                 "is out of range (each side " + std::to_string(minWindowSide) + " to " + std::to_string(maxWindowSide) +
                     "); using 960x720");
        } else {
            // Both sides are set together, so 100x720 leaves the default width and height.
            s.window_width = *w;
            s.window_height = *h;
        }
    }
    if (auto v = get("INVITE_FULLSCREEN")) {
        if (auto b = parseSwitch(*v)) s.fullscreen = *b;
        else warn(warnings, "INVITE_FULLSCREEN", *v, switchWarning());
    }
    if (auto v = get("INVITE_AUDIO_LATENCY_MS")) {
        // The text nan can parse as a number; the negated range test below refuses it too, since
        // comparisons with NaN are false.
        auto ms = parseNumber(*v);
        if (!ms) warn(warnings, "INVITE_AUDIO_LATENCY_MS", *v, "is not a number of milliseconds; using the default");
        else if (!(*ms >= minAudioLatency_ms && *ms <= maxAudioLatency_ms))
            warn(warnings, "INVITE_AUDIO_LATENCY_MS", *v,
                 "is out of range (" + std::to_string(int(minAudioLatency_ms)) + " to " +
                     std::to_string(int(maxAudioLatency_ms)) + "); using the default");
        else s.audio_latency_ms = *ms;
    }
    if (auto v = get("INVITE_AUDIO_DEVICE")) {
        if (v->empty()) warn(warnings, "INVITE_AUDIO_DEVICE", *v, "names no device; using the default output");
        else s.audio_device = std::string(*v);
    }
    if (auto v = get("INVITE_AUDIO_STATS")) {
        if (auto b = parseSwitch(*v)) s.audio_stats = *b;
        else warn(warnings, "INVITE_AUDIO_STATS", *v, switchWarning());
    }
    if (auto v = get("INVITE_PRESENT_LOG")) {
        if (v->empty()) warn(warnings, "INVITE_PRESENT_LOG", *v, "names no file; writing no log");
        else s.present_log = std::string(*v);
    }
    return s;
}

const HostSettings& hostSettings() {
    // The language runs this initialiser once, even if several threads arrive together; later
    // changes to the environment go unseen.
    static const HostSettings settings = [] {
        std::vector<std::string> warnings;
        HostSettings s = parseHostSettings([](const char* name) { return std::getenv(name); }, warnings);
        for (const std::string& line : warnings) std::fprintf(stderr, "%s\n", line.c_str());
        return s;
    }();
    return settings;
}

} // namespace host
