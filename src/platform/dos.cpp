// DOS services on INT 21h.
//   02h character out        09h '$'-string out       25h/35h set/get vector
//   2Ch time of day          30h version              3Ch create
//   3Dh open (AL 0 read, 1 write, 2 both)             3Eh close
//   3Fh read                 40h write (CX 0 cuts the file here)
//   42h seek (AL 0 start, 1 current, 2 end)           4Ch end with AL
//   51h/62h BX = the program's PSP segment
// Buffers wrap within their segment, as real-mode offsets do: bytes past
// offset FFFFh are those at offset 0 of the same segment. A write that
// fills the disk returns the count it stored with carry clear (AX < CX).
// The PSP (07F0h, just below the program) holds INT 20h at 0000h, the top
// of memory at 0002h, the environment's segment at 002Ch and an empty
// command tail at 0080h. The environment (0100h) holds NAME=value strings,
// an empty string, the word 1 and the program's path.
// Errors: carry set, AX = 2 file not found, 3 path not found, 4 too many
// open files, 5 access denied, 6 invalid handle, 12 invalid access.
#include "platform/dos.h"
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace pc {

namespace {
constexpr int firstFileHandle = 5;  // 0..4: the standard devices
std::array<int, 20> files = [] {     // host descriptors, -1 free
    std::array<int, 20> none;
    none.fill(-1);
    return none;
}();

void fail(uint16_t code) {
    cpu.setAx(code);
    cpu.setFlag(Registers::carryFlag, true);
}
void succeed() { cpu.setFlag(Registers::carryFlag, false); }

// A byte of a segment, the offset wrapping within it.
uint8_t& inSegment(uint16_t segment, uint16_t offset) { return memory[uint32_t(segment) * 16 + offset]; }

std::string readName(uint16_t segment, uint16_t offset) {
    std::string name;
    while (name.size() < 128) {
        char c = char(inSegment(segment, offset));
        if (!c) break;
        name += c;
        offset = uint16_t(offset + 1);
    }
    return name;
}

// A transfer of `count` bytes at segment:offset in at most two pieces: up
// to the segment's end, then from its offset 0. `move` returns the bytes it
// moved, or -1; a short piece ends the transfer.
template <typename Move>
ssize_t inPieces(uint16_t segment, uint16_t offset, uint16_t count, Move move) {
    uint32_t first = std::min<uint32_t>(count, 0x10000u - offset);
    ssize_t done = move(&inSegment(segment, offset), first);
    if (done < 0 || uint32_t(done) < first || first == count) return done;
    ssize_t more = move(&inSegment(segment, 0), count - first);
    return more < 0 ? done : done + more;
}

// The directory entry a DOS name stands for, or "" when the name is no plain file name.
std::string hostName(const std::string& dosName, bool& exists) {
    exists = false;
    if (dosName.empty() || dosName == "." || dosName == ".." ||
        dosName.find_first_of("/\\:") != std::string::npos)
        return "";
    if (DIR* dir = opendir(".")) {
        while (dirent* entry = readdir(dir))
            if (strcasecmp(entry->d_name, dosName.c_str()) == 0) {
                std::string found = entry->d_name;
                closedir(dir);
                exists = true;
                return found;
            }
        closedir(dir);
    }
    return dosName;
}

int freeHandle() {
    for (int h = firstFileHandle; h < int(files.size()); ++h)
        if (files[h] < 0) return h;
    return -1;
}

void openFile(bool create) {
    bool exists = false;
    std::string name = hostName(readName(cpu.ds, cpu.dx()), exists);
    if (name.empty()) return fail(3);
    if (!create && !exists) return fail(2);
    int handle = freeHandle();
    if (handle < 0) return fail(4);
    int flags = 0;
    if (create) flags = O_RDWR | O_CREAT | O_TRUNC;
    else switch (cpu.al() & 7) {
        case 0: flags = O_RDONLY; break;
        case 1: flags = O_WRONLY; break;
        case 2: flags = O_RDWR; break;
        default: return fail(12);
        }
    // Only plain files: a FIFO, a device or a folder under the name is
    // access denied, and never opened, since opening a FIFO waits for its
    // other end. Without blocking all the same, in case the entry changes
    // between the look and the open; fstat then has the last word.
    struct stat info {};
    if (exists && stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return fail(5);
#ifdef _WIN32
    // Binary, or a read would end at the first ^Z; Windows opens no FIFO.
    int fd = ::open(name.c_str(), flags | O_BINARY | O_NOINHERIT, 0644);
    if (fd < 0) return fail(errno == ENOENT ? 2 : 5);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
#else
    int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return fail(errno == ENOENT ? 2 : 5);
    int status = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || status < 0 ||
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
#endif
        ::close(fd);
        return fail(5);
    }
    files[handle] = fd;
    cpu.setAx(uint16_t(handle));
    succeed();
}

int descriptor(uint16_t handle) {
    if (handle < files.size() && handle >= firstFileHandle) return files[handle];
    return -1;
}

void consoleOut(const char* text, size_t n) {
    host().consoleWrite({text, n});
    for (size_t i = 0; i < n; ++i) biosTeletype(uint8_t(text[i]));
}

void readFile() {
    uint16_t handle = cpu.bx();
    int fd = descriptor(handle);
    if (fd < 0) return fail(6);
    ssize_t got = inPieces(cpu.ds, cpu.dx(), cpu.cx(), [fd](uint8_t* to, size_t n) { return ::read(fd, to, n); });
    if (got < 0) return fail(5);
    cpu.setAx(uint16_t(got));
    succeed();
}

void writeFile() {
    uint16_t handle = cpu.bx();
    if (handle == 1 || handle == 2) {
        inPieces(cpu.ds, cpu.dx(), cpu.cx(), [](uint8_t* from, size_t n) {
            consoleOut(reinterpret_cast<const char*>(from), n);
            return ssize_t(n);
        });
        cpu.setAx(cpu.cx());
        return succeed();
    }
    int fd = descriptor(handle);
    if (fd < 0) return fail(6);
    if (cpu.cx() == 0) {
        off_t here = lseek(fd, 0, SEEK_CUR);
        if (here < 0 || ftruncate(fd, here) != 0) return fail(5);
        cpu.setAx(0);
        return succeed();
    }
    bool full = false;
    ssize_t put = inPieces(cpu.ds, cpu.dx(), cpu.cx(), [fd, &full](uint8_t* from, size_t n) {
        size_t stored = 0;
        while (stored < n) {
            ssize_t w = ::write(fd, from + stored, n - stored);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && errno == ENOSPC) {
                full = true;
                break;
            }
            if (w < 0) return stored ? ssize_t(stored) : ssize_t(-1);
            stored += size_t(w);
        }
        return ssize_t(stored);
    });
    if (put < 0 && !full) return fail(5);
    if (put < 0) put = 0;
    cpu.setAx(uint16_t(put));
    succeed();
}

void seekFile() {
    int fd = descriptor(cpu.bx());
    if (fd < 0) return fail(6);
    int32_t distance = int32_t(uint32_t(cpu.cx()) << 16 | cpu.dx());
    int whence = cpu.al() == 0 ? SEEK_SET : cpu.al() == 1 ? SEEK_CUR : cpu.al() == 2 ? SEEK_END : -1;
    if (whence < 0) return fail(1);
    off_t at = lseek(fd, distance, whence);
    if (at < 0) return fail(25);
    cpu.setDx(uint16_t(uint64_t(at) >> 16));
    cpu.setAx(uint16_t(at));
    succeed();
}

void closeFile() {
    int fd = descriptor(cpu.bx());
    if (fd < 0) return fail(6);
    files[cpu.bx()] = -1;
    if (::close(fd) != 0) return fail(6);
    succeed();
}

void closeAll() {
    for (int& fd : files)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

void dos() {
    Registers& r = cpu;
    switch (r.ah()) {
    case 0x02: {
        char c = char(r.dl());
        consoleOut(&c, 1);
        break;
    }
    case 0x09: {
        std::string text;
        for (uint16_t at = r.dx(); text.size() < 0xFFFF && inSegment(r.ds, at) != '$'; at = uint16_t(at + 1))
            text += char(inSegment(r.ds, at));
        consoleOut(text.data(), text.size());
        break;
    }
    case 0x25: setVector(r.al(), {r.dx(), r.ds}); break;
    case 0x35: {
        FarPtr v = getVector(r.al());
        r.setBx(v.offset);
        r.es = v.segment;
        break;
    }
    case 0x2C: {
        TimeOfDay t = host().timeOfDay();
        r.setCh(t.hour);
        r.setCl(t.minute);
        r.setDh(t.second);
        r.setDl(t.hundredths);
        break;
    }
    case 0x30: r.setAx(0x0005); break;
    case 0x3C: openFile(true); break;
    case 0x3D: openFile(false); break;
    case 0x3E: closeFile(); break;
    case 0x3F: readFile(); break;
    case 0x40: writeFile(); break;
    case 0x42: seekFile(); break;
    case 0x51:
    case 0x62: r.setBx(pspSegment); break;
    case 0x4C:
        closeAll();
        throw ProgramExit{r.al()};
    default: fail(1); break;
    }
}

void terminate() {
    closeAll();
    throw ProgramExit{0};
}

// The strings of the program's environment: the usual ones, the cards'
// descriptions, then the host's own.
std::vector<std::string> environmentStrings(const MachineConfig& config) {
    std::vector<std::string> strings = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"};
    if (const auto& sb = config.soundBlaster) {
        char text[64];
        std::snprintf(text, sizeof text, "BLASTER=A%X I%u D%u H%u T%u", sb->port, sb->irq, sb->dma, sb->highDma,
                      sb->type);
        strings.push_back(text);
    }
    if (config.ultraSound) strings.push_back("ULTRASND=" + config.ultraSound->variable);
    strings.insert(strings.end(), config.environment.begin(), config.environment.end());
    return strings;
}

void buildEnvironment() {
    static constexpr char programPath[] = "C:\\INVITE.EXE";
    std::vector<uint8_t> block;
    for (const std::string& s : environmentStrings(machineConfig())) {
        if (s.empty() || s.find('=') == std::string::npos || s.find('\0') != std::string::npos)
            machineFault("environment string \"" + s + "\" is not NAME=value");
        block.insert(block.end(), s.begin(), s.end());
        block.push_back(0);
    }
    block.push_back(0);  // the empty string that ends the strings
    block.push_back(1);  // one string follows: the program's path
    block.push_back(0);
    block.insert(block.end(), programPath, programPath + sizeof programPath);
    if (block.size() > environmentBytes) machineFault("the DOS environment does not fit in its block");
    std::copy(block.begin(), block.end(), seg(environmentSegment));

    uint8_t* psp = seg(pspSegment);
    psp[0] = 0xCD;  // INT 20h
    psp[1] = 0x20;
    poke16(uint32_t(pspSegment) * 16 + 0x02, 0xA000);
    poke16(uint32_t(pspSegment) * 16 + 0x2C, environmentSegment);
    psp[0x80] = 0;
    psp[0x81] = 0x0D;
}
} // namespace

void dosReset() {
    for (int& fd : files)
        if (fd >= 0) ::close(fd);
    files.fill(-1);
    setVector(0x21, installRoutine(dosCodeSegment, dos, "DOS services"));
    setVector(0x20, installRoutine(dosCodeSegment, terminate, "DOS terminate"));
    setVector(0x23, installRoutine(dosCodeSegment, terminate, "DOS break handler"));
    buildEnvironment();
}

} // namespace pc
