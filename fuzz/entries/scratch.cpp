/*
 * Gives each fuzz input an empty folder to run in and checks that nothing beside it was disturbed.
 * The folder tree is built once, on first use, and shared by every session. A session checks and
 * empties the tree, enters the work folder, takes the input's files by relative name, then leaves
 * and checks again. Sessions must not overlap, since starting a second one would delete the first
 * one's files.
 */
#include "scratch.h"
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include "fuzz_entries.h"

namespace fuzz {

// Aborts instead of throwing, so it can be called from destructors and no catch clause in an entry
// can swallow it.
void broken(const char* what) {
    std::fprintf(stderr, "fuzz rule broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void QuietHost::waitForKey() { broken("the program waits for a key that no input types"); }

QuietHost& quietHost() {
    static QuietHost host;
    return host;
}

namespace {
constexpr char sentinelText[] = "outside the scratch folder\n";

// <temp>/invite_fuzz_XXXXXX/{work/, outside}, made once a process and
// removed at its end.
class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "invite_fuzz_XXXXXX").string();
        if (!mkdtemp(pattern.data())) broken("no temporary folder can be made");
        root = pattern;
        work = root / "work";
        sentinel = root / "outside";
        std::filesystem::create_directory(work);
        std::ofstream(sentinel, std::ios::binary) << sentinelText;
    }
    ~Scratch() {
        std::error_code ignored;
        // The owner's permissions come back first, since remove_all cannot list or empty a folder
        // that denies them.
        std::filesystem::permissions(work, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root, ignored);
    }
    // Empties the work folder; aborts if anything beside it changed.
    void check() const {
        std::error_code e;
        for (const auto& entry : std::filesystem::directory_iterator(root, e))
            if (entry.path() != work && entry.path() != sentinel) broken("a file was made outside the scratch folder");
        std::ifstream in(sentinel, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text != sentinelText) broken("a file outside the scratch folder was changed");
        // symlink_status does not follow links, so a link put in the folder's place stops here
        // instead of having its target emptied below.
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(work, e)))
            broken("the scratch folder is gone");
        for (const auto& entry : std::filesystem::directory_iterator(work, e)) std::filesystem::remove_all(entry.path(), e);
    }
    std::filesystem::path root, work, sentinel;
};

Scratch& scratch() {
    static Scratch folder;
    return folder;
}
} // namespace

ScratchSession::ScratchSession() : previous_(std::filesystem::current_path()) {
    scratch().check();
    std::filesystem::current_path(scratch().work);
}

ScratchSession::~ScratchSession() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    scratch().check();
}

// The name is relative, so the file lands in the scratch folder only while a session is open.
void ScratchSession::write(const char* name, const uint8_t* data, size_t size) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) broken("the input could not be written to the scratch folder");
}

} // namespace fuzz
