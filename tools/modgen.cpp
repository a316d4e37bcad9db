// modgen SCORE.txt OUT.mod: turns the score text into a 31-instrument,
// 4-channel "M.K." ProTracker module, synthesising every sample itself.
//
// Module layout (all words big-endian):
//   0     title, 20 bytes, zero padded
//   20    31 instrument headers of 30 bytes: name 22, length in words 2,
//         finetune 1, volume 1, loop start in words 2, loop length in words 2
//   950   song length, restart byte (0)
//   952   order table, 128 bytes
//   1080  "M.K."
//   1084  patterns (highest order entry + 1) x 64 rows x 4 channels x 4 bytes
//         then the sample data, 8-bit signed, instruments in order
// A cell is: sample high nibble | period bits 11-8, period bits 7-0,
// sample low nibble << 4 | effect, effect parameter.
//
// The score format is described at the top of src/data/music.txt. Any error
// is reported as FILE:LINE: message, exit code 1, and nothing is written.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tool_common.h"

namespace {

// Compiles the score in two stages that meet in a Score value. The parser walks the lines once,
// filling instruments, patterns and the order list, then checks the references between them, which
// may point forwards in the text. The builder relies on those checks: it renders each defined
// instrument to signed bytes, writes the headers from the resulting sizes, then appends patterns
// and sample data. Errors in either stage are thrown with their line number and caught in main,
// before the output is written. One noise generator state runs through all the rendering, so
// instrument order affects the sound of noise.
constexpr int kInstruments = 31;
constexpr int kRows = 64;
constexpr int kChannels = 4;
constexpr int kMaxPatterns = 64;  // ProTracker's own limit for M.K.
// Every sample is rendered at the rate it plays at when given C-3
// (period 214 on a PAL Amiga), so drums are written for C-3.
constexpr double kRenderRate_hz = 7093789.2 / (2.0 * 214.0);
constexpr double kPi = 3.14159265358979323846;
// Sample lengths are stored as a 16-bit count of words, and a word is two bytes. At the render
// rate of about 16574 Hz this is roughly 7.9 seconds.
constexpr std::size_t kMaxSampleBytes = 131070;  // 65535 words

// ProTracker periods, finetune 0, C-1 to B-3.
constexpr std::array<int, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

using ScoreError = tool::LineError;

enum class Wave { Sine, Triangle, Saw, Square, Pulse, Noise };

// The frequency comes from one of two places: a sweep in hertz when startFreq_hz is above 0,
// otherwise the instrument's cycle times the ratio. Noise uses neither.
struct Oscillator {
    Wave wave = Wave::Sine;
    double level = 1.0;
    double duty = 0.5;       // pulse only
    long ratioNum = 1;       // frequency as a fraction of the fundamental
    long ratioDen = 1;
    // With 100 loop cycles and ratio 1, a detune of 1 makes 101 turns in the same time, one
    // percent sharp. Whole cycles keep the loop seamless.
    long detuneCycles = 0;   // extra cycles over the loop, for chorus
    double startFreq_hz = 0; // a sweep, for drums: 0 = tuned by cycle
    double endFreq_hz = 0;
    // This is a time constant, not a duration: after this many seconds about 63 percent of the way
    // to the end frequency is covered, and the glide keeps approaching it.
    double sweep_s = 0;
    double decay_s = 0;      // own exponential decay, 0 = none
    double lowpass_hz = 0;   // noise filters, 0 = off
    double highpass_hz = 0;
    int line = 0;
};

// A slot that stays undefined still gets a header in the module, with no data and volume 0,
// because the format has a fixed number of slots.
struct Instrument {
    bool defined = false;
    int line = 0;
    std::string name;
    double length_s = 0;     // the part before the loop, or the whole one-shot
    // A cycle of 64 samples gives about 259 Hz at the render rate. It stays 0 for instruments made
    // only of noise or sweeps.
    int cycle = 0;           // samples per period of the fundamental at C-3
    int loopCycles = 0;      // 0 = one-shot
    double attack_s = 0.002;
    double decay_s = 0;      // 0 = no decay
    // The level the decay approaches. It has an effect only when decay_s is above 0; otherwise the
    // envelope stays at 1 after the attack.
    double sustain = 1.0;
    double harmonicsStart = 0;  // soft cut-off, in harmonics of the fundamental
    double harmonicsEnd = 0;    // 0 = no cut-off
    double harmonicsSweep_s = 0;
    double peak = 1.0;
    int volume = 64;
    std::vector<Oscillator> oscillators;
};

// Zero means nothing given in the first four fields, so a default cell is also what a row left out
// of the score becomes.
struct Cell {
    int period = 0;
    int instrument = 0;
    int effect = 0;
    int parameter = 0;
    int line = 0;  // where the score wrote it
};

using Pattern = std::array<std::array<Cell, kChannels>, kRows>;

// Patterns are keyed by number because the score may define them in any order. patternLines has
// the same keys and serves only error messages. Instrument number n is held at index n - 1.
struct Score {
    std::string title;
    std::array<Instrument, kInstruments> instruments{};
    std::map<int, Pattern> patterns;
    std::map<int, int> patternLines;
    std::vector<int> order;
    int orderLine = 0;
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Accepts a word only if all of it is a finite number. "0.5x" fails because stod stops before the
// x, and "inf" or "nan", which stod can read, fail the finite test. Exceptions from stod become an
// empty result, so the caller can report the line.
std::optional<double> toNumber(const std::string& word) {
    if (word.empty()) return std::nullopt;
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(word, &used);
    } catch (...) {
        return std::nullopt;
    }
    if (used != word.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The bounds keep the value well inside an int, so the narrowing loses nothing. Callers apply
// their own tighter limits.
std::optional<int> toInteger(const std::string& word) {
    const std::optional<long long> value = tool::parseInteger(word, -99999, 999999);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

// Reads "key value..." pairs with a fixed count of values per key.
class Words {
  public:
    Words(std::vector<std::string> words, int line) : words_(std::move(words)), line_(line) {}
    bool done() const { return pos_ >= words_.size(); }
    // Running out of words is an error here, so the parsers can ask for a value without checking
    // done() first. The text passed in names what was missing in the message.
    std::string next(const std::string& what) {
        if (done()) throw ScoreError{line_, "expected " + what};
        return words_[pos_++];
    }
    // Both limits are inclusive. The message repeats the word as the score wrote it, not the
    // converted value.
    double number(const std::string& what, double low, double high) {
        const std::string word = next(what);
        const std::optional<double> value = toNumber(word);
        if (!value) throw ScoreError{line_, "expected " + what + ", found \"" + word + "\""};
        if (*value < low || *value > high) {
            std::ostringstream message;
            message << what << " " << word << " is outside " << low << " to " << high;
            throw ScoreError{line_, message.str()};
        }
        return *value;
    }
    int integer(const std::string& what, int low, int high) {
        const std::string word = next(what);
        const std::optional<int> value = toInteger(word);
        if (!value) throw ScoreError{line_, "expected " + what + " (a whole number), found \"" + word + "\""};
        if (*value < low || *value > high)
            throw ScoreError{line_, what + " " + word + " is outside " + std::to_string(low) + " to " +
                                        std::to_string(high)};
        return *value;
    }
    void expect(const std::string& word) {
        const std::string found = next("\"" + word + "\"");
        if (found != word) throw ScoreError{line_, "expected \"" + word + "\", found \"" + found + "\""};
    }

  private:
    std::vector<std::string> words_;
    int line_ = 0;
    std::size_t pos_ = 0;
};

// Uses up all the words left on the line. After the wave, settings may come in any order, and a
// repeated one replaces the earlier value.
Oscillator parseOscillator(Words& words, int line) {
    Oscillator osc;
    osc.line = line;
    const std::string wave = words.next("a wave (sine, triangle, saw, square, pulse, noise)");
    if (wave == "sine") osc.wave = Wave::Sine;
    else if (wave == "triangle") osc.wave = Wave::Triangle;
    else if (wave == "saw") osc.wave = Wave::Saw;
    else if (wave == "square") osc.wave = Wave::Square;
    else if (wave == "pulse") osc.wave = Wave::Pulse;
    else if (wave == "noise") osc.wave = Wave::Noise;
    else throw ScoreError{line, "unknown wave \"" + wave + "\""};
    while (!words.done()) {
        const std::string key = words.next("an oscillator setting");
        if (key == "level") {
            osc.level = words.number("level", 0, 4);
        } else if (key == "duty") {
            osc.duty = words.number("duty", 0.01, 0.99);
        } else if (key == "ratio") {
            // Without a slash the first substr takes the whole word and the denominator becomes 1,
            // so "2" means 2/1. "3/2" splits into 3 and 2.
            const std::string word = words.next("ratio");
            const std::size_t slash = word.find('/');
            const std::optional<int> num = toInteger(word.substr(0, slash));
            const std::optional<int> den = slash == std::string::npos ? std::optional<int>(1)
                                                                        : toInteger(word.substr(slash + 1));
            if (!num || !den || *num <= 0 || *den <= 0 || *num > 999 || *den > 999)
                throw ScoreError{line, "ratio \"" + word + "\" is not a fraction like 3/2 (1 to 999 each)"};
            osc.ratioNum = *num;
            osc.ratioDen = *den;
        } else if (key == "detune") {
            osc.detuneCycles = words.integer("detune", -16, 16);
        } else if (key == "hz") {
            osc.startFreq_hz = words.number("start frequency", 1, 8000);
            words.expect("->");
            osc.endFreq_hz = words.number("end frequency", 1, 8000);
            words.expect("in");
            osc.sweep_s = words.number("sweep time", 0.0001, 10);
        } else if (key == "decay") {
            osc.decay_s = words.number("decay", 0.0001, 10);
        } else if (key == "lowpass") {
            osc.lowpass_hz = words.number("lowpass", 20, 8000);
        } else if (key == "highpass") {
            osc.highpass_hz = words.number("highpass", 20, 8000);
        } else {
            throw ScoreError{line, "unknown oscillator setting \"" + key + "\""};
        }
    }
    // This has to wait until the whole line is read, since the sweep is a setting that follows the
    // wave. A sweep always has a start of at least 1 Hz, so above 0 means one was given.
    if (osc.wave == Wave::Noise && osc.startFreq_hz > 0)
        throw ScoreError{line, "noise has no frequency"};
    return osc;
}

// Applies one line to the instrument that is open in parseScore. Each key takes its own values,
// and the check at the end rejects leftovers; an osc line returns early because its parser has
// already read to the end.
void parseInstrumentLine(Instrument& inst, const std::string& key, Words& words, int line) {
    if (key == "length") {
        inst.length_s = words.number("length", 0.001, 4);
    } else if (key == "cycle") {
        inst.cycle = words.integer("cycle", 8, 512);
    } else if (key == "loop") {
        inst.loopCycles = words.integer("loop cycles", 1, 400);
    } else if (key == "envelope") {
        while (!words.done()) {
            const std::string part = words.next("attack, decay or sustain");
            if (part == "attack") inst.attack_s = words.number("attack", 0.0005, 4);
            else if (part == "decay") inst.decay_s = words.number("decay", 0.001, 10);
            else if (part == "sustain") inst.sustain = words.number("sustain", 0, 1);
            else throw ScoreError{line, "unknown envelope part \"" + part + "\""};
        }
    } else if (key == "harmonics") {
        inst.harmonicsStart = words.number("harmonics", 1, 64);
        // A single value gives equal ends and a sweep time of 0, which render treats as a constant
        // cut-off. The longer form replaces the end and sets the time.
        inst.harmonicsEnd = inst.harmonicsStart;
        if (!words.done()) {
            words.expect("->");
            inst.harmonicsEnd = words.number("harmonics", 1, 64);
            words.expect("in");
            inst.harmonicsSweep_s = words.number("sweep time", 0.001, 10);
        }
    } else if (key == "osc") {
        inst.oscillators.push_back(parseOscillator(words, line));
        return;
    } else if (key == "peak") {
        inst.peak = words.number("peak", 0.05, 1);
    } else if (key == "volume") {
        inst.volume = words.integer("volume", 0, 64);
    } else {
        throw ScoreError{line, "unknown instrument setting \"" + key + "\""};
    }
    if (!words.done()) throw ScoreError{line, "unexpected \"" + words.next("") + "\" after " + key};
}

// Returns the position in kPeriods, counting twelve semitones an octave from C-1. "A-2" gives (2 -
// 1) * 12 + 9 = 21, and entry 21 is period 254.
std::optional<int> noteIndex(const std::string& note) {
    static const std::array<const char*, 12> names = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                      "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note.size() != 3 || note[2] < '1' || note[2] > '3') return std::nullopt;
    for (int k = 0; k < 12; ++k)
        if (note.compare(0, 2, names[static_cast<std::size_t>(k)]) == 0) return (note[2] - '1') * 12 + k;
    return std::nullopt;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Turns "A-2 04 C30" into period 254, instrument 4, effect 12 and parameter 48. Each column has
// its own placeholder that leaves its field at 0, so a cell may give an effect without a note. The
// channel number is used only in messages.
Cell parseCell(const std::string& text, int channel, int line) {
    const std::vector<std::string> words = split(text);
    const std::string where = "channel " + std::to_string(channel) + ": ";
    if (words.size() != 3)
        throw ScoreError{line, where + "a cell is NOTE INSTRUMENT EFFECT, like \"A-2 04 C30\" or \"--- .. ...\""};
    Cell cell;
    if (words[0] != "---") {
        const std::optional<int> note = noteIndex(words[0]);
        if (!note) throw ScoreError{line, where + "bad note \"" + words[0] + "\" (C-1 to B-3, or ---)"};
        cell.period = kPeriods[static_cast<std::size_t>(*note)];
    }
    if (words[1] != "..") {
        const std::optional<int> inst = words[1].size() == 2 ? toInteger(words[1]) : std::nullopt;
        if (!inst || *inst < 1 || *inst > kInstruments)
            throw ScoreError{line, where + "bad instrument \"" + words[1] + "\" (01 to 31, or ..)"};
        cell.instrument = *inst;
    }
    if (words[2] != "...") {
        const std::string& e = words[2];
        // The length is tested before each character is read, so a short or long word yields -1
        // digits and fails the check below instead of being read past its end.
        const int digits[3] = {e.size() == 3 ? hexDigit(e[0]) : -1, e.size() == 3 ? hexDigit(e[1]) : -1,
                               e.size() == 3 ? hexDigit(e[2]) : -1};
        if (digits[0] < 0 || digits[1] < 0 || digits[2] < 0)
            throw ScoreError{line, where + "bad effect \"" + e + "\" (three hex digits, or ...)"};
        cell.effect = digits[0];
        cell.parameter = digits[1] * 16 + digits[2];
        // Only ProTracker's own effects; 8xx and E8x do nothing there.
        if (cell.effect == 8 || (cell.effect == 0xE && digits[1] == 8))
            throw ScoreError{line, where + "effect " + e + " is not a ProTracker effect"};
        if (cell.effect == 0xC && cell.parameter > 64)
            throw ScoreError{line, where + "volume " + e + " is above 40 (64)"};
        // The break row is written as two decimal digits although the parameter is stored as a hex
        // byte. D63 gives 6 * 10 + 3 = 63 and passes, D64 names row 64 and fails, and D1A fails
        // because A is no decimal digit.
        if (cell.effect == 0xD && (digits[1] * 10 + digits[2] >= kRows || digits[1] > 9 || digits[2] > 9))
            throw ScoreError{line, where + "pattern break " + e + " names no row (decimal 00 to 63)"};
        if (cell.effect == 0xF && cell.parameter == 0)
            throw ScoreError{line, where + "F00 stops the song"};
    }
    cell.line = line;
    return cell;
}

// Reads line by line with a current block: a new title, instrument, pattern or order line closes
// the one before, so at most one of the two pointers below is set. They stay valid while the score
// grows, because the instruments are a fixed array and map entries do not move on insertion.
Score parseScore(const std::vector<std::string>& lines) {
    Score score;
    Instrument* instrument = nullptr;
    Pattern* pattern = nullptr;
    int lastRow = -1;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const int line = static_cast<int>(index) + 1;
        std::string text = lines[index];
        // A comment starts at a '#' that opens a word, so the sharp in G#2 is a note.
        for (std::size_t k = 0; k < text.size(); ++k)
            if (text[k] == '#' && (k == 0 || text[k - 1] == ' ' || text[k - 1] == '\t')) {
                text.erase(k);
                break;
            }
        text = trim(text);
        if (text.empty()) continue;
        std::vector<std::string> words = split(text);
        const std::string key = words[0];

        if (key == "title") {
            score.title = trim(text.substr(5));
            if (score.title.size() > 20) throw ScoreError{line, "the title is longer than 20 characters"};
            instrument = nullptr;
            pattern = nullptr;
        } else if (key == "instrument") {
            if (words.size() < 3) throw ScoreError{line, "expected \"instrument NUMBER NAME\""};
            const std::optional<int> number = toInteger(words[1]);
            if (!number || *number < 1 || *number > kInstruments)
                throw ScoreError{line, "instrument number \"" + words[1] + "\" is outside 1 to 31"};
            Instrument& slot = score.instruments[static_cast<std::size_t>(*number - 1)];
            if (slot.defined)
                throw ScoreError{line, "instrument " + words[1] + " is already defined at line " +
                                           std::to_string(slot.line)};
            slot.defined = true;
            slot.line = line;
            // The search starts at 10, the length of "instrument", and finds the number first.
            // Everything after it is the name, inner spaces and later digits included: "instrument
            // 4 Bass 4" is named "Bass 4".
            slot.name = trim(text.substr(text.find(words[1], 10) + words[1].size()));
            if (slot.name.size() > 22) throw ScoreError{line, "the instrument name is longer than 22 characters"};
            instrument = &slot;
            pattern = nullptr;
        } else if (key == "pattern") {
            if (words.size() != 2) throw ScoreError{line, "expected \"pattern NUMBER\""};
            const std::optional<int> number = toInteger(words[1]);
            if (!number || *number < 0 || *number >= kMaxPatterns)
                throw ScoreError{line, "pattern number \"" + words[1] + "\" is outside 0 to 63"};
            if (score.patterns.count(*number))
                throw ScoreError{line, "pattern " + words[1] + " is already defined at line " +
                                           std::to_string(score.patternLines[*number])};
            pattern = &score.patterns[*number];
            *pattern = Pattern{};
            score.patternLines[*number] = line;
            // Starting below 0 lets row 0 be the first row of the new pattern.
            lastRow = -1;
            instrument = nullptr;
        } else if (key == "order") {
            // Several order lines join into one list; errors found later about the list point to
            // the first of them. The length check therefore looks at the total, not at this line
            // alone.
            if (score.orderLine == 0) score.orderLine = line;
            for (std::size_t k = 1; k < words.size(); ++k) {
                const std::optional<int> number = toInteger(words[k]);
                if (!number || *number < 0 || *number >= kMaxPatterns)
                    throw ScoreError{line, "order entry \"" + words[k] + "\" is not a pattern number 0 to 63"};
                score.order.push_back(*number);
            }
            if (score.order.size() > 128) throw ScoreError{line, "the order list is longer than 128 entries"};
            instrument = nullptr;
            pattern = nullptr;
        } else if (pattern != nullptr && text.find('|') != std::string::npos) {
            // Cutting at each bar gives the row number and then one piece for each channel. The
            // text after the last bar is added separately, so a row with four bars has five parts.
            std::vector<std::string> parts;
            std::size_t start = 0;
            for (std::size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
                parts.push_back(text.substr(start, bar - start));
            parts.push_back(text.substr(start));
            if (parts.size() != kChannels + 1)
                throw ScoreError{line, "a row is ROW | cell | cell | cell | cell (4 channels)"};
            const std::optional<int> row = toInteger(trim(parts[0]));
            if (!row || *row < 0 || *row >= kRows)
                throw ScoreError{line, "row \"" + trim(parts[0]) + "\" is outside 0 to 63"};
            // Rows must rise, which also catches duplicates. Skipped numbers are allowed and stay
            // empty cells.
            if (*row <= lastRow)
                throw ScoreError{line, "row " + std::to_string(*row) + " comes after row " +
                                           std::to_string(lastRow)};
            lastRow = *row;
            for (int channel = 0; channel < kChannels; ++channel)
                (*pattern)[static_cast<std::size_t>(*row)][static_cast<std::size_t>(channel)] =
                    parseCell(parts[static_cast<std::size_t>(channel) + 1], channel, line);
        } else if (instrument != nullptr) {
            Words rest(std::vector<std::string>(words.begin() + 1, words.end()), line);
            parseInstrumentLine(*instrument, key, rest, line);
        } else {
            throw ScoreError{line, "unexpected \"" + key + "\" (expected title, instrument, pattern or order)"};
        }
    }

    // The checks from here on need the whole score, since an order list may come before its
    // patterns and a cell before its instrument. An absent order list has no line of its own, so
    // the last line is named.
    const int lastLine = static_cast<int>(lines.size());
    if (score.order.empty()) throw ScoreError{lastLine, "the score has no order list"};
    int highest = 0;
    for (int entry : score.order) highest = std::max(highest, entry);
    // The module stores patterns 0 up to the highest one ordered, without gaps. An order list of 0
    // and 2 therefore needs pattern 1 as well, though it is not played from the list.
    for (int number = 0; number <= highest; ++number)
        if (!score.patterns.count(number))
            throw ScoreError{score.orderLine, "pattern " + std::to_string(number) + " is not defined"};
    for (const auto& entry : score.patterns)
        if (entry.first > highest)
            throw ScoreError{score.patternLines[entry.first], "pattern " + std::to_string(entry.first) +
                                                                  " is beyond the highest pattern in the order list"};
    // Cells are checked in all patterns; each kept its own line number so the message can point to
    // the exact row.
    for (const auto& entry : score.patterns)
        for (const auto& row : entry.second)
            for (const Cell& cell : row)
                if (cell.instrument != 0 && !score.instruments[static_cast<std::size_t>(cell.instrument - 1)].defined)
                    throw ScoreError{cell.line, "instrument " + std::to_string(cell.instrument) + " is not defined"};
    for (const Instrument& inst : score.instruments) {
        if (!inst.defined) continue;
        if (inst.oscillators.empty()) throw ScoreError{inst.line, "instrument " + inst.name + " has no osc"};
        if (inst.length_s <= 0) throw ScoreError{inst.line, "instrument " + inst.name + " has no length"};
        for (const Oscillator& osc : inst.oscillators) {
            const bool swept = osc.startFreq_hz > 0;
            // Passing this check guarantees a non-zero cycle wherever render divides by it. With
            // the loop rule below, it also means that a looped instrument has a cycle.
            if (osc.wave != Wave::Noise && !swept && inst.cycle == 0)
                throw ScoreError{osc.line, "a tuned oscillator needs the instrument's cycle (or hz A -> B in T)"};
            if (inst.loopCycles > 0) {
                // The loop repeats exactly only if every oscillator fits it
                // a whole number of times.
                if (osc.wave == Wave::Noise || swept || osc.decay_s > 0)
                    throw ScoreError{osc.line, "a looped instrument takes only tuned oscillators without decay"};
                // Ratio 3/2 over 4 loop cycles makes 6 whole turns and passes. Over 5 cycles it
                // would make 7.5 and the wave would break where the loop restarts.
                if ((inst.loopCycles * osc.ratioNum) % osc.ratioDen != 0)
                    throw ScoreError{osc.line, "ratio " + std::to_string(osc.ratioNum) + "/" +
                                                   std::to_string(osc.ratioDen) + " does not fit " +
                                                   std::to_string(inst.loopCycles) + " loop cycles evenly"};
                // For example, 4 loop cycles at ratio 1/2 with detune -2 leave 0 turns. Render
                // divides by this number, so it has to stay positive.
                if (inst.loopCycles * osc.ratioNum / osc.ratioDen + osc.detuneCycles <= 0)
                    throw ScoreError{osc.line, "detune leaves no cycles in the loop"};
            } else if (osc.detuneCycles != 0) {
                throw ScoreError{osc.line, "detune needs a loop"};
            }
        }
    }
    return score;
}

// Band-limited waves by their harmonics, so nothing aliases and the
// loop is exactly periodic. `cutoff` softens harmonics above it (0 = none).
double harmonicWave(Wave wave, double duty, double phase, double maxHarmonic, double cutoff) {
    // Adds one sine for each harmonic up to maxHarmonic, which callers set to half the render rate
    // over the oscillator's frequency. One turn in 64 samples gives 32 harmonics. Phase is in
    // turns, 0 to 1, not radians.
    double sum = 0;
    for (int h = 1; h <= static_cast<int>(maxHarmonic); ++h) {
        double amplitude = 0;
        double offset = 0;
        switch (wave) {
            case Wave::Sine: amplitude = h == 1 ? 1.0 : 0.0; break;
            case Wave::Saw: amplitude = 2.0 / (kPi * h); break;
            case Wave::Square: amplitude = h % 2 ? 4.0 / (kPi * h) : 0.0; break;
            case Wave::Triangle:
                // Only odd harmonics sound, falling with the square of h and changing sign each
                // time: plus for 1, minus for 3, plus for 5. Without the alternating sign the
                // peaks would not form a triangle.
                amplitude = h % 2 ? 8.0 / (kPi * kPi * h * h) * ((h / 2) % 2 ? -1.0 : 1.0) : 0.0;
                break;
            case Wave::Pulse:
                amplitude = 4.0 / (kPi * h) * std::sin(kPi * h * duty);
                offset = kPi / 2 - kPi * h * duty;  // cos(2 pi h x - pi h d)
                break;
            case Wave::Noise: break;
        }
        if (amplitude == 0) continue;
        if (cutoff > 0) {
            const double x = h / cutoff;
            // A harmonic at the cut-off is halved and one at twice the cut-off falls to 1/17, so
            // harmonics fade out instead of vanishing one by one when the cut-off moves.
            amplitude /= 1.0 + x * x * x * x;
        }
        sum += amplitude * std::sin(2 * kPi * h * phase + offset);
    }
    return sum;
}

// A two-pole filter (RBJ biquad) for the noise of drums.
struct Biquad {
    // The defaults pass the input through unchanged. The second row is the memory of the last two
    // inputs and outputs, so each sound needs its own filter, starting from silence.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    static Biquad make(double freq_hz, bool high) {
        Biquad f;
        // The angle a sample at the cut-off frequency. The parser's limit of 8000 Hz stays below
        // half the render rate, about 8287 Hz, which this formula requires.
        const double w = 2 * kPi * freq_hz / kRenderRate_hz;
        const double alpha = std::sin(w) / (2 * 0.707);
        const double c = std::cos(w);
        const double a0 = 1 + alpha;
        f.b0 = (high ? (1 + c) / 2 : (1 - c) / 2) / a0;
        f.b1 = (high ? -(1 + c) : (1 - c)) / a0;
        f.b2 = f.b0;
        f.a1 = -2 * c / a0;
        f.a2 = (1 - alpha) / a0;
        return f;
    }
    double step(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older values must move first; assigning x1 or y1 before x2 or y2 would lose the
        // sample in between.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

struct Rendered {
    std::vector<std::int8_t> data;
    std::size_t loopStart = 0;   // in bytes
    std::size_t loopLength = 0;  // in bytes, 0 = one-shot
};

// Works in three steps: mixes all oscillators in floating point, finds the peak, then scales and
// rounds to bytes. The caller's noise state is advanced by each noise sample, so two noise
// oscillators get different stretches of the sequence, and changing one instrument's noise length
// changes the noise of later ones.
Rendered render(const Instrument& inst, std::uint32_t& noiseState) {
    std::size_t head = static_cast<std::size_t>(std::lround(inst.length_s * kRenderRate_hz));
    head += head % 2;  // loop start is counted in words
    const std::size_t loop = inst.loopCycles > 0 ? static_cast<std::size_t>(inst.cycle) * inst.loopCycles : 0;
    const std::size_t total = head + loop;
    std::vector<double> mix(total, 0.0);

    // Rises in a straight line from 0 to 1, then falls exponentially towards sustain. With sustain
    // 0.5, one decay time after the attack the level is 0.5 + 0.5 * 0.368, about 0.68. The attack
    // is never 0 in a parsed score, so the division holds.
    const auto envelopeAt = [&](double t) {
        if (t < inst.attack_s) return t / inst.attack_s;
        if (inst.decay_s <= 0) return 1.0;
        return inst.sustain + (1.0 - inst.sustain) * std::exp(-(t - inst.attack_s) / inst.decay_s);
    };
    const auto cutoffAt = [&](double t) {
        if (inst.harmonicsStart <= 0) return 0.0;
        if (inst.harmonicsSweep_s <= 0) return inst.harmonicsEnd;
        return inst.harmonicsEnd + (inst.harmonicsStart - inst.harmonicsEnd) * std::exp(-t / inst.harmonicsSweep_s);
    };

    for (const Oscillator& osc : inst.oscillators) {
        // Built anew for each oscillator so that no filter memory carries over. When both are set,
        // the noise passes through the lowpass first and then the highpass.
        std::vector<Biquad> filters;
        if (osc.lowpass_hz > 0) filters.push_back(Biquad::make(osc.lowpass_hz, false));
        if (osc.highpass_hz > 0) filters.push_back(Biquad::make(osc.highpass_hz, true));
        double sweepPhase = 0;
        for (std::size_t i = 0; i < total; ++i) {
            // The loop holds the values the envelope and the cut-off had where it starts.
            const double t = static_cast<double>(std::min(i, head)) / kRenderRate_hz;
            double value = 0;
            if (osc.wave == Wave::Noise) {
                noiseState = noiseState * 1664525u + 1013904223u;  // wraps, as intended
                // Takes the upper 24 bits, since the low bits of such a generator repeat after
                // short periods. Dividing by 2^23 and subtracting 1 maps them to -1 up to just
                // under 1.
                value = static_cast<double>(noiseState >> 8) / static_cast<double>(1u << 23) - 1.0;
                for (Biquad& f : filters) value = f.step(value);
            } else {
                double cyclesPerSample = 0;
                if (osc.startFreq_hz > 0) {
                    // Glides exponentially towards the end frequency. From 200 to 50 Hz in 0.05 s,
                    // the value at 0.05 s is 50 + 150 * 0.368, about 105 Hz.
                    const double freq = osc.endFreq_hz + (osc.startFreq_hz - osc.endFreq_hz) *
                                                             std::exp(-static_cast<double>(i) / kRenderRate_hz / osc.sweep_s);
                    cyclesPerSample = freq / kRenderRate_hz;
                    value = harmonicWave(osc.wave, osc.duty, sweepPhase, 0.5 / cyclesPerSample, 0);
                    // The phase is summed sample by sample because the frequency keeps changing;
                    // multiplying the index by the current frequency would make the wave jump.
                    // Whole turns are dropped to keep it between 0 and 1.
                    sweepPhase += cyclesPerSample;
                    sweepPhase -= std::floor(sweepPhase);
                } else if (inst.loopCycles > 0) {
                    // Exact phase from the sample index, so the loop end meets its start.
                    const long cycles = inst.loopCycles;
                    // The loop's length in samples; the phase depends only on the index modulo
                    // this.
                    const long period = inst.cycle * cycles;
                    const long turns = cycles * osc.ratioNum / osc.ratioDen + osc.detuneCycles;
                    // Integer arithmetic keeps the phase free of accumulated rounding. With cycle
                    // 64, 4 loop cycles and ratio 3/2, the period is 256 and there are 6 turns.
                    // Sample 100 gives 600 mod 256 = 88, a phase of 88/256, and sample 356 gives
                    // exactly the same.
                    const long step = static_cast<long>(i % static_cast<std::size_t>(period)) * turns % period;
                    const double phase = static_cast<double>(step) / static_cast<double>(period);
                    const double perSample = static_cast<double>(turns) / static_cast<double>(period);
                    // The cut-off counts harmonics of the fundamental, while harmonicWave counts
                    // those of this oscillator, so it is divided by the real frequency ratio,
                    // detune included. A cut-off of 12 at ratio 3/2 becomes 8.
                    value = harmonicWave(osc.wave, osc.duty, phase, 0.5 / perSample,
                                         cutoffAt(t) * static_cast<double>(cycles) / static_cast<double>(turns));
                } else {
                    // A one-shot has no seam to match, so floating-point phase is enough here.
                    const double ratio = static_cast<double>(osc.ratioNum) / static_cast<double>(osc.ratioDen);
                    const double perSample = ratio / inst.cycle;
                    const double turns = static_cast<double>(i) * perSample;
                    value = harmonicWave(osc.wave, osc.duty, turns - std::floor(turns), 0.5 / perSample,
                                         cutoffAt(t) / ratio);
                }
            }
            // This decay runs on the sample index and multiplies with the instrument's envelope.
            // It would keep falling through a loop, which is one reason the parser refuses it
            // there.
            if (osc.decay_s > 0) value *= std::exp(-static_cast<double>(i) / kRenderRate_hz / osc.decay_s);
            mix[i] += osc.level * value * envelopeAt(t);
        }
    }

    double peak = 0;
    for (double v : mix) peak = std::max(peak, std::abs(v));
    // Scaling to the loudest sample makes oscillator levels relative: two at level 1 sound the
    // same as two at level 2. A peak setting of 1 reaches 127. A silent mix gets scale 0, which
    // avoids dividing by zero.
    const double scale = peak > 0 ? inst.peak * 127.0 / peak : 0.0;
    Rendered out;
    out.data.resize(total);
    for (std::size_t i = 0; i < total; ++i)
        out.data[i] = static_cast<std::int8_t>(std::clamp(std::lround(mix[i] * scale), -127L, 127L));
    if (loop == 0) {
        // ProTracker idles on the first word after a one-shot ends.
        out.data[0] = 0;
        if (total > 1) out.data[1] = 0;
    } else {
        // The loop lies directly after the head, with nothing behind it, so playback runs through
        // the attack once and then repeats the tail.
        out.loopStart = head;
        out.loopLength = loop;
    }
    return out;
}

// Writes the high byte first, as the format demands: 300 becomes 01 2C. Anything above 16 bits
// would be cut off, which the sample size limit in buildModule prevents.
void putWord(std::vector<unsigned char>& out, std::size_t value) {
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    out.push_back(static_cast<unsigned char>(value & 0xFF));
}

// Appends strictly in file order, without seeking back. Samples are rendered while their headers
// are written, because a header needs the length and loop, and are held until the patterns are
// out.
std::vector<unsigned char> buildModule(const Score& score) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < 20; ++i) out.push_back(i < score.title.size() ? score.title[i] : 0);

    // A fixed seed makes the same score give the same noise on each run.
    std::uint32_t noiseState = 0x1996u;
    std::vector<Rendered> samples;
    for (const Instrument& inst : score.instruments) {
        Rendered sample = inst.defined ? render(inst, noiseState) : Rendered{};
        if (sample.data.size() % 2) sample.data.push_back(0);
        if (sample.data.size() > kMaxSampleBytes)
            throw ScoreError{inst.line, "instrument " + inst.name + " is longer than 65535 words"};
        for (std::size_t i = 0; i < 22; ++i) out.push_back(i < inst.name.size() ? inst.name[i] : 0);
        putWord(out, sample.data.size() / 2);
        out.push_back(0);  // finetune
        out.push_back(static_cast<unsigned char>(inst.defined ? inst.volume : 0));
        putWord(out, sample.loopStart / 2);
        // The format marks a sample without a loop by a loop length of one word, not zero; unused
        // slots get the same.
        putWord(out, sample.loopLength > 0 ? sample.loopLength / 2 : 1);
        samples.push_back(std::move(sample));
    }

    out.push_back(static_cast<unsigned char>(score.order.size()));
    out.push_back(0);  // restart byte, not used by the player
    int highest = 0;
    // The table has a fixed size, so unused places are filled with 0. They cannot raise the
    // highest pattern number, which decides how many patterns follow.
    for (std::size_t i = 0; i < 128; ++i) {
        const int entry = i < score.order.size() ? score.order[i] : 0;
        highest = std::max(highest, entry);
        out.push_back(static_cast<unsigned char>(entry));
    }
    for (char c : std::string("M.K.")) out.push_back(static_cast<unsigned char>(c));

    // The parser has made sure that each number in this range exists; at() would throw otherwise.
    // Map order plays no part, as the numbers are counted up here.
    for (int number = 0; number <= highest; ++number)
        for (const auto& row : score.patterns.at(number))
            for (const Cell& cell : row) {
                // The instrument number is split over two bytes. Instrument 20 (14h) with period
                // 254 (0FEh) and effect C30 gives 10 FE 4C 30. The largest period, 856, is 358h,
                // so its top digit fits beside the instrument's high nibble.
                out.push_back(static_cast<unsigned char>((cell.instrument & 0xF0) | (cell.period >> 8)));
                out.push_back(static_cast<unsigned char>(cell.period & 0xFF));
                out.push_back(static_cast<unsigned char>(((cell.instrument & 0x0F) << 4) | cell.effect));
                out.push_back(static_cast<unsigned char>(cell.parameter));
            }
    // Sample data has no offsets in the file: a reader finds each sample by adding up the header
    // lengths, so this order must match the headers.
    for (const Rendered& sample : samples)
        for (std::int8_t value : sample.data) out.push_back(static_cast<unsigned char>(value));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    tool::start(argc, 2, "modgen SCORE.txt OUT.mod");
    const std::vector<std::string> lines = tool::readLines(argv[1]);
    // Declared outside the try block so the finished module is still there for the write, which
    // comes after both stages have succeeded.
    std::vector<unsigned char> module;
    try {
        module = buildModule(parseScore(lines));
    } catch (const ScoreError& error) {
        tool::failAt(argv[1], error.line, error.reason);
    }
    tool::writeFile(argv[2], module);
    return 0;
}
