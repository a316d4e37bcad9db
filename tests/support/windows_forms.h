// The POSIX calls the tests use, in their Windows forms.
#pragma once
#ifdef _WIN32
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value);
}
// An empty value removes the variable on Windows.
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

// Replaces the pattern's trailing XXXXXX with a name no folder has yet.
inline char* mkdtemp(char* pattern) {
    std::string base(pattern);
    if (base.size() < 6 || base.compare(base.size() - 6, 6, "XXXXXX") != 0) return nullptr;
    std::random_device seed;
    std::mt19937 random(seed());
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = base.size() - 6; i < base.size(); ++i) pattern[i] = letters[random() % 36];
        std::error_code failed;
        if (std::filesystem::create_directory(pattern, failed)) return pattern;
        if (failed) return nullptr;
    }
    return nullptr;
}
#endif
