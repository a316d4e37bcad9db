// The sound kit's files, through DOS. Each routine returns ok or a code and
// reports its failures to errorTrace. A file is a small record on the heap
// that holds the DOS handle.
#pragma once
#include <cstdint>
#include "platform/memory.h"
#include "sound/kit_errors.h"

enum class KitFileMode : uint8_t {
    read,   // an existing file, read only
    write,  // an existing file written from its start and not shortened, or a new one
};

struct KitFile {
    pc::FarPtr record;  // on the heap; null when not open
};

// DOS open errors become: 2 fileNotFound, 3 invalidPath, 4 tooManyFiles,
// 5 accessDenied, anything else fileOpen; no memory for the record outOfMemory.
KitError kitFileOpen(const char* name, KitFileMode mode, KitFile& file);
KitError kitFileClose(KitFile& file);  // invalidFileHandle when DOS refuses
KitError kitFileSize(KitFile& file, uint32_t& size);
// Reads `count` bytes to `to`, crossing segments as needed; fewer bytes
// than asked is endOfFile, a DOS error invalidFileHandle (6), accessDenied
// (5) or fileRead.
KitError kitFileRead(KitFile& file, pc::FarPtr to, uint32_t count);
// Fewer bytes stored than asked is diskFull; a DOS error invalidFileHandle
// (6), accessDenied (5) or fileWrite.
KitError kitFileWrite(KitFile& file, pc::FarPtr from, uint32_t count);
KitError kitFileSeek(KitFile& file, uint32_t position);
KitError kitFilePosition(KitFile& file, uint32_t& position);

// Kit strings for DOS: copies a C string into the kit's scratch area in the
// program's data segment and returns its far address.
pc::FarPtr kitScratchString(const char* text);
