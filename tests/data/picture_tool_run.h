// Runs one of the data generators on a text written by the test, so that
// tests can see what a person editing the source would see.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

struct ToolRun {
    int exitCode = 0;
    std::string errors;                 // what the tool printed on stderr
    std::vector<unsigned char> output;  // the file it wrote, if any
    bool wroteOutput = false;
};

// The input is saved as "source.txt" in a fresh folder, so messages read
// "source.txt:LINE: ...".
inline ToolRun runDataTool(const std::string& tool, const std::string& input) {
    namespace fs = std::filesystem;
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path folder = fs::path(INVITE_BINARY_DIR) / "test_scratch" / (std::string(test->test_suite_name()) +
                                                                             "." + test->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        std::ofstream source(folder / "source.txt", std::ios::binary);
        source << input;
    }
    const std::string command = "cd '" + folder.string() + "' && '" + (fs::path(INVITE_BINARY_DIR) / tool).string() +
                                "' source.txt out.bin 2> errors.txt";
    const int status = std::system(command.c_str());

    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream errors(folder / "errors.txt");
    std::ostringstream text;
    text << errors.rdbuf();
    run.errors = text.str();
    std::ifstream out(folder / "out.bin", std::ios::binary);
    if (out) {
        run.wroteOutput = true;
        run.output.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
    }
    return run;
}
