// libopenmpt makes its resampling tables the first time a module is
// loaded: about 20 ms, on the way to the first frame. A throwaway module
// loaded on a second thread at start-up makes them while the host and the
// PC come up; the kit's own module then finds them made. The tables are
// the same whichever thread made them, so not one sample changes.
#pragma once
#include <thread>

namespace host {

class PlayerWarmUp {
public:
    PlayerWarmUp();
    ~PlayerWarmUp();  // waits for the thread: it may not outlive the library's statics
    PlayerWarmUp(const PlayerWarmUp&) = delete;
    PlayerWarmUp& operator=(const PlayerWarmUp&) = delete;

private:
    std::thread thread_;
};

} // namespace host
