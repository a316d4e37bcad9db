#include "host/common/clock.h"
#include <cstdint>
#include "platform/machine.h"

namespace host {

uint64_t inputClocksIn(std::chrono::nanoseconds elapsed) {
    // Whole seconds and the rest apart: nanoseconds times the rate overflow
    // 64 bits after 4.29 hours.
    constexpr uint64_t second_ns = 1'000'000'000;
    uint64_t ns = elapsed.count() > 0 ? uint64_t(elapsed.count()) : 0;
    return ns / second_ns * pc::inputClockHz + ns % second_ns * pc::inputClockHz / second_ns;
}

std::chrono::nanoseconds timeOfInputClock(uint64_t clocks) {
    constexpr uint64_t second_ns = 1'000'000'000;
    uint64_t seconds = clocks / pc::inputClockHz, rest = clocks % pc::inputClockHz;
    // Rounded up: at that time the clock has reached the count, not one short of it.
    uint64_t ns = (rest * second_ns + pc::inputClockHz - 1) / pc::inputClockHz;
    constexpr uint64_t maxSeconds = uint64_t(INT64_MAX) / second_ns - 1;
    if (seconds > maxSeconds) return std::chrono::nanoseconds::max();
    return std::chrono::nanoseconds(int64_t(seconds * second_ns + ns));
}

} // namespace host
