// Screenshots: the first free name, never a file written over, and one
// line that says which file was saved or why none was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include "host/desktop/png_writer.h"
#include "support/golden.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

// Saves pictures with host::saveScreenshot into temporary folders and checks the result's flag,
// name and message against what is then on disk. Screen owns a 320x200 indexed picture and its
// palette; image() only points into them, so the Screen must outlive the image it gives. Bare file
// names are relative to the working directory, which the tests expect to be the TempFolder made
// just before. Names are taken in advance, or the folder removed or file size limited, to force
// each outcome.
struct Screen {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(320 * 200), palette = std::vector<uint8_t>(768);
    Screen() {
        // 251 is prime and does not divide the width, so rows start at different values: row 0 at
        // 0, row 1 at 320 * 7 % 251 = 232. A shifted or swapped row would show.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 % 251);
        // Keeps each colour component in 0 to 63, the six-bit range of a VGA palette.
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i % 64);
    }
    host::PngImage image() const { return {320, 200, host::PngPixels::indexed, pixels.data(), palette.data()}; }
};

// A file that cannot be opened gives an empty string, which fails the "kept ..." comparison as an
// overwritten one does.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Screenshot, TheFirstFreeNameAndNothingWrittenOver) {
    // A dangling link takes a name although its target does not exist, so a check that follows
    // links would call the name free.
    enum class Kind { file, folder, danglingLink };
    struct Taken {
        int number;
        Kind kind;
    };
    struct Case {
        const char* what;
        std::vector<Taken> taken;
        bool allTaken;  // every name from the first to the last
        int saved;      // 0: none
    } cases[] = {
        {"an empty folder", {}, false, 1},
        {"after two", {{1, Kind::file}, {2, Kind::file}}, false, 3},
        {"a gap is filled", {{1, Kind::file}, {3, Kind::file}}, false, 2},
        {"the first free", {{2, Kind::file}}, false, 1},
        {"a folder and a link are taken names", {{1, Kind::folder}, {2, Kind::danglingLink}}, false, 3},
        {"all but the last", {}, true, 999},
        {"all taken", {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::vector<Taken> taken = c.taken;
        // With saved at 999 this takes 1 to 998 and leaves the last free; with saved at 0 no
        // number is skipped and all 999 are taken.
        if (c.allTaken)
            for (int n = host::firstScreenshot; n <= host::lastScreenshot; ++n)
                if (n != c.saved) taken.push_back({n, Kind::file});
        for (const Taken& t : taken) {
            std::string name = host::screenshotName(t.number);
            // Each file holds its own name, so a later read shows whether it was replaced.
            if (t.kind == Kind::file) std::ofstream(name) << "kept " << name;
            else if (t.kind == Kind::folder) fs::create_directory(name);
            else fs::create_symlink("elsewhere.png", name);
        }
        Screen screen;
        host::ScreenshotResult result = host::saveScreenshot(screen.image());
        if (c.saved == 0) {
            EXPECT_FALSE(result.saved);
            EXPECT_EQ(result.message, "invite: no screenshot saved: invite001.png to invite999.png are all taken");
        } else {
            std::string name = host::screenshotName(c.saved);
            EXPECT_TRUE(result.saved);
            EXPECT_EQ(result.name, name);
            EXPECT_EQ(result.message, "invite: saved " + name);
            golden::Image back;
            std::string error;
            ASSERT_TRUE(golden::readPng(name, back, &error)) << error;
            EXPECT_EQ(back.pixels, screen.pixels);
        }
        for (const Taken& t : taken)
            if (t.kind == Kind::file) {
                std::string name = host::screenshotName(t.number);
                ASSERT_EQ(contents(name), "kept " + name) << "written over";
            }
        // The link points to this name; it would exist only if the picture had been written
        // through the link.
        EXPECT_FALSE(fs::exists("elsewhere.png")) << "written through a link";
    }
}

TEST(Screenshot, TheLineNamesTheWholePath) {
    Screen screen;
    TempFolder folder;
    // Kept as a string because the folder itself is removed halfway through the test.
    const std::string here = fs::absolute(folder.path()).string();
    host::ScreenshotResult result = host::saveScreenshot(screen.image(), here);
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(result.message, "invite: saved " + here + "/invite001.png");
    // fs::remove deletes only an empty directory, so the saved picture has to go first.
    fs::remove_all(here + "/invite001.png");
    fs::remove(here);
    result = host::saveScreenshot(screen.image(), here);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.message, "invite: could not save " + here + "/invite001.png: No such file or directory");
}

TEST(Screenshot, AFailureSaysWhyAndLeavesNoFile) {
    Screen screen;
    {
        // A folder that is gone (a read-only one stops nobody running as root).
        TempFolder folder;
        fs::remove(folder.path());
        host::ScreenshotResult result = host::saveScreenshot(screen.image());
        EXPECT_FALSE(result.saved);
        EXPECT_EQ(result.message, "invite: could not save invite001.png: No such file or directory");
    }
    {
        // A file that cannot be written whole: none is left behind.
        TempFolder folder;
        std::fflush(stderr);
        // The size limit below holds for a whole process, so a child takes it on and the test run
        // keeps its own.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // Writing past 1000 bytes raises SIGXFSZ, which would end the process; with the signal
            // ignored, the write fails with "File too large" instead.
            rlimit small{1000, 1000};
            setrlimit(RLIMIT_FSIZE, &small);
            host::ScreenshotResult result = host::saveScreenshot(screen.image());
            bool said = !result.saved && result.message == "invite: could not save invite001.png: File too large";
            // Exit code 1 means a wrong result or message, 2 the right message but a file left
            // behind, 0 both as expected. _exit runs no destructors, so the child's copy of the
            // folder object does nothing to the folder the parent still uses.
            _exit(said ? (fs::exists("invite001.png") ? 2 : 0) : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit code has a meaning only after a normal exit; a child ended by a signal fails
        // here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 1) << "not said why";
        EXPECT_NE(WEXITSTATUS(status), 2) << "a half-written file left";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    {
        TempFolder folder;
        // An image of no size with null pointers must be refused before any file is created, so
        // the folder stays empty.
        host::ScreenshotResult result = host::saveScreenshot({0, 0, host::PngPixels::rgb, nullptr, nullptr});
        EXPECT_FALSE(result.saved);
        EXPECT_EQ(result.message, "invite: no screenshot saved: nothing is shown yet");
        EXPECT_TRUE(fs::is_empty(folder.path()));
    }
}

} // namespace
