#include "host/desktop/player_warmup.h"
#include <cstdint>
#include <cstring>
#include <exception>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <vector>

namespace host {

namespace {
// The smallest module libopenmpt takes: a four-channel MOD of one empty
// pattern and no samples.
std::vector<uint8_t> emptyModule() {
    constexpr size_t header = 1084, pattern = 64 * 4 * 4;
    std::vector<uint8_t> bytes(header + pattern, 0);
    bytes[950] = 1;    // song length: one position
    bytes[951] = 127;  // restart byte, as trackers wrote it
    std::memcpy(&bytes[1080], "M.K.", 4);
    return bytes;
}

void loadOnce() {
    try {
        std::ostringstream log;
        openmpt::module module(emptyModule(), log);
    } catch (const std::exception&) {
        // Only a head start: the kit's own load makes the tables all the same.
    }
}
} // namespace

PlayerWarmUp::PlayerWarmUp() {
    try {
        thread_ = std::thread(loadOnce);
    } catch (const std::exception&) {
        // No thread to be had: the kit's load does it, as without this.
    }
}

PlayerWarmUp::~PlayerWarmUp() {
    if (thread_.joinable()) thread_.join();
}

} // namespace host
