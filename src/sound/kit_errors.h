// The sound kit's error codes and its two ways out: a failing step ends
// the program with "MIDAS Error: " and the code's message, a failing
// shutdown with "FATAL MIDAS uninitialization failure: ".
#pragma once
#include <cstdint>

enum class KitError : uint16_t {
    ok = 0,
    undefined = 1,
    outOfMemory = 2,
    heapCorrupted = 3,
    invalidBlock = 4,
    outOfEms = 5,
    emsHeapCorrupted = 6,
    invalidEmsBlock = 7,
    emmFailure = 8,
    outOfCardMemory = 9,
    cardHeapCorrupted = 10,
    invalidCardBlock = 11,
    outOfInstruments = 12,
    fileOpen = 13,
    fileRead = 14,
    invalidModule = 15,
    invalidInstrument = 16,
    invalidPatterns = 17,
    invalidChannel = 18,
    invalidInstrumentHandle = 19,
    channelsNotOpen = 20,
    hardwareFailure = 21,
    invalidArguments = 22,
    fileNotFound = 23,
    invalidFileHandle = 24,
    accessDenied = 25,
    fileExists = 26,
    tooManyFiles = 27,
    diskFull = 28,
    endOfFile = 29,
    invalidPath = 30,
    fileWrite = 31,
    vdsLock = 32,
    vdsUnavailable = 33,
    vdsVersion = 34,
    dpmiFailure = 35,
    invalidDescriptor = 36,
    outOfResources = 37,
};

const char* kitErrorMessage(KitError code);

// The numbers errorTrace is given for the kit's failing routines.
enum class KitOperation : uint16_t {
    memAlloc = 400,
    memFree = 401,
    fileOpen = 1200,
    fileClose = 1201,
    fileSize = 1202,
    fileRead = 1203,
    fileWrite = 1204,
    fileSeek = 1205,
    filePosition = 1206,
};

// Reports a failed routine to errorTrace and hands the code back.
KitError kitTrace(KitError code, KitOperation operation);

// kitShutdown, then fatalExit with "MIDAS Error: " and the message.
[[noreturn]] void kitFatalError(KitError code);
// fatalExit with "FATAL MIDAS uninitialization failure: " and the message.
[[noreturn]] void kitShutdownFailure(KitError code);

// The code of the last of those two ends (KitError::ok before any): the
// host adds what it knows to some of them once the program has ended.
KitError kitEndingError();

// A step that must succeed: on failure the program ends through kitFatalError.
inline void kitCheck(KitError code) {
    if (code != KitError::ok) kitFatalError(code);
}
