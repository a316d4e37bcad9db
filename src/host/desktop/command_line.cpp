#include "host/desktop/command_line.h"

#include "data/embedded.h"

#ifndef INVITE_VERSION
#error "the build gives INVITE_VERSION"
#endif

namespace host {

const char* inviteVersion() { return INVITE_VERSION; }

CommandLine readCommandLine(const std::vector<std::string>& arguments) {
    for (const std::string& a : arguments)
        if (a != "--help" && a != "-h" && a != "--version")
            // A mistyped option starts nothing: the intro takes the screen and the sound.
            return {false, "", "invite: unknown argument '" + a + "'; try 'invite --help'\n", 2};
    if (arguments.empty()) return {};
    // The first one asked decides.
    if (arguments.front() == "--version") return {false, std::string("invite ") + inviteVersion() + "\n", "", 0};
    // The text of the manual page, docs/manual/invite.txt.
    return {false, std::string(reinterpret_cast<const char*>(inviteHelp), inviteHelp_size), "", 0};
}

} // namespace host
