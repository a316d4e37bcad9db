// Frame times for measuring the pacing: each pass of the frame loop that
// reached the screen, whether the window was drawn, kept in memory and
// written at exit so that logging costs the loop nothing.
//
// The file: a line "# start_realtime_us N", a line "# " with what drew the
// frames, then one line per pass:
// "REALTIME_US DRAWN" (DRAWN 1 when the window was drawn, 0 when the
// screen was unchanged and nothing was sent).
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

class PresentLog {
public:
    using Clock = std::chrono::steady_clock;
    // Starts recording, with the real time that `start` stands for.
    void begin(std::string path, Clock::time_point start);
    bool active() const { return !path_.empty(); }
    void record(Clock::time_point at, bool drawn);
    // Writes the file, with a line "# note" first; false (and one line on stderr) when it cannot.
    bool write(const std::string& note) const;

private:
    struct Entry {
        int64_t at_us = 0;
        bool drawn = false;
    };
    std::string path_;
    Clock::time_point start_{};
    int64_t startRealtime_us_ = 0;
    std::vector<Entry> entries_;
};

} // namespace host
