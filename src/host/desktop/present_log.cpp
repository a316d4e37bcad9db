/*
 * Collects frame times in memory on the steady clock and writes them as real time in one go.
 * begin() ties the two clocks together once, record() stores offsets from the start, and write()
 * adds the real start time back. Without a path, record() and write() do nothing.
 */
#include "host/desktop/present_log.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace host {

void PresentLog::begin(std::string path, Clock::time_point start) {
    path_ = std::move(path);
    // The real time of `start`, so that a script can measure from before exec.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The time already gone since `start` is taken off the real time now, which gives the real
    // time at `start`.
    auto since_us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    startRealtime_us_ = int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000 - since_us;
    start_ = start;
    // Room for 65536 passes, about 18 minutes at 60 a second, before the vector has to grow inside
    // the loop.
    entries_.reserve(1 << 16);
}

void PresentLog::record(Clock::time_point at, bool drawn) {
    if (!active()) return;
    entries_.push_back({std::chrono::duration_cast<std::chrono::microseconds>(at - start_).count(), drawn});
}

bool PresentLog::write(const std::string& note) const {
    if (!active()) return true;
    std::FILE* file = std::fopen(path_.c_str(), "w");
    if (!file) {
        std::fprintf(stderr, "invite: cannot write the present log %s (%s)\n", path_.c_str(), std::strerror(errno));
        return false;
    }
    std::fprintf(file, "# start_realtime_us %lld\n# %s\n", (long long)startRealtime_us_, note.c_str());
    for (const Entry& e : entries_)
        std::fprintf(file, "%lld %d\n", (long long)(startRealtime_us_ + e.at_us), e.drawn ? 1 : 0);
    // Write errors held back by buffering can surface at the close.
    if (std::fclose(file) != 0) {
        std::fprintf(stderr, "invite: cannot write the present log %s\n", path_.c_str());
        return false;
    }
    return true;
}

} // namespace host
