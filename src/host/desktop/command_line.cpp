#include "host/desktop/command_line.h"

#ifndef INVITE_VERSION
#error "the build gives INVITE_VERSION"
#endif

namespace host {

namespace {
constexpr const char* usage = R"(Usage: invite [--help | --version]

The LETO 1996 invitation intro: the invitation paged over its backdrop, two
objects spinning below it, the music through the sound card of a small
virtual PC, and the credits at the end. It is shown in a window, or in the
terminal without a display. It runs in the current folder, which holds the
music (skyg1az.mod) and the sound settings (MIDAS.CFG): when that file is
missing, the setup asks for the sound card; delete it to choose again.

Keys:
  Up, Down        turn the pages; in the setup, choose
  Enter           in the setup, confirm
  Esc             end the intro and show the credits; in the setup, cancel
  Alt+Enter       full screen, in the window
  F12             save the screen as inviteNNN.png (Shift+F12: the view)
  Ctrl-C, closing the window or SIGTERM end it as Esc does.

Settings: environment variables named INVITE_..., and SDL's own such as
SDL_AUDIODRIVER and SDL_VIDEODRIVER; see "Settings" in the README.

Exit status: 0 after the credits or a cancelled setup, 1 when the sound kit
fails ("MIDAS Error: ..."), 203 when memory runs out, 70 when the virtual PC
meets a fault.
)";
} // namespace

const char* inviteVersion() { return INVITE_VERSION; }

CommandLine readCommandLine(const std::vector<std::string>& arguments) {
    for (const std::string& a : arguments)
        if (a != "--help" && a != "-h" && a != "--version")
            // A mistyped option starts nothing: the intro takes the screen and the sound.
            return {false, "", "invite: unknown argument '" + a + "'; try 'invite --help'\n", 2};
    if (arguments.empty()) return {};
    // The first one asked decides.
    if (arguments.front() == "--version") return {false, std::string("invite ") + inviteVersion() + "\n", "", 0};
    return {false, usage, "", 0};
}

} // namespace host
