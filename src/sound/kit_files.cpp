// Files through INT 21h: 3Dh open, 3Ch create, 3Eh close, 3Fh read,
// 40h write, 42h seek. Transfers go in pieces of at most 32 KiB so that a
// buffer is always addressed with a small offset.
#include "sound/kit_files.h"
#include <cstring>
#include "platform/cpu.h"
#include "platform/runtime.h"
#include "sound/kit_memory.h"

namespace {
// The handle is a word at offset 0 and the mode a byte at offset 2. Allocation and both frees must
// use this same size.
constexpr uint16_t recordSize = 8;  // the DOS handle, then the mode
// One shared area of 512 bytes: each kitScratchString overwrites the string before it.
constexpr uint32_t scratch = uint32_t(rt::dataSegment) * 16 + 0x800;
constexpr uint32_t scratchSize = 0x200;
// Also keeps each piece within the 16-bit count that DOS takes in CX.
constexpr uint32_t pieceBytes = 0x8000;

// Needs an open file, since it reads the handle through the record.
uint16_t handleOf(const KitFile& file) { return pc::peek16(pc::linear(file.record)); }

// INT 21h with the registers set; the DOS error code, or 0.
uint16_t dos(uint8_t function, uint16_t bx, uint16_t cx, pc::FarPtr dsdx, uint8_t al = 0) {
    pc::cpu.setAh(function);
    pc::cpu.setAl(al);
    pc::cpu.setBx(bx);
    pc::cpu.setCx(cx);
    pc::cpu.ds = dsdx.segment;
    pc::cpu.setDx(dsdx.offset);
    pc::interrupt(0x21);
    // DOS sets carry on failure, with the code in AX. On success the results stay in pc::cpu, and
    // callers must read them before another call changes the registers.
    return pc::cpu.carry() ? pc::cpu.ax() : 0;
}

KitError openError(uint16_t dosError) {
    switch (dosError) {
    case 2: return KitError::fileNotFound;
    case 3: return KitError::invalidPath;
    case 4: return KitError::tooManyFiles;
    case 5: return KitError::accessDenied;
    default: return KitError::fileOpen;
    }
}

// Codes 5 and 6 mean the same for every caller; `otherwise` names the operation that failed.
KitError transferError(uint16_t dosError, KitError otherwise) {
    if (dosError == 6) return KitError::invalidFileHandle;
    if (dosError == 5) return KitError::accessDenied;
    return otherwise;
}
} // namespace

pc::FarPtr kitScratchString(const char* text) {
    // Longer text is cut to 511 bytes to leave room for the zero.
    size_t n = std::min<size_t>(std::strlen(text), scratchSize - 1);
    std::memcpy(pc::memory + scratch, text, n);
    pc::memory[scratch + n] = 0;
    return pc::normalise(scratch);
}

KitError kitFileOpen(const char* name, KitFileMode mode, KitFile& file) {
    file.record = {};
    pc::FarPtr record;
    // The record is allocated before DOS is called, so running out of memory cannot leave a DOS
    // handle open.
    if (KitError e = kitMemAlloc(recordSize, record); e != KitError::ok) return kitTrace(e, KitOperation::fileOpen);
    pc::FarPtr dosName = kitScratchString(name);
    uint16_t error = dos(0x3D, 0, 0, dosName, mode == KitFileMode::read ? 0 : 1);
    // Creating only after "file not found" keeps an existing file's contents, because function 3Ch
    // would cut it to zero length.
    if (error == 2 && mode == KitFileMode::write) error = dos(0x3C, 0, 0, dosName);
    if (error != 0) {
        kitMemFree(record, recordSize);
        return kitTrace(openError(error), KitOperation::fileOpen);
    }
    // AX still holds the handle from the successful open or create.
    pc::poke16(pc::linear(record), pc::cpu.ax());
    pc::poke8(pc::linear(record) + 2, uint8_t(mode));
    file.record = record;
    return KitError::ok;
}

KitError kitFileClose(KitFile& file) {
    if (file.record == pc::FarPtr{}) return kitTrace(KitError::invalidFileHandle, KitOperation::fileClose);
    uint16_t error = dos(0x3E, handleOf(file), 0, {});
    // The record is freed even when DOS refuses the close, so a second close finds a null record
    // and returns invalidFileHandle.
    kitMemFree(file.record, recordSize);
    file.record = {};
    if (error != 0) return kitTrace(KitError::invalidFileHandle, KitOperation::fileClose);
    return KitError::ok;
}

KitError kitFileSeek(KitFile& file, uint32_t position) {
    // The position goes in CX:DX, so DX travels as the offset of the far pointer. Position 0x12345
    // gives CX = 1 and DX = 0x2345; AL = 0 counts from the start of the file.
    uint16_t error = dos(0x42, handleOf(file), uint16_t(position >> 16), {uint16_t(position), 0}, 0);
    if (error != 0) return kitTrace(transferError(error, KitError::undefined), KitOperation::fileSeek);
    return KitError::ok;
}

KitError kitFilePosition(KitFile& file, uint32_t& position) {
    // Moving by 0 from the current position (AL = 1) changes nothing and returns the position in
    // DX:AX.
    uint16_t error = dos(0x42, handleOf(file), 0, {}, 1);
    if (error != 0) return kitTrace(transferError(error, KitError::undefined), KitOperation::filePosition);
    position = uint32_t(pc::cpu.dx()) << 16 | pc::cpu.ax();
    return KitError::ok;
}

KitError kitFileSize(KitFile& file, uint32_t& size) {
    uint32_t here = 0;
    if (KitError e = kitFilePosition(file, here); e != KitError::ok) return kitTrace(e, KitOperation::fileSize);
    // Moving by 0 from the end (AL = 2) returns the size, but leaves the file there, hence the
    // seek back to `here`. A failure inside the helpers is traced twice, under their operation and
    // then under fileSize.
    uint16_t error = dos(0x42, handleOf(file), 0, {}, 2);
    if (error != 0) return kitTrace(transferError(error, KitError::undefined), KitOperation::fileSize);
    size = uint32_t(pc::cpu.dx()) << 16 | pc::cpu.ax();
    if (KitError e = kitFileSeek(file, here); e != KitError::ok) return kitTrace(e, KitOperation::fileSize);
    return KitError::ok;
}

namespace {
// Reads (3Fh) or writes (40h) in pieces; a piece that moves fewer bytes
// than asked is `shortPiece`, a DOS error as transferError gives it.
KitError transfer(KitFile& file, uint8_t function, pc::FarPtr buffer, uint32_t count, KitError otherwise,
                  KitError shortPiece, KitOperation operation) {
    uint32_t at = pc::linear(buffer);
    while (count > 0) {
        // 100,000 bytes go as three pieces of 32,768 and one of 1,696. A count of 0 returns ok
        // without calling DOS.
        uint16_t piece = uint16_t(std::min(count, pieceBytes));
        uint16_t error = dos(function, handleOf(file), piece, pc::normalise(at));
        if (error != 0) return kitTrace(transferError(error, otherwise), operation);
        // DOS reports a short transfer without carry, only through the count in AX. Bytes already
        // moved stay moved, and the file position has advanced past them.
        if (pc::cpu.ax() < piece) return kitTrace(shortPiece, operation);
        at += piece;
        count -= piece;
    }
    return KitError::ok;
}
} // namespace

KitError kitFileRead(KitFile& file, pc::FarPtr to, uint32_t count) {
    return transfer(file, 0x3F, to, count, KitError::fileRead, KitError::endOfFile, KitOperation::fileRead);
}

KitError kitFileWrite(KitFile& file, pc::FarPtr from, uint32_t count) {
    // A short write is taken as a full disk, where a short read means the end of the file.
    return transfer(file, 0x40, from, count, KitError::fileWrite, KitError::diskFull, KitOperation::fileWrite);
}
