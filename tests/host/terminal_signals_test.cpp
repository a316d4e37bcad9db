// The terminal on every way out and back: a second break ends the process
// with 128 + its signal and the terminal restored by a whole sequence (even
// cutting into one of ours), and so does a first that the program cannot
// take; Ctrl-Z stops with the terminal as it was and fg takes it back, a
// break before power-on is not lost, a frame that did not reach the screen
// is sent again; and what a terminal can draw: none on a dumb one, 256
// colours unless it says 24-bit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "host/desktop/real_host.h"
#include "host/desktop/terminal.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "support/scripted_host.h"

namespace {

struct Pty {
    int master = -1, slave = -1;
    Pty() {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) master = slave = -1;
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
};

// What the other end has read so far, waiting up to `ms` for the first byte.
std::string readAvailable(int fd, int ms) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, got.empty() ? ms : 50) > 0 && (p.revents & POLLIN)) {
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    return got;
}

termios modeOf(int fd) {
    termios mode{};
    tcgetattr(fd, &mode);
    return mode;
}
bool sameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A child with the pseudo-terminal as standard input and output, on the
// alternate screen in raw mode, running `body`.
pid_t childOnTerminal(Pty& pty, const std::function<void()>& body) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child != 0) return child;
    setpgid(0, 0);  // a job of its own, as a shell starts one, so Ctrl-Z can stop it
    ::dup2(pty.slave, STDIN_FILENO);
    ::dup2(pty.slave, STDOUT_FILENO);
    host::TerminalScreen screen;
    screen.enter();
    host::terminalEnterRaw();
    if (!host::terminalIsRaw()) _exit(90);
    body();
    _exit(0);
}

constexpr char abandonAndLeave[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";

TEST(BreakSignals, ASecondBreakEndsWith128PlusTheSignalAndTheTerminalRestored) {
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Pty pty;
        ASSERT_GE(pty.master, 0) << std::strerror(errno);
        termios before = modeOf(pty.slave);
        pid_t child = childOnTerminal(pty, [signal] {
            host::installBreakSignals();
            struct sigaction installed {};
            sigaction(signal, nullptr, &installed);
            if (!(installed.sa_flags & SA_RESTART)) _exit(91);  // a break would cut reads and writes short
            // Half a colour sequence, as a frame cut by the signal leaves it.
            if (::write(STDOUT_FILENO, "\x1b[38;2;", 7) != 7) _exit(92);
            ::raise(signal);  // the first: a break for the program to take
            ::raise(signal);  // the second: out at once
            _exit(93);
        });
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        std::string written = readAvailable(pty.master, 1000);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_TRUE(sameMode(modeOf(pty.slave), before));
        // The cut sequence abandoned, then the whole way back.
        std::string tail = "\x1b[38;2;" + std::string(abandonAndLeave);
        ASSERT_GE(written.size(), tail.size());
        EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
    }
}

// The child's status once it ended, or -1 (and the child killed) when it
// has not ended within ten seconds.
int statusWithin10s(pid_t child) {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

TEST(BreakSignals, ABreakEndsTheProcessWhereTheOrderlyEndCannotCome) {
    // A read that never returns, as an open of a FIFO or a write to a
    // terminal that takes nothing: the break restarts it, and the program
    // never reaches a boundary to take the break at.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        Pty pty;
        ASSERT_GE(pty.master, 0) << std::strerror(errno);
        termios before = modeOf(pty.slave);
        int silent[2];
        ASSERT_EQ(::pipe(silent), 0);
        pid_t child = childOnTerminal(pty, [signal, &silent] {
            host::installBreakSignals();
            ::raise(signal);
            char byte;
            while (::read(silent[0], &byte, 1) != 0) {}
            _exit(93);
        });
        ASSERT_GT(child, 0);
        int status = statusWithin10s(child);
        ::close(silent[0]);
        ::close(silent[1]);
        ASSERT_NE(status, -1) << "still waiting after the break";
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_TRUE(sameMode(modeOf(pty.slave), before));
        std::string written = readAvailable(pty.master, 1000);
        EXPECT_EQ(written.rfind(abandonAndLeave), written.size() - std::strlen(abandonAndLeave)) << "not restored";
    }
}

TEST(Suspend, CtrlZStopsWithTheTerminalAsItWasAndFgTakesItBack) {
    Pty pty;
    ASSERT_GE(pty.master, 0) << std::strerror(errno);
    termios before = modeOf(pty.slave);
    int slave = pty.slave;
    pid_t child = childOnTerminal(pty, [slave] {
        host::terminalInstallSuspend();
        ::raise(SIGTSTP);  // Ctrl-Z: only noted by the handler
        if (!host::terminalTakeSuspend()) _exit(94);
        host::terminalSuspend();  // stops here until continued
        if (!host::terminalTakeContinued()) _exit(95);
        host::terminalEnterRaw();
        if ((modeOf(slave).c_lflag & (ICANON | ECHO)) != 0) _exit(96);
        if (::write(STDOUT_FILENO, "[back]", 6) != 6) _exit(97);
        host::terminalRestore();
    });
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    EXPECT_EQ(WSTOPSIG(status), SIGTSTP);  // as the shell expects of Ctrl-Z
    EXPECT_TRUE(sameMode(modeOf(pty.slave), before)) << "the shell gets the terminal raw";
    std::string whileStopped = readAvailable(pty.master, 1000);
    EXPECT_EQ(whileStopped.rfind("\x1b[?1049l"), whileStopped.size() - 8) << "still on the alternate screen";
    EXPECT_NE(whileStopped.find("\x1b[?25h"), std::string::npos) << "the cursor hidden";

    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readAvailable(pty.master, 1000).find("[back]"), std::string::npos);
}

// Runs body in a forked child, so that handlers stay out of the test
// process; the child's exit code, or 128 plus the signal that ended it.
int childExitCode(const std::function<int()>& body) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) _exit(body());
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A host whose program has a break handler that counts.
int breaksTaken = 0;
void countBreak() { ++breaksTaken; }

TEST(BreakSignals, ABreakBeforePowerOnIsTakenAfterIt) {
    EXPECT_EQ(childExitCode([] {
                  host::installBreakSignals();
                  ::raise(SIGINT);  // Ctrl-C while the host is still coming up
                  testing_support::ScriptedHost scripted;
                  pc::powerOn(scripted);
                  host::keepEarlyBreak();
                  pc::setVector(0x23, pc::installRoutine(pc::programCodeSegment, countBreak, "break"));
                  pc::boundary();
                  return breaksTaken == 1 ? 0 : 1;
              }),
              0)
        << "1: the break was lost";
}

TEST(TerminalSignals, SuspendAndContinueLandingOnAnotherThreadAreTaken) {
    // A signal goes to any thread that does not block it, SDL's among them,
    // while the main thread polls: the flags must be safe across threads
    // (ThreadSanitizer builds stop the child at the first race).
    EXPECT_EQ(childExitCode([] {
                  host::terminalInstallSuspend();
                  auto polled = [](bool (*take)(), int signal) {
                      std::thread other([signal] { ::raise(signal); });  // to the other thread itself
                      bool seen = false;
                      for (int i = 0; i < 2000000 && !seen; ++i) seen = take();
                      other.join();
                      return seen || take();
                  };
                  if (!polled(host::terminalTakeSuspend, SIGTSTP)) return 3;
                  if (!polled(host::terminalTakeContinued, SIGCONT)) return 4;
                  if (host::terminalTakeSuspend() || host::terminalTakeContinued()) return 5;  // each taken once
                  return 0;
              }),
              0)
        << "3: Ctrl-Z not taken, 4: continue not taken, 5: taken twice, 66: a race";
}

// Standard output into a pipe (or /dev/full) while `draw` runs; what came out.
std::string captured(const std::function<void()>& draw, bool failing = false) {
    std::fflush(stdout);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "";
    int target = failing ? ::open("/dev/full", O_WRONLY) : pipeEnds[1];
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(target, STDOUT_FILENO);
    draw();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    if (failing) ::close(target);
    ::close(pipeEnds[1]);
    std::string got = readAvailable(pipeEnds[0], 0);
    ::close(pipeEnds[0]);
    return got;
}

std::vector<uint8_t> page(uint8_t attribute) {
    std::vector<uint8_t> text(4000);
    for (int i = 0; i < 2000; ++i) {
        text[size_t(i * 2)] = uint8_t('a' + i % 26);
        text[size_t(i * 2 + 1)] = attribute;
    }
    return text;
}

TEST(TerminalScreen, AFrameThatDidNotReachTheScreenIsSentAgain) {
    std::vector<uint8_t> text = page(0x07);
    host::TerminalScreen screen;
    std::string first = captured([&] { screen.drawText(text.data(), 0, 0, false); });
    EXPECT_LT(captured([&] { screen.drawText(text.data(), 0, 0, false); }).size(), 32u) << "unchanged: nothing sent";
    text[0] = 'Z';
    captured([&] { screen.drawText(text.data(), 0, 0, false); }, true);  // the terminal took none of it
    std::string again = captured([&] { screen.drawText(text.data(), 0, 0, false); });
    EXPECT_GT(again.size(), first.size() / 2) << "the lost frame is not drawn again";
    EXPECT_NE(again.find('Z'), std::string::npos);
    captured([&] { screen.leave(); });
}

TEST(TerminalColours, WhatTheTerminalSaysDecides) {
    struct Case {
        const char* term;
        bool draws;
    } terms[] = {{nullptr, false}, {"", false}, {"dumb", false}, {"xterm-256color", true}, {"screen", true},
                 {"linux", true}};
    for (const Case& c : terms) EXPECT_EQ(host::terminalCanDraw(c.term), c.draws) << (c.term ? c.term : "unset");
    struct Depth {
        const char* colorterm;
        host::TerminalColours colours;
    } depths[] = {{nullptr, host::TerminalColours::palette256},
                  {"", host::TerminalColours::palette256},
                  {"yes", host::TerminalColours::palette256},
                  {"truecolor", host::TerminalColours::direct},
                  {"24bit", host::TerminalColours::direct}};
    for (const Depth& d : depths)
        EXPECT_EQ(host::terminalColoursFor(d.colorterm), d.colours) << (d.colorterm ? d.colorterm : "unset");
}

TEST(TerminalColours, TheNearestOfTheCubeAndTheGreyRamp) {
    struct Case {
        uint32_t rgb;
        uint8_t index;
    } cases[] = {{0x000000, 16}, {0xFFFFFF, 231}, {0xFF0000, 196}, {0x0000AA, 19}, {0xFFFF55, 227},
                 {0x808080, 244}, {0xAAAAAA, 248}, {0x5F87AF, 67}, {0x080808, 232}, {0xEEEEEE, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(host::xterm256Index(uint8_t(c.rgb >> 16), uint8_t(c.rgb >> 8), uint8_t(c.rgb)), c.index) << std::hex
                                                                                                          << c.rgb;
    }
    for (int index = 16; index < 256; ++index) {  // every entry maps to itself
        uint32_t rgb = host::xterm256Colour(uint8_t(index));
        EXPECT_EQ(host::xterm256Index(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)), index);
    }
}

TEST(TerminalColours, In256ColoursTextAndHalfBlocksUseThePalette) {
    std::vector<uint8_t> text = page(0x1E);  // yellow on blue
    host::TerminalScreen screen;
    screen.setColours(host::TerminalColours::palette256);
    std::string out = captured([&] { screen.drawText(text.data(), 0, 0, false); });
    EXPECT_NE(out.find("\x1b[38;5;227m"), std::string::npos);
    EXPECT_NE(out.find("\x1b[48;5;19m"), std::string::npos);
    EXPECT_EQ(out.find(";2;"), std::string::npos) << "a 24-bit colour";

    std::vector<uint8_t> pixels(64000, 1), palette(768, 0);
    palette[3] = 63;  // colour 1: red
    out = captured([&] { screen.drawGraphics(pixels.data(), palette.data()); });
    EXPECT_NE(out.find("\x1b[38;5;196m\x1b[48;5;196m"), std::string::npos);
    EXPECT_EQ(out.find(";2;"), std::string::npos) << "a 24-bit colour";
    // A palette change that the 256 colours do not show sends nothing.
    palette[3] = 62;
    EXPECT_EQ(captured([&] { screen.drawGraphics(pixels.data(), palette.data()); }), "");
    captured([&] { screen.leave(); });
}

} // namespace
