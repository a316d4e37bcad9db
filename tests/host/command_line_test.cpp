// The command line: --help and --version answer without starting the
// intro; anything else is refused, and no argument at all runs it.
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>
#include "host/desktop/command_line.h"

namespace {

// Passes argument lists to host::readCommandLine and checks the value it returns: whether to run,
// the text for each output stream and the exit code. A table covers the choice between answering,
// refusing and running. The second test takes the --help text from the same call and checks its
// contents and line widths. No process is started.
TEST(CommandLine, AnswersRefusesOrRuns) {
    // The --version rows hold version.c_str(), so this string must outlive the table and stay
    // unchanged.
    const std::string version = std::string("invite ") + host::inviteVersion() + "\n";
    struct Case {
        std::vector<std::string> arguments;
        bool run;
        const char* outStart;  // what standard output begins with
        const char* err;
        int exitCode;
    } cases[] = {
        {{}, true, "", "", 0},
        {{"--help"}, false, "Usage: invite [--help | --version]\n", "", 0},
        {{"-h"}, false, "Usage: invite [--help | --version]\n", "", 0},
        {{"--version"}, false, version.c_str(), "", 0},
        {{"--version", "--help"}, false, version.c_str(), "", 0},
        {{"--hlep"}, false, "", "invite: unknown argument '--hlep'; try 'invite --help'\n", 2},
        {{"--help", "skyg1az.mod"}, false, "", "invite: unknown argument 'skyg1az.mod'; try 'invite --help'\n", 2},
        {{""}, false, "", "invite: unknown argument ''; try 'invite --help'\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments.front());
        host::CommandLine line = host::readCommandLine(c.arguments);
        EXPECT_EQ(line.run, c.run);
        // Compares only as much of the output as outStart holds, so the usage can grow after its
        // first line. An empty outStart matches any output here; the next check covers that case.
        EXPECT_EQ(line.out.substr(0, std::string(c.outStart).size()), c.outStart);
        EXPECT_EQ(line.out.empty(), *c.outStart == 0);
        EXPECT_EQ(line.err, c.err);
        EXPECT_EQ(line.exitCode, c.exitCode);
    }
    // regex_match needs the whole string to fit, so "1.2" or "1.2.3-rc" would fail.
    EXPECT_TRUE(std::regex_match(host::inviteVersion(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}

TEST(CommandLine, TheUsageNamesTheKeysAndWhereTheSettingsAre) {
    std::string usage = host::readCommandLine({"--help"}).out;
    for (const char* part : {"Up, Down", "Esc", "Enter", "Alt+Enter", "F12", "Ctrl-C", "SIGTERM", "skyg1az.mod",
                             "MIDAS.CFG", "INVITE_", "\"Settings\" in the README", "Exit status"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    // The newline itself is not counted: a line of 79 bytes passes and one of 80 fails.
    size_t start = 0;
    for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
}

} // namespace
