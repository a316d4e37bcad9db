// The host's notes beside the program's own lines: which end gets one, and
// what it names (the folder, the file as it stands there, SDL's reason,
// the way out).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include "host/desktop/user_notes.h"
#include "support/temp_folder.h"

namespace {

using testing_support::TempFolder;

TEST(UserNotes, TheModuleIsLookedForAsDosLooksForIt) {
    // The relative names used in these tests have to land in this folder, which is also the one
    // the notes are asked about.
    TempFolder folder;
    const std::string here = folder.path().string();
    EXPECT_EQ(host::missingModuleNote(here),
              "invite: no skyg1az.mod in " + here + " (the intro plays the music from the folder it is started in)");
    // One byte will do, as the note depends on the file's presence and not on its content. The
    // upper-case name must satisfy a search for the lower-case one even where the file system
    // tells them apart.
    TempFolder::write("SKYG1AZ.MOD", {1});
    EXPECT_EQ(host::missingModuleNote(here), std::nullopt) << "DOS matches the name without regard to case";
}

TEST(UserNotes, KitEnds) {
    TempFolder folder;
    const std::string here = folder.path().string();
    struct Case {
        const char* what;
        // Puts in the folder what the case needs to find there. It runs after the folder is
        // emptied, so each case starts from nothing.
        std::function<void()> prepare;
        // In order: the error, whether there is an audio output, the reason there is none, and the
        // folder. A hardware failure earns a note when the output is missing, and none when it
        // exists.
        host::KitEnd end;
        // An empty value means the host stays silent and leaves the program's own message to stand
        // alone.
        std::optional<std::string> note;
    } cases[] = {
        {"a card, and no audio output", [] {}, {KitError::hardwareFailure, false, "ALSA: no device", here},
         "invite: MIDAS.CFG names a sound card, but this machine has no audio output (ALSA: no device); delete "
         "MIDAS.CFG to choose No Sound, or set SDL_AUDIODRIVER (dummy, for one)"},
        {"a card that does not answer where there is an output", [] {}, {KitError::hardwareFailure, true, "", here},
         std::nullopt},
        {"settings that cannot be made", [] {}, {KitError::fileWrite, true, "", here},
         "invite: the sound settings cannot be written to " + here + "/MIDAS.CFG"},
#ifndef _WIN32  // no FIFOs on Windows, and links only with a privilege
        {"settings under a link to nothing, named in its own case",
         [] { std::filesystem::create_symlink("missing/MIDAS.CFG", "midas.cfg"); },
         {KitError::fileWrite, true, "", here},
         "invite: the sound settings cannot be written to " + here + "/midas.cfg (a link to nothing stands under that name)"},
        {"settings under a FIFO", [] { mkfifo("MIDAS.CFG", 0644); }, {KitError::fileWrite, true, "", here},
         "invite: the sound settings cannot be written to " + here + "/MIDAS.CFG (no plain file stands under that name)"},
#endif
        {"any other end of the kit", [] {}, {KitError::fileNotFound, false, "ALSA: no device", here}, std::nullopt},
        {"a module cut short", [] {}, {KitError::endOfFile, true, "", here}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the working directory, so it must be the temporary folder by now. Without this
        // the link or FIFO of one case would still stand in the next and change its note. A link
        // is removed itself, not followed.
        for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
        c.prepare();
        EXPECT_EQ(host::kitEndNote(c.end), c.note);
    }
}

TEST(UserNotes, NothingShown) {
    struct Case {
        // In order: whether there is a display, whether standard output is a terminal, the value
        // of TERM, and whether keys come from the terminal. A null TERM is reported as not set.
        // The first flag chooses between "no display" and "no window could be opened", the last
        // one how the intro can be ended.
        host::NoPicture facts;
        std::string note;
    } cases[] = {
        {{false, false, "xterm", false},
         "invite: nothing is shown: there is no display and standard output is no terminal; keys are read from "
         "standard input, where Esc ends the intro; Ctrl-C or SIGTERM ends it too"},
        {{true, false, "xterm", false},
         "invite: nothing is shown: no window could be opened and standard output is no terminal; keys are read "
         "from standard input, where Esc ends the intro; Ctrl-C or SIGTERM ends it too"},
        {{false, true, "dumb", true},
         "invite: nothing is shown: there is no display and the terminal cannot draw (TERM=dumb); keys are read "
         "from the terminal, and Esc or Ctrl-C ends the intro"},
        {{false, true, nullptr, false},
         "invite: nothing is shown: there is no display and the terminal cannot draw (TERM is not set); keys are "
         "read from standard input, where Esc ends the intro; Ctrl-C or SIGTERM ends it too"},
    };
    // Compares the whole sentence, so any change of wording in the notes has to be made here too.
    for (const Case& c : cases) EXPECT_EQ(host::noPictureNote(c.facts), c.note);
}

} // namespace
