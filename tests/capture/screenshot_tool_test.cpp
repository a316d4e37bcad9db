// The screenshot tool's arguments: --help and anything it cannot take get
// the usage and write nothing, an unknown option above all never taken for
// the output folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "support/temp_folder.h"

// Each run starts the built tool as a child process with its streams redirected to files, then
// turns its exit status and output into an Answer for the test to judge. Accepted help requests
// must exit 0 and print only to standard output, while refused arguments must exit 2 and explain
// themselves on standard error. After the help runs and after each refusal, the scratch folder is
// listed to show that nothing was created in it.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// The code stays -1 when the tool could not be started or did not exit normally, which matches
// neither of the expected codes, 0 and 2.
struct Answer {
    int code = -1;
    std::string out, err;
};

// Runs the tool in the current folder with these arguments.
Answer screenshot(std::vector<std::string> args) {
    // By convention the first argument is the program itself, so the path goes in front before any
    // pointers are taken; an insertion afterwards could leave them dangling.
    args.insert(args.begin(), INVITE_BINARY_DIR "/screenshot");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The captures lie outside the inspected folder, so they do not count as files the tool wrote,
    // and the process id keeps parallel test processes apart.
    const fs::path logs = fs::temp_directory_path() / ("screenshot_args_" + std::to_string(getpid()));
    const std::string out = logs.string() + ".out", err = logs.string() + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Answer r;
    if (error) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto slurp = [](const std::string& p) {
        std::ifstream in(p);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        fs::remove(p);
        return text;
    };
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

std::vector<std::string> contents(const fs::path& p) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(p)) names.push_back(e.path().filename().string());
    return names;
}

TEST(ScreenshotTool, HelpAndBadArgumentsGetTheUsageAndWriteNothing) {
    ASSERT_TRUE(fs::exists(INVITE_BINARY_DIR "/screenshot"));
    testing_support::TempFolder folder;
    {
        SCOPED_TRACE("--help");
        for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"-h"}, {"pages", "--help"}}) {
            Answer r = screenshot(args);
            EXPECT_EQ(r.code, 0) << args.back() << ": " << r.err;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(r.out.rfind("usage: screenshot", 0), 0u) << args.back() << ": " << r.out;
            EXPECT_EQ(r.err, "") << args.back();
        }
        EXPECT_TRUE(contents(folder.path()).empty());
    }
    // The numeric cases include the first value past each range: 65536 after 65535 and 39 after
    // 38.
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } refused[] = {
        {{"--bogus"}, "no option --bogus"},
        {{"pages", "--bogus"}, "no option --bogus"},
        {{"-x", "pages"}, "no option -x"},
        {{}, "no output folder"},
        {{"--clock"}, "--clock wants a value"},
        {{"--clock", "many", "pages"}, "--clock wants 0 to 65535, not many"},
        {{"--clock", "65536", "pages"}, "--clock wants 0 to 65535, not 65536"},
        {{"--seed", "noon", "pages"}, "--seed wants H:M:S.C, e.g. 12:00:00.00"},
        {{"pages", "39"}, "page must be 0 to 38, not 39"},
        {{"pages", "3x"}, "page must be 0 to 38, not 3x"},
    };
    for (const Case& c : refused) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        Answer r = screenshot(c.args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(std::string("screenshot: ") + c.said + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: screenshot"), std::string::npos) << r.err;
        // The streamed text is evaluated only on failure, so front() is not called on an empty
        // list.
        EXPECT_TRUE(contents(folder.path()).empty()) << contents(folder.path()).front();
    }
}

} // namespace
