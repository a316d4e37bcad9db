/*
 * Turns error codes into text and ends the program with it. Both fatal routes meet in endWith,
 * which records the code, builds the line and passes it to fatalExit through the kit's scratch
 * area. The ordinary route runs kitShutdown first; the shutdown's own failure route does not, so
 * it cannot loop.
 */
#include "sound/kit_errors.h"
#include <cstring>
#include <iterator>
#include "machine/memory_services.h"
#include "sound/kit_devices.h"
#include "sound/kit_files.h"

namespace {
// Indexed by the KitError value, so a new code needs its message at the same place.
constexpr const char* messages[] = {
    "OK",
    "Undefined error",
    "Out of conventional memory",
    "Conventional memory heap corrupted",
    "Invalid conventional memory block",
    "Out of EMS memory",
    "EMS memory heap corrupted",
    "Invalid EMS memory block",
    "Expanded Memory Manager failure",
    "Out of soundcard memory",
    "Soundcard memory heap corrupted",
    "Invalid soundcard memory block",
    "Out of instrument handles",
    "Unable to open file",
    "Unable to read file",
    "Invalid module file",
    "Invalid instrument in module",
    "Invalid pattern data in module",
    "Invalid channel number",
    "Invalid instrument handle",
    "Sound Device channels not open",
    "Sound Device hardware failure",
    "Invalid function arguments",
    "File does not exist",
    "Invalid file handle",
    "Access denied",
    "File exists",
    "Too many open files",
    "Disk full",
    "Unexpected end of file",
    "Invalid path",
    "Unable to write file",
    "Unable to lock Virtual DMA buffer",
    "Unable to use Virtual DMA Services",
    "Invalid Virtual DMA Service version",
    "DPMI failure",
    "Invalid segment descriptor",
    "Out of system resources",
};

KitError endingError = KitError::ok;

[[noreturn]] void endWith(const char* prefix, KitError code) {
    endingError = code;
    // The longest prefix has 38 characters and the longest message 35, so 74 bytes with the zero;
    // check this when adding longer text.
    char line[128];
    std::strcpy(line, prefix);
    std::strcat(line, kitErrorMessage(code));
    fatalExit(kitScratchString(line));
}
} // namespace

const char* kitErrorMessage(KitError code) {
    auto n = size_t(code);
    // A code past the table, such as 38, reads "Undefined error".
    return n < std::size(messages) ? messages[n] : messages[size_t(KitError::undefined)];
}

KitError kitEndingError() { return endingError; }

KitError kitTrace(KitError code, KitOperation operation) {
    errorTrace(uint16_t(code), uint16_t(operation));
    return code;
}

[[noreturn]] void kitFatalError(KitError code) {
    // If this shutdown itself fails, it ends the program there, and its code replaces the one
    // passed in here.
    kitShutdown();
    endWith("MIDAS Error: ", code);
}

[[noreturn]] void kitShutdownFailure(KitError code) { endWith("FATAL MIDAS uninitialization failure: ", code); }
