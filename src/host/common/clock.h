// The virtual clock against real time: the timer chip's input clocks in a
// span of real time, and the time at which a count of them is reached.
#pragma once
#include <chrono>
#include <cstdint>

namespace host {

// Exact for runs of centuries (a party screen runs for days).
uint64_t inputClocksIn(std::chrono::nanoseconds elapsed);
std::chrono::nanoseconds timeOfInputClock(uint64_t clocks);

} // namespace host
