// The sound settings file: the seven settings as little-endian 16-bit
// words, 14 bytes, no header. Each operation returns only on success; a
// failing step ends the program through kitFatalError.
#pragma once
#include <cstdint>
#include "sound/kit_errors.h"

inline constexpr const char* settingsFileName = "MIDAS.CFG";
inline constexpr uint16_t settingsFileBytes = 14;

// `exists` := 1 when the file opens for reading (it is closed again), else 0;
// a file that is there but does not open counts as missing. Always ok.
KitError kitFileExists(const char* fileName, uint16_t& exists);
// Written from its start over an existing file (not shortened), or created.
void kitSaveSettings(const char* fileName);
// The first 14 bytes into soundSettings; the rest of the file is not read.
void kitLoadSettings(const char* fileName);
