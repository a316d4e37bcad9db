// Every input kept in fuzz/regressions/<target>/ (what fuzzing once found,
// and awkward cases made by hand) through the same entry as the fuzzer. An
// input that breaks a rule aborts the run with the rule it broke.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include "fuzz_entries.h"

namespace {

TEST(FuzzRegressions, EveryKeptInputRunsCleanThroughItsTarget) {
    const std::filesystem::path root = std::filesystem::path(INVITE_SOURCE_DIR) / "fuzz" / "regressions";
    size_t inputs = 0;
    for (const fuzz::Target& target : fuzz::targets) {
        std::vector<std::filesystem::path> files;
        std::error_code e;
        for (const auto& entry : std::filesystem::directory_iterator(root / target.name, e))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            SCOPED_TRACE(file.string());
            std::ifstream in(file, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            target.run(bytes.data(), bytes.size());
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0u) << "no inputs under " << root;
}

} // namespace
