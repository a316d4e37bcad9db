// What each fuzz target does with one input. The libFuzzer targets in
// fuzz/ call these, and so does the regression test, which feeds them every
// input kept in fuzz/regressions/<target>/. A broken rule aborts with a
// line saying which; a clean end of the program is not a fault.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fuzz {

// The file as "skyg1az.mod": the kit started on No Sound reads and plays it.
void moduleReader(const uint8_t* data, size_t size);
// The file as "MIDAS.CFG": loaded, then the kit started from it.
void settingsLoader(const uint8_t* data, size_t size);
// A program's calls of the DOS file services, registers as it pleases.
void dosFiles(const uint8_t* data, size_t size);
// Bytes through both key decoders.
void terminalKeys(const uint8_t* data, size_t size);
// Bytes through the pipe typist, arriving in pieces, polled at odd times.
void pipeTypist(const uint8_t* data, size_t size);

struct Target {
    const char* name;  // the folder name under fuzz/corpus and fuzz/regressions
    void (*run)(const uint8_t* data, size_t size);
};
inline constexpr Target targets[] = {
    {"module_reader", moduleReader}, {"settings_loader", settingsLoader}, {"dos_files", dosFiles},
    {"terminal_keys", terminalKeys}, {"pipe_typist", pipeTypist},
};

// Aborts the process with "fuzz rule broken: <what>".
[[noreturn]] void broken(const char* what);

} // namespace fuzz
