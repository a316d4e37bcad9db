// The program on the real machine: the host comes up, the virtual PC is
// powered on, the program runs until it ends itself, the host goes down.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include "host/desktop/command_line.h"
#include "host/common/machine_settings.h"
#include "host/desktop/player_warmup.h"
#include "host/desktop/real_host.h"
#include "host/desktop/user_notes.h"
#ifdef _WIN32
#include "host/windows/windows_edge.h"
#endif
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "shell/program.h"
#include "sound/kit_errors.h"

namespace {
// A note for the user: on standard error; on Windows also kept for the
// end, since a GUI program's user has no standard error to read.
void say(const std::string& note) {
#ifdef _WIN32
    host::keepNote(note);
#else
    std::fprintf(stderr, "%s\n", note.c_str());
#endif
}

[[maybe_unused]] std::string currentFolder() {
    std::error_code ignored;
    return std::filesystem::current_path(ignored).string();
}
} // namespace

int main(int argc, char** argv) {
    // Answered before anything starts: no window, the terminal untouched.
    host::CommandLine line = host::readCommandLine({argv + 1, argv + argc});
    if (!line.run) {
        std::fputs(line.out.c_str(), stdout);
        std::fputs(line.err.c_str(), stderr);
        if (std::fflush(stdout) == 0) return line.exitCode;
        std::fprintf(stderr, "invite: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    // Said before the program runs, which then ends with the kit's own line.
#ifdef _WIN32
    // Beside the exe, where its music lies, whatever folder a shortcut set.
    const std::string folder = host::enterProgramFolder();
#else
    const std::string folder = currentFolder();
#endif
    if (auto note = host::missingModuleNote(folder)) say(*note);
    host::PlayerWarmUp warmUp;  // first: its thread runs beside the rest of start-up
    host::RealHost host;
    host.start();
    // Sound cards where the host can be heard; none where it cannot.
    std::vector<std::string> warnings;
    const bool audioOutput = host.hasAudioOutput();
    pc::MachineConfig config = host::machineForHost(audioOutput, std::getenv, warnings);
    for (const std::string& w : warnings) say("invite: " + w);
    int code = 0;
    // Every end goes through finish(): the window closed, the terminal as it was.
    auto fail = [&host](const char* what, const char* detail) {
        host.finish();
#ifdef _WIN32
        host::showNoteBox(std::string("invite: ") + what + detail);
#else
        std::fprintf(stderr, "invite: %s%s\n", what, detail);
#endif
        return 70;
    };
    try {
        pc::powerOn(host, config);
        host::keepEarlyBreak();
        programMain();
    } catch (const pc::ProgramExit& end) {
        code = end.code;
    } catch (const pc::MachineFault& fault) {
        return fail("machine fault: ", fault.what());
    } catch (const std::exception& error) {
        return fail("internal error: ", error.what());
    } catch (...) {
        return fail("internal error", "");
    }
    // After the kit's own line, what this machine knows about it.
    std::optional<std::string> endNote;
    const KitError kitError = kitEndingError();
    const bool kitEnded = code != 0 && kitError != KitError::ok;
    if (kitEnded) endNote = host::kitEndNote({kitError, audioOutput, host.audioProbeError(), folder});
    // The window keeps the last text screen (the credits, or the kit's line) until the user is done with it.
#ifdef _WIN32
    // On the text screen the window keeps, after the program's own lines;
    // where no window shows it, in a message box.
    if (endNote) host::keepNote(*endNote);
    endNote.reset();
    const bool noted = host::writeKeptNotesOnScreen();
    host.waitAfterEnd(kitEnded || noted);
    const bool notesSeen = noted && (host.windowOpen() || host::hostBreakCount() > 0);
    host.finish();
    if (!notesSeen) host::showKeptNotesInBox();
#else
    host.waitAfterEnd(kitEnded);
    host.finish();
#endif
    if (endNote) std::fprintf(stderr, "%s\n", endNote->c_str());
    return code;
}
