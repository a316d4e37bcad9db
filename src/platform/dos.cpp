// DOS services on INT 21h.
//   02h character out        09h '$'-string out       25h/35h set/get vector
//   2Ch time of day          30h version              3Ch create
//   3Dh open (AL 0 read, 1 write, 2 both)             3Eh close
//   3Fh read                 40h write (CX 0 cuts the file here)
//   42h seek (AL 0 start, 1 current, 2 end)           4Ch end with AL
// Errors: carry set, AX = 2 file not found, 3 path not found, 4 too many
// open files, 5 access denied, 6 invalid handle, 12 invalid access.
#include "platform/dos.h"
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <string>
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

std::string readName(uint32_t address) {
    std::string name;
    while (memory[address] && name.size() < 128) name += char(memory[address++]);
    return name;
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
    std::string name = hostName(readName(linear({cpu.dx(), cpu.ds})), exists);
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
    int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return fail(errno == ENOENT ? 2 : 5);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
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
    uint32_t to = linear({cpu.dx(), cpu.ds});
    ssize_t got = ::read(fd, memory + to, cpu.cx());
    if (got < 0) return fail(5);
    cpu.setAx(uint16_t(got));
    succeed();
}

void writeFile() {
    uint16_t handle = cpu.bx();
    uint32_t from = linear({cpu.dx(), cpu.ds});
    if (handle == 1 || handle == 2) {
        consoleOut(reinterpret_cast<const char*>(memory + from), cpu.cx());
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
    ssize_t put = ::write(fd, memory + from, cpu.cx());
    if (put < 0) return fail(5);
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
        uint32_t at = linear({r.dx(), r.ds});
        size_t n = 0;
        while (memory[at + n] != '$' && n < 0xFFFF) ++n;
        consoleOut(reinterpret_cast<const char*>(memory + at), n);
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
} // namespace

void dosReset() {
    for (int& fd : files)
        if (fd >= 0) ::close(fd);
    files.fill(-1);
    setVector(0x21, installRoutine(dosCodeSegment, dos, "DOS services"));
    setVector(0x20, installRoutine(dosCodeSegment, terminate, "DOS terminate"));
    setVector(0x23, installRoutine(dosCodeSegment, terminate, "DOS break handler"));
}

} // namespace pc
