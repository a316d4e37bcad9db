// The virtual PC as a whole: power-on, the instruction boundary at which
// pending interrupts are delivered, the virtual clock, and the narrow
// interface to the host that shows it.
#pragma once
#include <cstdint>
#include <string_view>

namespace pc {

struct TimeOfDay {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// What the virtual PC asks of the machine it runs on. Tests implement it
// with a clock they advance and keys they type.
class Host {
public:
    virtual ~Host() = default;
    // Bring the virtual clock up to real time (setClock); tests do nothing.
    virtual void syncClock() {}
    virtual void videoModeChanged(uint8_t /*mode*/) {}
    // Text memory was written through a BIOS screen service (not the teletype).
    virtual void textScreenTouched() {}
    virtual void consoleWrite(std::string_view /*text*/) {}
    // The program looked for a waiting key and found the buffer empty or not.
    virtual void keyboardPolled(bool /*empty*/) {}
    // The program blocks reading a key and the buffer is empty: type one,
    // or idle until one comes.
    virtual void waitForKey() = 0;
    virtual TimeOfDay timeOfDay() { return {}; }
};

void powerOn(Host& host);
Host& host();

inline constexpr uint32_t inputClockHz = 1193182;

// The instruction boundary: every BIOS or DOS service and port access
// passes through it; pending interrupts are delivered here.
void boundary();
uint64_t clockNow();
void setClock(uint64_t clocks);      // the host, from its real clock; never backwards
void advanceClock(uint64_t clocks);  // tests; delivers what came due
uint64_t nextTimerDue();             // input clocks at which channel 0 fires next

// Ctrl-Break, a closed window, SIGINT or SIGTERM: delivered as INT 23h at
// the next boundary outside interrupt level. Safe to call from a signal handler.
void requestBreak();

} // namespace pc
