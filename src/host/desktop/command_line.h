// The command line: the intro itself takes no arguments; --help and
// --version answer and end without starting it.
#pragma once
#include <string>
#include <vector>

namespace host {

struct CommandLine {
    bool run = true;    // start the intro
    std::string out;    // else this for standard output
    std::string err;    // or this for standard error
    int exitCode = 0;
};

CommandLine readCommandLine(const std::vector<std::string>& arguments);

// The one version, given by the build.
const char* inviteVersion();

} // namespace host
