#include "host/desktop/terminal.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "platform/devices.h"

namespace host {

namespace {
termios savedMode{}, rawMode{};
// Set and read by signal handlers, which may run on any of the process's
// threads (SDL's among them): lock-free atomics, not just sig_atomic_t.
std::atomic<int> raw{0};
std::atomic<int> onAlternateScreen{0};
std::atomic<int> suspendRequested{0}, continued{0};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr char enterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr char leaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// From a signal the main thread may be half way through a sequence: CAN
// abandons it, so the terminal reads the leave sequence whole.
constexpr char abandonAndLeave[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";

// False when the terminal took less than all (closed, or an error).
// Async-signal-safe.
bool writeAll(const char* data, size_t n) {
    while (n > 0) {
        ssize_t put = ::write(STDOUT_FILENO, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        n -= size_t(put);
    }
    return true;
}

void crashHandler(int signal) {
    terminalRestore();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// By hand rather than through printf: a frame of the objects turning sends thousands.
void appendDecimal(std::string& out, unsigned v) {
    char digits[10];
    int n = 0;
    do digits[n++] = char('0' + v % 10);
    while ((v /= 10) != 0);
    while (n > 0) out += digits[--n];
}

void onSuspendSignal(int) {
    const int savedErrno = errno;
    suspendRequested = 1;
    errno = savedErrno;
}
void onContinueSignal(int) {
    const int savedErrno = errno;
    continued = 1;
    errno = savedErrno;
}

void installHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}
} // namespace

void terminalEnterRaw() {
    if (!isatty(STDIN_FILENO)) return;
    if (raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &rawMode);
        return;
    }
    if (tcgetattr(STDIN_FILENO, &savedMode) != 0) return;
    rawMode = savedMode;
    // Keys come one by one and unechoed; Ctrl-C still raises SIGINT.
    rawMode.c_lflag &= tcflag_t(~(ICANON | ECHO | IEXTEN));
    rawMode.c_iflag &= tcflag_t(~(IXON | ICRNL | INLCR | ISTRIP));
    rawMode.c_cc[VMIN] = 0;
    rawMode.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &rawMode) == 0) raw = 1;
}

void terminalRestore() {
    int savedErrno = errno;  // called from signal handlers
    if (onAlternateScreen) {
        writeAll(abandonAndLeave, sizeof abandonAndLeave - 1);
        onAlternateScreen = 0;
    }
    if (raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
        raw = 0;
    }
    errno = savedErrno;
}

bool terminalIsRaw() { return raw; }

void terminalInstallCrashRestore() {
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(s, crashHandler);
}

void terminalInstallSuspend() {
    installHandler(SIGTSTP, onSuspendSignal);
    installHandler(SIGCONT, onContinueSignal);
}

bool terminalTakeSuspend() { return suspendRequested.exchange(0) != 0; }

void terminalSuspend() {
    terminalRestore();
    // Stopped the way Ctrl-Z stops any program, so the shell sees a stopped job.
    installHandler(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
    ::raise(SIGTSTP);
    installHandler(SIGTSTP, onSuspendSignal);
    continued = 1;  // also when nothing stopped us (an orphaned process group)
}

bool terminalTakeContinued() { return continued.exchange(0) != 0; }

bool terminalCanDraw(const char* term) {
    if (!term || !*term) return false;
    return std::strcmp(term, "dumb") != 0;
}

TerminalColours terminalColoursFor(const char* colorterm) {
    if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return TerminalColours::direct;
    return TerminalColours::palette256;
}

namespace {
constexpr uint8_t cubeLevels[6] = {0, 95, 135, 175, 215, 255};

// Colours are compared in OKLab, where equal distances look about equally
// different: in plain RGB the grey ramp's fine steps win over the cube's
// coarse dark levels, and dark reds and browns turn grey.
struct Lab {
    float L = 0, a = 0, b = 0;
};
struct Linear {
    float r = 0, g = 0, b = 0;
};

float linearLevel(uint8_t v) {
    static const auto table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            double c = i / 255.0;
            t[size_t(i)] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table[v];
}

Linear linearOf(uint32_t rgb) {
    return {linearLevel(uint8_t(rgb >> 16)), linearLevel(uint8_t(rgb >> 8)), linearLevel(uint8_t(rgb))};
}

Lab labOf(const Linear& c) {
    float l = std::cbrt(0.4122214708f * c.r + 0.5363325363f * c.g + 0.0514459929f * c.b);
    float m = std::cbrt(0.2119034982f * c.r + 0.6806995451f * c.g + 0.1073969566f * c.b);
    float s = std::cbrt(0.0883024619f * c.r + 0.2817188376f * c.g + 0.6299787005f * c.b);
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

float distance2(const Lab& x, const Lab& y) {
    float dL = x.L - y.L, da = x.a - y.a, db = x.b - y.b;
    return dL * dL + da * da + db * db;
}

// The 240 entries a program may choose (16 to 255), in both spaces.
struct Entries {
    Linear linear[240];
    Lab lab[240];
};
const Entries& entries() {
    static const Entries e = [] {
        Entries t;
        for (int i = 0; i < 240; ++i) {
            t.linear[i] = linearOf(xterm256Colour(uint8_t(16 + i)));
            t.lab[i] = labOf(t.linear[i]);
        }
        return t;
    }();
    return e;
}

// Below this distance one entry is as good as any mix (about the smallest
// difference one sees between neighbouring patches).
constexpr float closeEnough = 0.02f;
// A mix shows as grain, the more the further apart its entries are, and
// sparse bright dots over a dark colour show as a lattice however few they
// are: the pair's own distance costs this much of it, whatever the share.
constexpr float grainCost = 0.05f;
// The pair comes from the entries nearest the colour.
constexpr int mixCandidates = 16;

// 8 x 8 ordered-dither thresholds, 0 to 63.
constexpr uint8_t bayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
constexpr int mixLevels = 64;
} // namespace

uint8_t xterm256Index(uint8_t r, uint8_t g, uint8_t b) {
    const Entries& e = entries();
    Lab want = labOf(linearOf(uint32_t(r) << 16 | uint32_t(g) << 8 | b));
    int best = 0;
    float bestDistance = distance2(want, e.lab[0]);
    for (int i = 1; i < 240; ++i) {
        float d = distance2(want, e.lab[i]);
        if (d < bestDistance) bestDistance = d, best = i;
    }
    return uint8_t(16 + best);
}

Xterm256Mix xterm256Mix(uint8_t r, uint8_t g, uint8_t b) {
    const Entries& e = entries();
    Linear wantLinear = linearOf(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    Lab want = labOf(wantLinear);
    // The nearest few entries, nearest first.
    int nearest[mixCandidates];
    float nearestDistance[mixCandidates];
    int found = 0;
    for (int i = 0; i < 240; ++i) {
        float d = distance2(want, e.lab[i]);
        if (found == mixCandidates && d >= nearestDistance[found - 1]) continue;
        int k = found < mixCandidates ? found++ : found - 1;
        while (k > 0 && nearestDistance[k - 1] > d) {
            nearest[k] = nearest[k - 1];
            nearestDistance[k] = nearestDistance[k - 1];
            --k;
        }
        nearest[k] = i;
        nearestDistance[k] = d;
    }
    Xterm256Mix mix{uint8_t(16 + nearest[0]), uint8_t(16 + nearest[0]), 0};
    if (nearestDistance[0] < closeEnough * closeEnough) return mix;
    // A pair and a share of the second, mixed as light mixes (linearly), that
    // lands nearest: the share from the projection onto the pair's line,
    // and its neighbours, since the eye's distance is not linear light's.
    float best = nearestDistance[0];
    for (int i = 0; i < found; ++i)
        for (int j = i + 1; j < found; ++j) {
            const Linear &p = e.linear[nearest[i]], &q = e.linear[nearest[j]];
            float dr = q.r - p.r, dg = q.g - p.g, db = q.b - p.b;
            float length2 = dr * dr + dg * dg + db * db;
            if (length2 <= 0) continue;
            float share = ((wantLinear.r - p.r) * dr + (wantLinear.g - p.g) * dg + (wantLinear.b - p.b) * db) / length2;
            int level = std::clamp(int(std::lround(share * mixLevels)), 1, mixLevels - 1);
            float grain = grainCost * distance2(e.lab[nearest[i]], e.lab[nearest[j]]);
            for (int l = level - 1; l <= level + 1; ++l) {
                if (l < 1 || l >= mixLevels) continue;
                float t = float(l) / mixLevels;
                Lab shown = labOf({p.r + t * dr, p.g + t * dg, p.b + t * db});
                float d = distance2(want, shown) + grain;
                if (d < best) {
                    best = d;
                    mix = {uint8_t(16 + nearest[i]), uint8_t(16 + nearest[j]), uint8_t(l)};
                }
            }
        }
    return mix;
}

uint8_t xterm256At(const Xterm256Mix& mix, int x, int y) {
    return bayer8[y & 7][x & 7] < mix.level ? mix.second : mix.first;
}

uint32_t xterm256Colour(uint8_t index) {
    if (index >= 232) {
        uint32_t v = 8u + 10u * (index - 232u);
        return v << 16 | v << 8 | v;
    }
    if (index < 16) return 0;  // the sixteen system colours follow the terminal's theme: never chosen
    int i = index - 16;
    return uint32_t(cubeLevels[i / 36]) << 16 | uint32_t(cubeLevels[i / 6 % 6]) << 8 | cubeLevels[i % 6];
}

std::string terminalReadAvailable() {
    std::string bytes;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        char buffer[256];
        ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) break;
        bytes.append(buffer, size_t(got));
    }
    return bytes;
}

CellSize terminalSize() {
    winsize w{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) return {w.ws_col, w.ws_row};
    return {};
}

void TerminalScreen::enter() {
    if (active_) return;
    // Recorded first: a signal from here on leaves the alternate screen.
    onAlternateScreen = 1;
    active_ = true;
    write(enterSequence, sizeof enterSequence - 1);
    forget();
}

void TerminalScreen::leave() {
    if (!active_) return;
    writeAll(leaveSequence, sizeof leaveSequence - 1);
    onAlternateScreen = 0;
    active_ = false;
}

void TerminalScreen::resume() {
    if (!active_) return;
    onAlternateScreen = 1;
    write(enterSequence, sizeof enterSequence - 1);
    forget();
}

void TerminalScreen::forget() {
    shownTop_.clear();
    shownBottom_.clear();
    shownText_.clear();
    shownScreen_.clear();
    shownColumns_ = shownRows_ = 0;
    lost_ = false;
}

void TerminalScreen::write(const char* data, size_t n) {
    // What did not reach the screen is not on it: the next frame redraws.
    if (!writeAll(data, n)) lost_ = true;
}

void TerminalScreen::flush(std::string& out) {
    write(out.data(), out.size());
    out.clear();
}

const Xterm256Mix& TerminalScreen::mixFor(uint8_t r6, uint8_t g6, uint8_t b6) {
    // Worked out once for each of the DAC's 262,144 colours that is shown;
    // entry 0 is never chosen, so it marks one not worked out yet.
    if (mixes_.empty()) mixes_.assign(size_t(1) << 18, Xterm256Mix{0, 0, 0});
    Xterm256Mix& mix = mixes_[size_t(r6 & 63) << 12 | size_t(g6 & 63) << 6 | (b6 & 63)];
    if (mix.first == 0) mix = xterm256Mix(pc::dacLevelTo8(r6 & 63), pc::dacLevelTo8(g6 & 63), pc::dacLevelTo8(b6 & 63));
    return mix;
}

void TerminalScreen::appendColour(std::string& out, bool background, uint32_t colour) const {
    auto number = [&out](unsigned v) { appendDecimal(out, v); };
    out += background ? "\x1b[48;" : "\x1b[38;";
    if (colours_ == TerminalColours::direct) {
        out += "2;";
        number(colour >> 16 & 0xFF);
        out += ';';
        number(colour >> 8 & 0xFF);
        out += ';';
        number(colour & 0xFF);
    } else {
        out += "5;";
        number(colour & paletteEntry ? colour & 0xFF
                                      : xterm256Index(uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)));
    }
    out += 'm';
}

namespace {

// A BIOS text colour, widened as the DAC shows it.
uint32_t textColour(int colour) {
    const uint8_t* c = pc::textColours[colour];
    return uint32_t(pc::dacLevelTo8(c[0])) << 16 | uint32_t(pc::dacLevelTo8(c[1])) << 8 | pc::dacLevelTo8(c[2]);
}

void moveTo(std::string& out, int row, int column) {
    out += "\x1b[";
    appendDecimal(out, unsigned(row + 1));
    out += ';';
    appendDecimal(out, unsigned(column + 1));
    out += 'H';
}
} // namespace

void TerminalScreen::drawText(const uint8_t* text, int cursorRow, int cursorColumn, bool cursorVisible) {
    if (!active_) enter();
    if (lost_) forget();
    if (!textMode_) {
        shownText_.clear();
        textMode_ = true;
        write("\x1b[0m\x1b[2J", 8);
    }
    CellSize size = terminalSize();
    int offsetRow = size.rows > 25 ? (size.rows - 25) / 2 : 0, offsetColumn = size.columns > 80 ? (size.columns - 80) / 2 : 0;
    if (size.columns != shownColumns_ || size.rows != shownRows_) {
        shownText_.clear();
        shownColumns_ = size.columns;
        shownRows_ = size.rows;
        write("\x1b[0m\x1b[2J", 8);
    }
    if (shownText_.size() != 2000) shownText_.assign(2000, 0xFFFF);
    std::string out = "\x1b[?25l";
    int lastAttribute = -1;
    for (int row = 0; row < 25 && row < size.rows; ++row) {
        int next = -1;
        for (int col = 0; col < 80 && col < size.columns; ++col) {
            int cell = row * 80 + col;
            uint16_t value = uint16_t(text[cell * 2] | text[cell * 2 + 1] << 8);
            if (shownText_[cell] == value) continue;
            shownText_[cell] = value;
            if (next != col) moveTo(out, row + offsetRow, col + offsetColumn);
            uint8_t attribute = text[cell * 2 + 1];
            if (attribute != lastAttribute) {
                appendColour(out, false, textColour(attribute & 15));
                appendColour(out, true, textColour((attribute >> 4) & 7));
                lastAttribute = attribute;
            }
            out += cp437ToUtf8(text[cell * 2]);
            next = col + 1;
        }
    }
    out += "\x1b[0m";
    if (cursorVisible && cursorRow < 25 && cursorColumn < 80) {
        moveTo(out, cursorRow + offsetRow, cursorColumn + offsetColumn);
        out += "\x1b[?25h";
    }
    flush(out);
}

void TerminalScreen::drawGraphics(const uint8_t* pixels, const uint8_t* palette) {
    if (!active_) enter();
    if (lost_) forget();
    if (textMode_) {
        textMode_ = false;
        shownTop_.clear();
        write("\x1b[0m\x1b[2J", 8);
    }
    CellSize size = terminalSize();
    // Half blocks are square pixels; keep the screen's 4:3.
    int width = size.columns, height = width * 3 / 4;
    if (height > size.rows * 2) {
        height = size.rows * 2;
        width = height * 4 / 3;
    }
    height &= ~1;
    if (width < 1 || height < 2) return;
    if (width != shownColumns_ || height != shownRows_ * 2 || shownTop_.size() != size_t(width * height / 2)) {
        shownColumns_ = width;
        shownRows_ = height / 2;
        shownTop_.assign(size_t(width * height / 2), 0xFFFFFFFF);
        shownBottom_.assign(size_t(width * height / 2), 0xFFFFFFFF);
        write("\x1b[0m\x1b[2J", 8);
    }
    // An unchanged screen at an unchanged size has nothing to send: not sampled again.
    bool sameScreen = shownScreen_.size() == 64000 + 768 && std::memcmp(shownScreen_.data(), pixels, 64000) == 0 &&
                      std::memcmp(shownScreen_.data() + 64000, palette, 768) == 0;
    bool known = shownTop_.size() == size_t(width * height / 2) && shownTop_[0] != 0xFFFFFFFF;
    if (sameScreen && known) return;
    // Rows of the screen that changed: with the palette the same, cells
    // drawn only from unchanged rows are not sampled again (the upper half
    // stands still between pages while the objects turn below).
    bool rowChanged[200];
    bool samePalette = known && shownScreen_.size() == 64000 + 768 &&
                       std::memcmp(shownScreen_.data() + 64000, palette, 768) == 0;
    for (int y = 0; y < 200; ++y)
        rowChanged[y] = !samePalette || std::memcmp(shownScreen_.data() + y * 320, pixels + y * 320, 320) != 0;
    const uint8_t* before = shownScreen_.data();
    int offsetColumn = (size.columns - width) / 2, offsetRow = (size.rows - height / 2) / 2;
    // The average colour of the source pixels under one target pixel.
    auto sample = [&](int tx, int ty) {
        int x0 = tx * 320 / width, x1 = std::max(x0 + 1, (tx + 1) * 320 / width);
        int y0 = ty * 200 / height, y1 = std::max(y0 + 1, (ty + 1) * 200 / height);
        uint32_t r = 0, g = 0, b = 0, n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* c = palette + pixels[y * 320 + x] * 3;
                r += c[0];
                g += c[1];
                b += c[2];
                ++n;
            }
        uint8_t r6 = uint8_t(r / n), g6 = uint8_t(g / n), b6 = uint8_t(b / n);
        if (colours_ == TerminalColours::palette256) {
            // As the palette shows it, by the pixel's place in the dither:
            // a cell whose entries did not change is not sent again.
            return paletteEntry | xterm256At(mixFor(r6, g6, b6), tx, ty);
        }
        return uint32_t(pc::dacLevelTo8(r6)) << 16 | uint32_t(pc::dacLevelTo8(g6)) << 8 | pc::dacLevelTo8(b6);
    };
    std::string out;
    uint32_t lastFg = 0xFFFFFFFF, lastBg = 0xFFFFFFFF;
    for (int row = 0; row < height / 2; ++row) {
        // The source rows both halves of the cell sample, as sample() takes them.
        int from = row * 2 * 200 / height, middle = (row * 2 + 1) * 200 / height;
        int to = std::max({from + 1, middle, middle + 1, (row * 2 + 2) * 200 / height});
        if (std::none_of(rowChanged + from, rowChanged + to, [](bool c) { return c; })) continue;
        int next = -1;
        for (int col = 0; col < width; ++col) {
            // A cell over pixels that did not change keeps its colours.
            int x0 = col * 320 / width, x1 = std::max(x0 + 1, (col + 1) * 320 / width);
            bool cellChanged = !samePalette;
            for (int y = from; y < to && !cellChanged; ++y)
                cellChanged = rowChanged[y] && std::memcmp(before + y * 320 + x0, pixels + y * 320 + x0, size_t(x1 - x0)) != 0;
            if (!cellChanged) continue;
            uint32_t top = sample(col, row * 2), bottom = sample(col, row * 2 + 1);
            size_t cell = size_t(row * width + col);
            if (shownTop_[cell] == top && shownBottom_[cell] == bottom) continue;
            shownTop_[cell] = top;
            shownBottom_[cell] = bottom;
            if (next != col) moveTo(out, row + offsetRow, col + offsetColumn);
            if (top != lastFg) appendColour(out, false, top), lastFg = top;
            if (bottom != lastBg) appendColour(out, true, bottom), lastBg = bottom;
            out += "▀";
            next = col + 1;
        }
    }
    shownScreen_.assign(pixels, pixels + 64000);
    shownScreen_.insert(shownScreen_.end(), palette, palette + 768);
    if (!out.empty()) {
        out += "\x1b[0m";
        flush(out);
    }
}

} // namespace host
