// A fresh folder made the current directory for the life of the object,
// as the virtual PC's DOS works in the current directory; removed after.
#pragma once
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>
#include "support/windows_forms.h"

namespace testing_support {

// The current directory belongs to the whole process, so nested objects must end in reverse order,
// and tests sharing a process cannot use this in parallel.
class TempFolder {
public:
    TempFolder() : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "invite_XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~TempFolder() {
        // Errors are dropped because an exception leaving a destructor would end the program.
        std::error_code ignored;
        // Step out first: Windows will not remove a current directory.
        std::filesystem::current_path(previous_, ignored);
        // A test may have taken away write permission, without which the entries cannot be
        // deleted.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Names resolve against the current directory, not path_, so a living TempFolder decides where
    // they land.
    static void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::vector<uint8_t> read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static bool exists(const std::string& name) {
        // The link itself is examined, so a dangling symlink counts as existing.
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::symlink_status(name, ignored));
    }

private:
    std::filesystem::path previous_, path_;
};

} // namespace testing_support
