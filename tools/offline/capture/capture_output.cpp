/*
 * Keeps a capture's results out of sight until they are complete, then puts them in place
 * together. Files and frame folders are built under temporary names next to their targets, while
 * FIFOs and character devices get their bytes copied in at the end. commitAll makes every output
 * ready first, then commits those that can be undone, and the streams last, so that a failure can
 * still take back what was renamed. Frames for a folder go through a bounded queue to worker
 * threads, which share the queue, the stop flag and the first failure under one mutex. Encoder
 * runs a child program with an optional input pipe and a log of its error output, and the argument
 * builders at the end make its command lines.
 */
#include "capture/capture_output.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include "host/desktop/png_writer.h"

// POSIX leaves this declaration to the program; the child is started with this same environment.
extern char** environ;

namespace capture {

namespace fs = std::filesystem;

namespace {
fs::path tempBeside(const fs::path& final, bool hidden) {
    std::string name = (hidden ? "." : "") + final.filename().string() + ".tmp-" + std::to_string(getpid());
    return final.parent_path() / name;
}

// An absolute path still means the same file after the current directory changes. A path that ends
// in a slash, such as "clips/", has no file name and is refused.
fs::path absoluteOf(const fs::path& p) {
    std::error_code e;
    fs::path a = fs::absolute(p, e);
    if (e || p.filename().empty()) throw CaptureError("\"" + p.string() + "\" is no file name");
    return a;
}

void checkFolderOf(const fs::path& p) {
    std::error_code e;
    if (!fs::is_directory(p.parent_path(), e)) throw CaptureError("there is no folder " + p.parent_path().string());
}

// The name a chain of symbolic links ends at; the path itself when it is none.
fs::path followLinks(fs::path p) {
    // The bound is what ends a loop of links: after 40 hops the path is given up.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code e;
        // symlink_status looks at the link itself, so a link to a file that does not exist yet is
        // followed too, and the file will be made where it points.
        if (!fs::is_symlink(fs::symlink_status(p, e))) return p;
        fs::path to = fs::read_symlink(p, e);
        if (e) throw CaptureError("cannot read the link " + p.string() + ": " + e.message());
        // A relative link counts from the folder the link is in: /a/out pointing to ../b/x becomes
        // /a/../b/x.
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    throw CaptureError(p.string() + " is a link in a loop of links");
}

// A break (Ctrl-C) while a reader keeps us waiting ends the write, as it ends the run.
void writeAll(int fd, const uint8_t* bytes, size_t count, const fs::path& name) {
    // A pipe or device may take fewer bytes than offered, so the rest is offered again until none
    // is left.
    while (count > 0) {
        ssize_t put = ::write(fd, bytes, count);
        if (put <= 0) throw CaptureError("cannot write " + name.string() + ": " + std::strerror(errno));
        bytes += put;
        count -= size_t(put);
    }
}
} // namespace

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the last buffered bytes, so the check has to come after it to notice a disk
    // that filled up at the end.
    out.close();
    if (!out) throw CaptureError("cannot write " + path.string() + ": " + std::strerror(errno));
}

// Sorts the path into stream or plain file and settles where write() puts the bytes in the
// meantime. Problems that can be seen now are thrown here, before the time for a run is spent.
PendingFile::PendingFile(const fs::path& final, Existing existing) : final_(absoluteOf(final)), existing_(existing) {
    struct stat st {};
    if (stat(final_.c_str(), &st) == 0) {  // through any links
        if (S_ISDIR(st.st_mode)) throw CaptureError(final_.string() + " is a folder");
        stream_ = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
        if (!stream_ && !S_ISREG(st.st_mode))
            throw CaptureError(final_.string() + " is neither a file nor a FIFO nor a character device");
    } else if (errno != ENOENT && errno != ENOTDIR) {
        throw CaptureError("cannot look at " + final_.string() + ": " + std::strerror(errno));
    }
    if (stream_) {
        // Opened only when the capture is done: a FIFO's reader waits until then.
        if (access(final_.c_str(), W_OK) != 0)
            throw CaptureError("cannot write " + final_.string() + ": " + std::strerror(errno));
        target_ = final_;
        std::string pattern = (fs::temp_directory_path() / "capture-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so afterwards the pattern holds the
        // folder's real name.
        if (!mkdtemp(pattern.data())) throw CaptureError("cannot make a scratch folder in " + pattern);
        scratch_ = pattern;
        temp_ = scratch_ / final_.filename();
        return;
    }
    // A rename onto a link would replace the link; going to its end replaces the file there and
    // leaves the link as it is.
    target_ = followLinks(final_);
    checkFolderOf(target_);
    std::error_code e;
    if (existing_ == Existing::refuse && fs::exists(fs::symlink_status(target_, e)))
        throw CaptureError(final_.string() + " is there already (--force replaces it)");
    temp_ = tempBeside(target_, true);
}

PendingFile::~PendingFile() {
    // Still open only when ready() opened the stream and no commit took it over.
    if (streamFd_ >= 0) close(streamFd_);
    std::error_code ignored;
    // Uncommitted, the temporary is ours; committed over an earlier file, it holds that file.
    if (!committed_ || earlier_ == Earlier::swapped) fs::remove(temp_, ignored);
    if (!backup_.empty()) fs::remove(backup_, ignored);
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
}

void PendingFile::write(const std::vector<uint8_t>& bytes) const { writeFile(temp_, bytes); }

// Makes every check that can be made without touching the target, so that commitAll can learn of a
// refusal while nothing has been renamed yet. For a stream it also opens the descriptor that
// copyIntoStream uses.
void PendingFile::ready() {
    if (stream_) {
        // Waits for a FIFO's reader; a break ends the wait.
        int out = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (out < 0) throw CaptureError("cannot open " + target_.string() + ": " + std::strerror(errno));
        // It may have been swapped for something else since it was looked at.
        struct stat st {};
        // Looking at the open descriptor, not the name, describes exactly what will be written to.
        if (fstat(out, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
            close(out);
            throw CaptureError(target_.string() + " is no longer a FIFO or a character device");
        }
        streamFd_ = out;
        return;
    }
    std::error_code e;
    if (!fs::exists(temp_, e)) throw CaptureError("nothing was written for " + final_.string());
    // A run takes a while: a file that came meanwhile is kept all the same.
    if (existing_ == Existing::refuse && fs::exists(fs::symlink_status(target_, e)))
        throw CaptureError(final_.string() + " came while the capture ran; it is kept (--force replaces it)");
    if (fs::is_directory(fs::symlink_status(target_, e)))
        throw CaptureError(final_.string() + " came as a folder while the capture ran");
}

// Gives the temporary its final name, and for a replaced file records in earlier_ how undo() can
// bring the old one back. If it throws before the rename has worked, committed_ stays false and
// the destructor removes the temporary.
void PendingFile::commit() {
    if (stream_) {
        copyIntoStream();
        committed_ = true;
        return;
    }
    std::error_code e;
    const bool earlier = fs::exists(fs::symlink_status(target_, e));
    if (existing_ == Existing::replace && earlier) {
        // The earlier file trades places with the new one, so that it can be put back.
        if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
            earlier_ = Earlier::swapped;
            committed_ = true;
            return;
        }
        // A file system without the exchange: a second name keeps it.
        fs::path backup = tempBeside(target_, true).string() + ".old";
        // link() refuses a name that is taken, so a leftover with this name has to go first.
        fs::remove(backup, e);
        if (link(target_.c_str(), backup.c_str()) == 0) {
            backup_ = backup;
            earlier_ = Earlier::linked;
        }
        // The rename replaces the target in one step, so the name never stands empty in between.
        fs::rename(temp_, target_, e);
        if (e) throw CaptureError("cannot rename " + temp_.string() + " to " + target_.string() + ": " + e.message());
    } else if (existing_ == Existing::replace) {
        fs::rename(temp_, target_, e);
        if (e) throw CaptureError("cannot rename " + temp_.string() + " to " + target_.string() + ": " + e.message());
    } else {
        // With RENAME_NOREPLACE the kernel checks and renames in one step, so a file that appears
        // after the look in ready() is still kept.
        int why = renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (why == EINVAL || why == ENOSYS) {  // a file system without it
            if (fs::exists(fs::symlink_status(target_, e))) why = EEXIST;
            else why = std::rename(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno;
        }
        if (why == EEXIST)
            throw CaptureError(final_.string() + " came while the capture ran; it is kept (--force replaces it)");
        if (why != 0)
            throw CaptureError("cannot rename " + temp_.string() + " to " + target_.string() + ": " +
                               std::strerror(why));
    }
    committed_ = true;
}

// Does nothing for a stream, whose bytes are gone, or for an output that is not committed, so
// calling it twice does no harm.
void PendingFile::undo() noexcept {
    if (!committed_ || stream_) return;
    std::error_code ignored;
    switch (earlier_) {
    case Earlier::swapped: fs::rename(temp_, target_, ignored); break;  // the earlier file back, the new one gone
    case Earlier::linked:
        fs::rename(backup_, target_, ignored);
        // The backup has become the target again; with the name cleared the destructor does not
        // look for it.
        backup_.clear();
        break;
    case Earlier::none: fs::remove(target_, ignored); break;
    }
    earlier_ = Earlier::none;
    committed_ = false;
}

void PendingFile::copyIntoStream() {
    // A commit without an earlier ready() opens the stream here.
    if (streamFd_ < 0) ready();
    int out = streamFd_;
    // From here the local Closer owns the descriptor; leaving it in the member would let the
    // destructor close it a second time.
    streamFd_ = -1;
    struct Closer {
        int fd;
        ~Closer() { if (fd >= 0) close(fd); }
    } closer{out};
    std::ifstream in(temp_, std::ios::binary);
    std::vector<char> chunk(1 << 16);
    // The read that meets the end of the file still delivers what it got: 100,000 bytes come as
    // 65,536 and then 34,464. After exactly 65,536 bytes one more read gives 0, and writeAll does
    // nothing.
    while (in) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        writeAll(out, reinterpret_cast<const uint8_t*>(chunk.data()), size_t(in.gcount()), target_);
    }
    if (in.bad()) throw CaptureError("cannot read " + temp_.string());
    // Closing by hand lets an error that shows up only at close be reported; the guard is disarmed
    // first so that it does not close again.
    closer.fd = -1;
    if (close(out) != 0) throw CaptureError("cannot write " + target_.string() + ": " + std::strerror(errno));
}

// Commits all outputs or takes back those that can be. A null `interrupted` means no check for a
// break; otherwise it is asked before each step, but not after the last commit.
void commitAll(const std::vector<Output*>& outputs, bool (*interrupted)()) {
    auto check = [&] {
        if (interrupted && interrupted()) throw CaptureError("interrupted");
    };
    std::vector<Output*> committed;
    std::string written;  // streams that took their bytes, which nothing takes back
    try {
        // No target changes in this round, so a refusal by the last output leaves the earlier ones
        // untouched too.
        for (Output* o : outputs) {
            check();
            o->ready();
        }
        // Streams come second because they cannot be undone: by then every rename has worked, and
        // if a stream fails the files can still be put back.
        for (bool undoable : {true, false}) {
            for (Output* o : outputs) {
                if (o->undoable() != undoable) continue;
                check();
                o->commit();
                // Listed only after commit() returns, so an output whose commit throws is not
                // undone here and has to leave its own target in order.
                if (undoable) committed.push_back(o);
                else written += (written.empty() ? "" : ", ") + o->name();
            }
        }
    } catch (const CaptureError& e) {
        for (auto o = committed.rbegin(); o != committed.rend(); ++o) (*o)->undo();
        throw CaptureError(std::string(e.what()) +
                           (written.empty() ? "; nothing written" : "; nothing else written, though " + written +
                                                                        " took its bytes"));
    }
}

// Removing through an error code keeps the destructor from throwing, also when the file was never
// made.
ScratchFile::~ScratchFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
}

PendingFolder::PendingFolder(const fs::path& final)
    : final_(absoluteOf(final)), target_(followLinks(final_)), temp_(tempBeside(target_, false)) {
    checkFolderOf(target_);
    checkTarget("is there already and is not an empty folder");
    std::error_code e;
    // A folder of this name can be left from an earlier process with the same number, and
    // create_directory reports false for one that exists.
    fs::remove_all(temp_, e);
    if (!fs::create_directory(temp_, e)) throw CaptureError("cannot make the folder " + temp_.string());
    // hardware_concurrency may return 0 when it does not know; the clamp turns 0 into 1 and 16
    // into 8.
    unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // Started after the checks that can throw: the destructor, which joins the threads, does not
    // run for an object whose constructor failed.
    for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

// Passes when nothing is there or an empty folder is. The constructor and ready() both ask, each
// with its own wording for the refusal.
void PendingFolder::checkTarget(const char* refusal) const {
    std::error_code e;
    auto status = fs::symlink_status(target_, e);
    if (fs::exists(status) && !(fs::is_directory(status) && fs::is_empty(target_, e)))
        throw CaptureError(final_.string() + " " + refusal);
}

PendingFolder::~PendingFolder() {
    if (!committed_) {
        std::lock_guard lock(mutex_);
        jobs_.clear();  // given up: nothing more to write
    }
    // The workers use the queue and write into the temporary folder, so they must have ended
    // before either goes away.
    stopWorkers();
    std::error_code ignored;
    if (!committed_) fs::remove_all(temp_, ignored);
}

void PendingFolder::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // The wait gives up the lock while it sleeps and tests the condition again on each
            // wake, so a notification meant for another thread does no harm.
            changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // Reached with an empty queue only when stopping, so frames already queued are written
            // before the thread ends.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ++busy_;
        }
        char name[32];
        // Padding to five digits makes names sort in frame order: 7 becomes frame00007.png. From
        // 100000 on the names simply grow longer.
        std::snprintf(name, sizeof name, "frame%05llu.png", static_cast<unsigned long long>(job.index));
        fs::path path = temp_ / name;
        // Done without the lock, so that several frames can be compressed at the same time.
        bool written = host::writePng(path.string(), {job.width, job.height, host::PngPixels::rgb, job.rgb.data(), nullptr});
        {
            std::lock_guard lock(mutex_);
            --busy_;
            // The first failure is kept; later ones do not overwrite it.
            if (!written && failure_.empty()) failure_ = "cannot write " + path.string();
        }
        // Wakes all, since writeFrame waiting for room and idle workers share this one condition
        // variable.
        changed_.notify_all();
    }
}

void PendingFolder::stopWorkers() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, or a worker between its test and its sleep could miss the
        // notification and never wake.
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers_) t.join();
    // With the list empty a second call joins nothing, which lets ready(), commit() and the
    // destructor each call this.
    workers_.clear();
}

// An exception leaving a worker would end the whole process, so the workers only note the failure
// and this raises it on the caller's thread.
void PendingFolder::throwIfFailed() {
    std::lock_guard lock(mutex_);
    if (!failure_.empty()) throw CaptureError(failure_);
}

// Call it only before ready() or commit(): they end the workers, and with none left the wait for
// room has nobody to satisfy it.
void PendingFolder::writeFrame(uint64_t index, const uint8_t* rgb, int width, int height) {
    // The pixels are copied, so the caller may reuse its buffer at once. At 960 x 720 a frame
    // takes 960 * 720 * 3 = 2,073,600 bytes.
    Job job{index, width, height, std::vector<uint8_t>(rgb, rgb + size_t(width) * size_t(height) * 3)};
    {
        // A few frames waiting per thread at most, so memory stays small however long the run.
        std::unique_lock lock(mutex_);
        // With 8 workers at most 16 frames wait here, besides the ones being written. A failure
        // also ends the wait, so that it can be thrown below.
        changed_.wait(lock, [&] { return jobs_.size() < workers_.size() * 2 || !failure_.empty(); });
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
    throwIfFailed();
}

void PendingFolder::ready() {
    stopWorkers();  // they finish what is queued first
    throwIfFailed();
    checkTarget("came while the capture ran and is not an empty folder; it is kept");
}

void PendingFolder::commit() {
    stopWorkers();  // at once when made ready already
    throwIfFailed();
    std::error_code e;
    if (fs::is_directory(fs::symlink_status(target_, e))) {  // empty, as it was found
        // remove takes a folder only while it is empty, so one that was filled since the check
        // makes this fail and keeps its contents.
        fs::remove(target_, e);
        if (e) throw CaptureError("cannot take the place of " + target_.string() + ": " + e.message());
        hadEmptyFolder_ = true;
    }
    fs::rename(temp_, target_, e);
    if (e) {
        // committed_ is still false, so this only makes the removed empty folder again.
        undo();
        throw CaptureError("cannot rename " + temp_.string() + " to " + target_.string() + ": " + e.message());
    }
    committed_ = true;
}

// Moves the frames back to the temporary name, where the destructor deletes them, and then
// restores the empty folder that stood there before.
void PendingFolder::undo() noexcept {
    std::error_code ignored;
    if (committed_) fs::rename(target_, temp_, ignored);
    if (hadEmptyFolder_) fs::create_directory(target_, ignored);
    hadEmptyFolder_ = false;
    committed_ = false;
}

std::string findProgram(const std::string& program) {
    // Execute permission on a folder means it may be entered, so access() alone would accept
    // folders.
    auto runnable = [](const std::string& p) { return access(p.c_str(), X_OK) == 0 && !fs::is_directory(p); };
    // A name with a slash is taken as a path and not searched for, as a shell does it.
    if (program.find('/') != std::string::npos) return runnable(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty entry in PATH means the current folder: with ":/usr/bin" the first candidate is
        // "./" and the name.
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        if (runnable(candidate)) return candidate;
    }
    return {};
}

// Starts the child at once, with its output dropped and its errors going to the log. Every way out
// by an exception removes the log and closes what was opened, as the destructor does not run then.
Encoder::Encoder(const std::string& program, const std::vector<std::string>& arguments, bool feedInput)
    : program_(program) {
    // A child that dies leaves a broken pipe: a write error to report, not a signal that ends us.
    std::signal(SIGPIPE, SIG_IGN);
    std::string logName = (fs::temp_directory_path() / "capture-encoder-XXXXXX").string();
    int log = mkstemp(logName.data());
    if (log < 0) throw CaptureError("cannot make a log file for " + program);
    log_ = logName;
    int pipeEnds[2] = {-1, -1};
    // Close-on-exec keeps the child from inheriting the pipe's write end, which would stop it from
    // ever seeing the end of its input. The copy made as its descriptor 0 does not carry the flag.
    if (feedInput && pipe2(pipeEnds, O_CLOEXEC) != 0) {
        close(log);
        fs::remove(log_);
        throw CaptureError(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (feedInput) posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log, 2);
    std::vector<char*> argv;
    // The spawn call takes pointers to non-const characters but does not write through them.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int error = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(log);
    // Only the child may hold the read end: if it were open here too, writing to a dead child
    // would fill the pipe and block instead of failing.
    if (feedInput) close(pipeEnds[0]);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (error != 0) {
        pid_ = -1;
        if (feedInput) close(pipeEnds[1]);
        fs::remove(log_);
        if (error == ENOENT)
            throw CaptureError(program + " is not installed (on Debian: apt-get install ffmpeg)");
        throw CaptureError("cannot start " + program + ": " + std::strerror(error));
    }
    input_ = feedInput ? pipeEnds[1] : -1;
}

// A child not yet waited for is given up: asked to end, then collected, so that no zombie process
// remains.
Encoder::~Encoder() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    std::error_code ignored;
    fs::remove(log_, ignored);
}

// Needs an encoder made with feedInput, and has to come before finish(), which closes the pipe.
void Encoder::write(const uint8_t* bytes, size_t count) {
    while (count > 0) {
        ssize_t put = ::write(input_, bytes, count);
        // Unlike writeAll, an interrupted write is simply tried again.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) fail(std::string("stopped taking frames (") + std::strerror(errno) + ")");
        bytes += put;
        count -= size_t(put);
    }
}

void Encoder::finish() {
    if (input_ >= 0) {
        // Closing the pipe is how the child learns that no more frames come; waiting first would
        // leave both sides waiting for each other.
        close(input_);
        input_ = -1;
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            // Cleared before fail() throws, so that the destructor does not signal or wait for
            // this process number.
            pid_ = -1;
            fail(std::string("could not be waited for: ") + std::strerror(errno));
        }
    }
    // Once collected, the number may be given to another process, which the destructor must not
    // signal.
    pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    if (WIFEXITED(status)) fail("failed with exit code " + std::to_string(WEXITSTATUS(status)));
    fail("was ended by signal " + std::to_string(WTERMSIG(status)));
}

// Never returns: it throws, with the end of the child's log added to the message.
void Encoder::fail(const std::string& what) {
    // Its own last words say why.
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    std::string message = program_ + " " + what;
    // Keeps the last 8 lines that are not empty: of 12, from is 4 and the fifth to the twelfth are
    // quoted.
    size_t from = lines.size() > 8 ? lines.size() - 8 : 0;
    for (size_t i = from; i < lines.size(); ++i) message += "\n  " + lines[i];
    throw CaptureError(message);
}

// Goes by the extension alone, in either case, so "A.MP4" counts as mp4; any other extension gives
// nothing.
std::optional<Container> containerFor(const fs::path& video) {
    std::string extension = video.extension().string();
    // tolower is undefined for negative values, which a plain char outside ASCII can have.
    for (char& c : extension) c = char(std::tolower(uint8_t(c)));
    if (extension == ".mp4") return Container::mp4;
    if (extension == ".mkv") return Container::matroska;
    if (extension == ".mov") return Container::quickTime;
    if (extension == ".webm") return Container::webm;
    return std::nullopt;
}

// Paths are absolute and marked as files, so no name reads as an option or a protocol.
std::vector<std::string> videoArguments(Container container, int width, int height, uint32_t fps,
                                        const fs::path& out) {
    // Raw frames carry no header, so pixel format, size and rate must stand before the input they
    // describe and match the bytes fed to the pipe.
    std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                  "-f", "rawvideo", "-pixel_format", "rgb24",
                                  "-video_size", std::to_string(width) + "x" + std::to_string(height),
                                  "-framerate", std::to_string(fps), "-i", "pipe:0"};
    // Only WebM gets VP9, where a bit rate of 0 lets the quality value rule. The other containers
    // all get H.264 in an MP4 file here, and muxArguments names the final container.
    if (container == Container::webm)
        a.insert(a.end(), {"-c:v", "libvpx-vp9", "-crf", "20", "-b:v", "0", "-deadline", "good", "-cpu-used", "4",
                           "-row-mt", "1", "-pix_fmt", "yuv420p", "-f", "webm"});
    else
        a.insert(a.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "16", "-pix_fmt", "yuv420p", "-f", "mp4"});
    a.push_back("file:" + out.string());
    return a;
}

std::vector<std::string> muxArguments(Container container, const fs::path& video, const fs::path& wav,
                                      const fs::path& out) {
    // Takes the picture from the first input and the sound from the second; the video stream is
    // copied as it is, so only the sound is encoded here.
    std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                  "-i", "file:" + video.string(), "-i", "file:" + wav.string(),
                                  "-map", "0:v:0", "-map", "1:a:0", "-map_metadata", "-1", "-c:v", "copy"};
    switch (container) {
    case Container::webm:
        // Opus takes 48 kHz, not the cards' rates.
        a.insert(a.end(), {"-c:a", "libopus", "-b:a", "192k", "-ar", "48000", "-f", "webm"});
        break;
    case Container::matroska: a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k", "-f", "matroska"}); break;
    case Container::mp4:
    case Container::quickTime:
        // faststart moves the index to the front of the file, so playback can begin before all of
        // it has arrived.
        a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f",
                           container == Container::mp4 ? "mp4" : "mov"});
        break;
    }
    a.push_back("file:" + out.string());
    return a;
}

} // namespace capture
