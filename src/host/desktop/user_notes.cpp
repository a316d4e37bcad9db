/*
 * Builds the one-line notes for the user from facts the caller has gathered, looking at the disk
 * only where a file is concerned. The lookup without regard to case finds the name really on disk,
 * and both the module check and the settings note rest on it. For a failed settings write, the
 * folder or the entry is probed afterwards for a likely reason. An optional note that comes back
 * empty means there is nothing to add.
 */
#include "host/desktop/user_notes.h"
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace host {

// Scans the directory and takes the first entry that matches, in whatever order readdir gives
// them. A folder that cannot be opened gives the same answer as one without the file.
std::optional<std::string> entryFor(const std::string& folder, const std::string& dosName) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = readdir(dir))
        if (strcasecmp(entry->d_name, dosName.c_str()) == 0) {
            // Copied into the string here, because the entry belongs to the directory stream and
            // is gone after closedir.
            found = entry->d_name;
            break;
        }
    closedir(dir);
    return found;
}

std::optional<std::string> missingModuleNote(const std::string& folder) {
    if (entryFor(folder, moduleFileName)) return std::nullopt;
    return std::string("invite: no ") + moduleFileName + " in " + folder +
           " (the intro plays the music from the folder it is started in)";
}

namespace {
// What the host sees at the settings' path, when it sees why they cannot be written there.
std::string whyNotWritable(const std::string& folder, const std::optional<std::string>& entry) {
    // With no entry the file would have to be created, which takes write and search permission on
    // the folder itself. An empty answer means that no obstacle was seen.
    if (!entry) {
        if (access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
        return "";
    }
    std::string path = folder + "/" + *entry;
    struct stat info {};
    // stat follows links, so it can fail for a name that the directory does list.
    if (stat(path.c_str(), &info) != 0) return "a link to nothing stands under that name";
    if (!S_ISREG(info.st_mode)) return "no plain file stands under that name";
    if (access(path.c_str(), W_OK) != 0) return std::strerror(errno);
    return "";
}
} // namespace

std::optional<std::string> kitEndNote(const KitEnd& end) {
    // A hardware failure while audio output exists gets no note from here.
    if (end.kitError == KitError::hardwareFailure && !end.audioOutput)
        return std::string("invite: ") + settingsFileName +
               " names a sound card, but this machine has no audio output (" + end.audioReason + "); delete " +
               settingsFileName + " to choose No Sound, or set SDL_AUDIODRIVER (dummy, for one)";
    if (end.kitError == KitError::fileWrite) {
        // The note names the file as it is spelled on disk, say midas.cfg, and falls back to the
        // DOS spelling when there is none.
        std::optional<std::string> entry = entryFor(end.folder, settingsFileName);
        std::string why = whyNotWritable(end.folder, entry);
        return "invite: the sound settings cannot be written to " + end.folder + "/" +
               entry.value_or(settingsFileName) + (why.empty() ? "" : " (" + why + ")");
    }
    return std::nullopt;
}

std::string noPictureNote(const NoPicture& facts) {
    std::string window = facts.displayTried ? "no window could be opened" : "there is no display";
    std::string terminal;
    // A TERM that is null or empty counts as not set; the pointer is tested before it is read.
    if (!facts.outputIsTerminal) terminal = "standard output is no terminal";
    else if (facts.term && *facts.term) terminal = std::string("the terminal cannot draw (TERM=") + facts.term + ")";
    else terminal = "the terminal cannot draw (TERM is not set)";
    std::string keys = facts.keysFromTerminal
                           ? "keys are read from the terminal, and Esc or Ctrl-C ends the intro"
                           : "keys are read from standard input, where Esc ends the intro; Ctrl-C or SIGTERM "
                             "ends it too";
    return "invite: nothing is shown: " + window + " and " + terminal + "; " + keys;
}

} // namespace host
