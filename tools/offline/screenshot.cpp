// screenshot [--clock N] [--seed H:M:S.C] OUTDIR [PAGE...]: runs the start-up
// on the virtual PC, then for each page (all 39 by default) shows it, renders
// one frame at animation clock N and writes OUTDIR/pageNN.png. The program
// runs in a folder of its own with settings for No Sound and the music
// from the run folder beside this tool, so that no dialog asks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "host/common/offline_host.h"
#include "host/desktop/png_writer.h"
#include "pager/pager.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "shell/program.h"
#include "backdrop/backdrop.h"
#include "pager/pager.h"
#include "render3d/render_state.h"
#include "shell/shell_state.h"

namespace {
// The text is itself a printf format whose one %d takes lastPageIndex, so each print of it must
// pass that argument, and a literal percent sign added here has to be doubled.
constexpr const char* usage =
    "usage: screenshot [--clock N] [--seed H:M:S.C] OUTDIR [PAGE...]\n"
    "  --clock N       the animation clock of the frame drawn, 0 to 65535 (0)\n"
    "  --seed H:M:S.C  the time of day the PC reports (12:00:00.00)\n"
    "  OUTDIR          the folder for pageNN.png, made when missing\n"
    "  PAGE            the pages to write, 0 to %d (all of them by default)\n";

// Exits with 2, the reason and the usage on anything it cannot take.
[[noreturn]] void refuse(const std::string& why) {
    std::fprintf(stderr, "screenshot: %s\n", why.c_str());
    std::fprintf(stderr, usage, lastPageIndex);
    // std::exit does not destroy main's local objects, so refuse belongs to argument parsing,
    // before the scratch folder and its Cleanup exist.
    std::exit(2);
}
} // namespace

int main(int argc, char** argv) {
    uint16_t clock = 0;
    pc::TimeOfDay seed{12, 0, 0, 0};
    std::string folder;
    std::vector<int> pages;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Advances the loop's own i through the reference capture, so the value is not parsed
        // again as an argument of its own.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) refuse(arg + " wants a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::printf(usage, lastPageIndex);
            return 0;
        } else if (arg == "--clock") {
            const char* text = value();
            char* end = nullptr;
            unsigned long n = std::strtoul(text, &end, 10);
            // strtoul negates a number with a minus sign instead of rejecting it, hence the look
            // at text[0]; *end catches a tail, as in "12x".
            if (end == text || *end || text[0] == '-' || n > 65535)
                refuse("--clock wants 0 to 65535, not " + std::string(text));
            clock = uint16_t(n);
        } else if (arg == "--seed") {
            unsigned h, m, s, c;
            char tail;
            // The extra %c makes trailing text count as a fifth conversion, so "12:00:00.00x" is
            // refused. The last field is read as a whole number: ".5" gives 5, not 50.
            if (std::sscanf(value(), "%u:%u:%u.%u%c", &h, &m, &s, &c, &tail) != 4 || h > 23 || m > 59 || s > 59 ||
                c > 99)
                refuse("--seed wants H:M:S.C, e.g. 12:00:00.00");
            seed = {uint8_t(h), uint8_t(m), uint8_t(s), uint8_t(c)};
        } else if (arg.size() > 1 && arg[0] == '-') {
            refuse("no option " + arg);
        } else if (folder.empty()) {
            folder = arg;
        } else {
            char* end = nullptr;
            long page = std::strtol(arg.c_str(), &end, 10);
            if (end == arg.c_str() || *end || page < 0 || page > lastPageIndex)
                refuse("page must be 0 to " + std::to_string(lastPageIndex) + ", not " + arg);
            pages.push_back(int(page));
        }
    }
    if (folder.empty()) refuse("no output folder");
    if (pages.empty())
        for (int p = 0; p <= lastPageIndex; ++p) pages.push_back(p);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Made absolute while the caller's folder is still current; a relative OUTDIR would otherwise
    // land in the scratch folder and be removed with it.
    folder = std::filesystem::absolute(folder).string();

    namespace fs = std::filesystem;
    fs::path music = fs::absolute(fs::path(argv[0]).parent_path() / "run" / "skyg1az.mod");
    // A writable array, because mkdtemp puts the chosen name over the X's.
    char scratch[] = "/tmp/screenshot-XXXXXX";
    if (!mkdtemp(scratch)) {
        std::fprintf(stderr, "screenshot: cannot make a scratch folder\n");
        return 1;
    }
    fs::path previous = fs::current_path();
    fs::current_path(scratch);
    // Runs on each return from here on, and steps out of the scratch folder before removing it.
    // The error_code overloads keep a failed step from throwing out of the destructor.
    struct Cleanup {
        fs::path scratch, previous;
        ~Cleanup() {
            std::error_code ignored;
            fs::current_path(previous, ignored);
            fs::remove_all(scratch, ignored);
        }
    } cleanup{scratch, previous};
    if (!fs::copy_file(music, "skyg1az.mod", error)) {
        std::fprintf(stderr, "screenshot: cannot copy %s: %s\n", music.c_str(), error.message().c_str());
        return 1;
    }
    static constexpr char noSound[14] = {4, 0, 1, 0, -1, -1, -1, -1, -1, -1, 0x44, char(0xAC), 0, 0};
    if (std::FILE* cfg = std::fopen("MIDAS.CFG", "wb")) {
        std::fwrite(noSound, 1, sizeof noSound, cfg);
        std::fclose(cfg);
    }

    // Declared outside the try so that the handler below can still read its console text.
    host::OfflineHost machine(seed);
    pc::powerOn(machine);
    try {
        // Start-up runs once, and the pages are then composed in the order given on the same
        // machine.
        resetProgramState();
        startUp();
        for (int page : pages) {
            composePageScreen(uint16_t(page), clock);
            char name[32];
            // The leading slash joins the name to the folder: page 7 becomes "/page07.png".
            std::snprintf(name, sizeof name, "/page%02d.png", page);
            if (!host::writeScreenPng(folder + name, pc::seg(pc::graphicsSegment), pc::dacPalette())) {
                std::fprintf(stderr, "screenshot: cannot write %s%s\n", folder.c_str(), name);
                return 1;
            }
        }
    } catch (const pc::ProgramExit& end) {
        // The program's own code is only printed; the tool's exit status is 1 whatever it was,
        // even 0.
        std::fprintf(stderr, "screenshot: the program ended with code %d: %s\n", end.code, machine.console.c_str());
        return 1;
    }
    return 0;
}
