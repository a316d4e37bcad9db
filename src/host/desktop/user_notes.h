// What the host can tell a user of this machine that the program's own
// lines, written for a PC of 1996, cannot: where it looked, what the
// machine lacks, how to go on. Each note is one line for standard error,
// beginning "invite: ", after the program's own line where it has one.
#pragma once
#include <optional>
#include <string>
#include "sound/kit_errors.h"

namespace host {

// The files the program asks DOS for, in the folder it runs in.
inline constexpr const char* moduleFileName = "skyg1az.mod";
inline constexpr const char* settingsFileName = "MIDAS.CFG";

// The name of the entry in `folder` that DOS takes for `dosName` (matched
// without regard to case), or nothing when there is none.
std::optional<std::string> entryFor(const std::string& folder, const std::string& dosName);

// Before the program runs: the module is not in the folder.
std::optional<std::string> missingModuleNote(const std::string& folder);

// After the kit ended the program with `kitError`.
struct KitEnd {
    KitError kitError = KitError::ok;
    bool audioOutput = true;
    std::string audioReason;  // SDL's words, when there is no output
    std::string folder;
};
std::optional<std::string> kitEndNote(const KitEnd& end);

// The program shows a screen and nothing shows it.
struct NoPicture {
    bool displayTried = false;       // DISPLAY or WAYLAND_DISPLAY was set
    bool outputIsTerminal = false;   // standard output is a terminal (one that cannot draw)
    const char* term = nullptr;      // TERM
    bool keysFromTerminal = false;   // else from standard input
};
std::string noPictureNote(const NoPicture& facts);

} // namespace host
