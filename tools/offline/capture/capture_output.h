// Where a capture goes: files and folders written under temporary names and
// put in place together only when everything succeeded, and ffmpeg run as a
// child process with an argument vector (never a shell), fed over a pipe.
#pragma once
#include <sys/types.h>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "capture/capture_lib.h"

namespace capture {

// One output of a capture. Outputs are put in place together (commitAll):
// each is first made ready, then committed, and an output committed
// before another fails is undone, so that a failed capture leaves nothing.
class Output {
public:
    virtual ~Output() = default;
    // Everything that can fail short of putting it in place: its name
    // checked again, a stream opened (a FIFO waits for its reader here).
    virtual void ready() = 0;
    virtual void commit() = 0;
    // Whether commit can be taken back: not for bytes sent into a stream.
    virtual bool undoable() const = 0;
    // Takes a commit back: an earlier file restored, a new one removed.
    virtual void undo() noexcept = 0;
    // How the output is named in messages.
    virtual std::string name() const = 0;
};

// Makes every output ready, then commits those that can be undone, then
// the streams; on a failure undoes what was committed and throws, saying
// whether anything was written all the same (a stream written before
// another failed). `interrupted` is asked between the steps.
void commitAll(const std::vector<Output*>& outputs, bool (*interrupted)() = nullptr);

// A file written under a temporary name and put in place on commit, or
// removed if never committed. A new name or a regular file gets its
// temporary beside it, hidden (".NAME.tmp-PID"), renamed over it on commit
// (the earlier file kept aside until the commit is final, so that it can
// be put back); a symbolic link is followed, so the file it names is
// replaced and the link stays; a FIFO or a character device (a pipe's
// reader, /dev/null) is opened when made ready and written into on commit,
// from a temporary in a scratch folder. Anything else (a folder, a
// socket, a block device) is refused, and so is a file that is there
// already unless it may be replaced.
class PendingFile final : public Output {
public:
    enum class Existing { refuse, replace };
    explicit PendingFile(const std::filesystem::path& final, Existing existing = Existing::refuse);
    ~PendingFile() override;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    const std::filesystem::path& temp() const { return temp_; }
    const std::filesystem::path& final() const { return final_; }
    // Where the bytes end up: the file at the end of the links, or the stream.
    const std::filesystem::path& target() const { return target_; }
    void write(const std::vector<uint8_t>& bytes) const;
    void ready() override;
    void commit() override;
    bool undoable() const override { return !stream_; }
    void undo() noexcept override;
    std::string name() const override { return final_.string(); }

private:
    void copyIntoStream();
    std::filesystem::path final_, target_, temp_, scratch_, backup_;
    Existing existing_;
    bool stream_ = false;
    int streamFd_ = -1;
    bool committed_ = false;
    enum class Earlier { none, swapped, linked } earlier_ = Earlier::none;  // where the replaced file waits
};

// A file of our own that is gone when the object is (an encoder's
// intermediate, beside a pending file's temporary).
class ScratchFile {
public:
    explicit ScratchFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Bytes into a new or emptied file.
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A folder of numbered frames, filled as "NAME.tmp-PID" and renamed on
// commit. The final folder must not exist yet, or be empty; a symbolic
// link is followed, so the folder it names is filled and the link stays.
// Compressing a PNG costs far more than making its frame, so several are
// written at once on threads of their own; each file is the same whatever
// the order.
class PendingFolder final : public Output {
public:
    explicit PendingFolder(const std::filesystem::path& final);
    ~PendingFolder() override;
    PendingFolder(const PendingFolder&) = delete;
    PendingFolder& operator=(const PendingFolder&) = delete;
    // frameNNNNN.png, RGB; the pixels are copied. A failed write is reported
    // here or when made ready.
    void writeFrame(uint64_t index, const uint8_t* rgb, int width, int height);
    // Waits for every frame, and checks that the final folder is still new or empty.
    void ready() override;
    void commit() override;
    bool undoable() const override { return true; }
    void undo() noexcept override;
    std::string name() const override { return final_.string(); }
    // The folder the frames end up in, at the end of any links.
    const std::filesystem::path& target() const { return target_; }

private:
    struct Job {
        uint64_t index = 0;
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
    };
    void work();
    void stopWorkers();
    void throwIfFailed();
    void checkTarget(const char* refusal) const;
    std::filesystem::path final_, target_, temp_;
    bool committed_ = false;
    bool hadEmptyFolder_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    size_t busy_ = 0;
    bool stopping_ = false;
    std::string failure_;
    std::vector<std::thread> workers_;
};

// The program's path: as given when it holds a slash, else found on PATH;
// empty when there is none.
std::string findProgram(const std::string& program);

// A child process with our data on its standard input (or /dev/null), its
// standard output to /dev/null and its standard error to a log kept for
// the error message.
class Encoder {
public:
    Encoder(const std::string& program, const std::vector<std::string>& arguments, bool feedInput);
    ~Encoder();  // a child still running is stopped
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    void write(const uint8_t* bytes, size_t count);
    // Closes its input and waits; fails unless it exits with 0.
    void finish();

private:
    [[noreturn]] void fail(const std::string& what);
    std::string program_;
    pid_t pid_ = -1;
    int input_ = -1;
    std::filesystem::path log_;
};

// What the video is wrapped in; WebM holds VP9 and Opus, the others H.264 and AAC.
enum class Container { mp4, matroska, quickTime, webm };

// The container a video's name asks for by its extension, in any case:
// .mp4, .mkv, .mov, .webm; none for another.
std::optional<Container> containerFor(const std::filesystem::path& video);

// The video alone from raw RGB frames on standard input, `fps` a second,
// in yuv420p, into an intermediate file the mux then reads.
std::vector<std::string> videoArguments(Container container, int width, int height, uint32_t fps,
                                        const std::filesystem::path& out);
// The encoded video and the WAV into the container, the video copied.
std::vector<std::string> muxArguments(Container container, const std::filesystem::path& video,
                                      const std::filesystem::path& wav, const std::filesystem::path& out);

} // namespace capture
