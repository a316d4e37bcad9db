#ifdef _WIN32
#include "host/windows/windows_edge.h"
#include <windows.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#include "host/desktop/real_host.h"
#include "platform/bios.h"
#include "platform/devices.h"
#include "platform/machine.h"

namespace host {

namespace {
namespace fs = std::filesystem;

// Counted on whichever thread the console's event lands.
std::atomic<int> breakEvents{0};
// Every break, the window's included.
std::atomic<int> hostBreaks{0};
std::atomic<bool> deadlineSet{false};

// The orderly end after a break takes some 20 ms; whatever holds it up
// longer (a pipe that takes no output, a display that does not answer)
// is cut short at the deadline, as a second break would.
constexpr DWORD breakDeadline_ms = 900;

// Nothing of a terminal to put back on Windows: the process simply ends.
[[noreturn]] void leaveNow(int status) {
    std::fflush(stderr);
    ExitProcess(UINT(status));
}

VOID CALLBACK onBreakDeadline(PVOID status, BOOLEAN) { leaveNow(int(reinterpret_cast<intptr_t>(status))); }

BOOL WINAPI onConsoleEvent(DWORD event) {
    int signal = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGHUP;
    // The program did not come to an end after the first: leave now.
    if (breakEvents.fetch_add(1) > 0) leaveNow(128 + signal);
    requestHostBreak(signal);
    // A closed console ends the process when the handler returns: it waits
    // here for the orderly end, which the deadline bounds.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(INFINITE);
    return TRUE;
}

// Standard input read on a thread of its own, so that the program's loop
// never waits on it.
struct InputReader {
    std::mutex lock;
    std::string bytes;
    bool end = false;
};

InputReader& inputReader() {
    // Never destroyed: the thread may still be in its ReadFile at exit.
    static InputReader* reader = [] {
        auto* r = new InputReader;
        std::thread([r] {
            HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
            char buffer[4096];
            DWORD got = 0;
            while (in && in != INVALID_HANDLE_VALUE && ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                std::lock_guard<std::mutex> held(r->lock);
                r->bytes.append(buffer, got);
            }
            std::lock_guard<std::mutex> held(r->lock);
            r->end = true;
        }).detach();
        return r;
    }();
    return *reader;
}

std::wstring wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

fs::path exeFolder() {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (n == 0) return {};
        if (n < name.size()) return fs::path(std::wstring(name.data(), n)).parent_path();
        name.resize(name.size() * 2);
    }
}

// Whether a file can be made in the folder: tried, since its permissions
// alone do not say (a read-only medium, a policy, a virtualised folder).
bool canWriteIn(const fs::path& folder) {
    fs::path probe = folder / (L".invite-" + std::to_wstring(GetCurrentProcessId()));
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

std::vector<char> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string>& keptNotes() {
    static std::vector<std::string> notes;
    return notes;
}

std::string said(const fs::path& folder) {
    std::error_code failed;
    try {
        return folder.string();
    } catch (const std::exception&) {
        return fs::current_path(failed).filename().string();
    }
}
} // namespace

void requestHostBreak(int signal) {
    hostBreaks.fetch_add(1);
    pc::requestBreak();
    bool none = false;
    if (!deadlineSet.compare_exchange_strong(none, true)) return;
    HANDLE timer = nullptr;
    CreateTimerQueueTimer(&timer, nullptr, onBreakDeadline, reinterpret_cast<PVOID>(intptr_t(128 + signal)),
                          breakDeadline_ms, 0, WT_EXECUTEONLYONCE);
}

void installBreakSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

void keepEarlyBreak() {
    if (breakEvents > 0) pc::requestBreak();
}

int hostBreakCount() { return hostBreaks.load(); }

std::string readStandardInput(bool& end) {
    InputReader& reader = inputReader();
    std::lock_guard<std::mutex> held(reader.lock);
    std::string bytes;
    bytes.swap(reader.bytes);
    end = reader.end;
    return bytes;
}

bool standardInputIsPipe() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    return in && in != INVALID_HANDLE_VALUE && GetFileType(in) == FILE_TYPE_PIPE;
}

std::string enterProgramFolder() {
    std::error_code failed;
    const fs::path program = exeFolder();
    const fs::path module = program / "skyg1az.mod";
    // Music beside the exe: its folder is the program's. Without it, the
    // current folder, as the other builds have it.
    if (program.empty() || !fs::is_regular_file(module, failed)) return said(fs::current_path(failed));
    fs::path folder = program;
    if (!canWriteIn(program)) {
        // The user's own folder, with the music beside the settings; a
        // copy that differs from the exe's is brought up to date.
        const char* appData = std::getenv("APPDATA");
        fs::path own = appData ? fs::path(appData) / "leto-invite" : fs::path();
        if (!own.empty() && (fs::create_directories(own, failed), fs::is_directory(own, failed))) {
            fs::path copy = own / "skyg1az.mod";
            if (!fs::is_regular_file(copy, failed) || fileBytes(copy) != fileBytes(module))
                fs::copy_file(module, copy, fs::copy_options::overwrite_existing, failed);
            if (fs::is_regular_file(copy, failed)) folder = own;
        }
    }
    fs::current_path(folder, failed);
    return said(fs::current_path(failed));
}

std::string windowsNoPictureNote() {
    return "invite: nothing is shown: no window could be opened, and this Windows build draws on no console; "
           "keys are read from standard input, where Esc ends the intro";
}

void keepNote(const std::string& note) {
    std::fprintf(stderr, "%s\n", note.c_str());
    keptNotes().push_back(note);
}

bool writeKeptNotesOnScreen() {
    if (keptNotes().empty() || pc::videoMode() != 0x03) return false;
    constexpr size_t columns = 79;  // the 80th would wrap the cursor to a line of its own
    auto type = [](const std::string& text) {
        for (char c : text) pc::biosTeletype(uint8_t(c));
    };
    for (const std::string& note : keptNotes()) {
        // Broken at blanks: the BIOS would cut words at the screen's edge.
        std::string line;
        size_t at = 0;
        while (at < note.size()) {
            size_t next = note.find(' ', at);
            if (next == std::string::npos) next = note.size();
            std::string word = note.substr(at, next - at);
            if (!line.empty() && line.size() + 1 + word.size() > columns) {
                type(line + "\r\n");
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
            at = next + 1;
        }
        type(line + "\r\n");
    }
    return true;
}

void showKeptNotesInBox() {
    if (keptNotes().empty()) return;
    std::string text;
    for (const std::string& note : keptNotes()) text += (text.empty() ? "" : "\n\n") + note;
    MessageBoxW(nullptr, wide(text).c_str(), L"invite", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

void showNoteBox(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    MessageBoxW(nullptr, wide(text).c_str(), L"invite", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

} // namespace host
#endif
