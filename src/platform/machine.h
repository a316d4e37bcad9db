// The virtual PC as a whole: power-on, the instruction boundary at which
// pending interrupts are delivered, the virtual clock, and the narrow
// interface to the host that shows it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/memory_map.h"

namespace pc {

struct TimeOfDay {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The sound cards that a host audio output can stand behind.
enum class AudioCard : uint8_t { soundBlaster = 0, ultraSound = 1 };

// PCM as a card plays it: 8-bit samples unsigned, 16-bit signed little
// endian, channels interleaved left first.
struct AudioFormat {
    uint32_t rate_hz = 0;
    uint8_t channels = 0;  // 1 or 2
    uint8_t bits = 0;      // 8 or 16
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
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
    // A card starts playing in this format; false when the output cannot
    // take it (the card then plays on without being heard).
    virtual bool audioOpen(AudioCard /*card*/, const AudioFormat& /*format*/) { return false; }
    // Frames the card has just played, in virtual time, in the open format:
    // `count` bytes of whole frames.
    virtual void audioWrite(AudioCard /*card*/, const uint8_t* /*bytes*/, size_t /*count*/) {}
    virtual void audioClose(AudioCard /*card*/) {}
};

// The hardware of the PC. The default is what tests power on: no sound
// cards, 4 MiB of expanded memory. A host with an audio output adds cards.
struct SoundBlasterConfig {
    uint16_t port = 0x220;
    uint8_t irq = 5, dma = 1, highDma = 5, type = 6;
};
struct UltraSoundConfig {
    uint16_t port = 0x240;
    uint32_t memoryBytes = 1u << 20;
    std::string variable = "240,1,1,11,5";  // the ULTRASND value that describes it
};
struct MachineConfig {
    std::optional<SoundBlasterConfig> soundBlaster;
    std::optional<UltraSoundConfig> ultraSound;
    uint32_t emsBytes = 4u << 20;        // 0: no expanded memory manager
    bool emsFaulty = false;              // the manager answers every request with a failure
    uint32_t conventionalEnd = heapLimit;  // linear end of the program's heap
    // Further NAME=value strings for the DOS environment; BLASTER and
    // ULTRASND are added from the cards.
    std::vector<std::string> environment;

    // The Sound Blaster 16 at 220h, IRQ 5, DMA 1, high DMA 5, or where the
    // host's BLASTER says (A port, I irq, D dma, H high dma, T type); a
    // Gravis UltraSound only where the host's ULTRASND says.
    static MachineConfig withHostCards(const char* blaster, const char* ultrasnd);
};

void powerOn(Host& host, const MachineConfig& config = {});
const MachineConfig& machineConfig();
Host& host();

inline constexpr uint32_t inputClockHz = 1193182;

// The instruction boundary: every BIOS or DOS service and port access
// passes through it; pending interrupts are delivered here.
void boundary();
// IF set again by popf: a request held while it was clear is taken at once,
// at the present time, as the processor takes it after the flag comes on.
void takeHeldInterrupt();
uint64_t clockNow();
void setClock(uint64_t clocks);      // the host, from its real clock; never backwards
void advanceClock(uint64_t clocks);  // tests; delivers what came due
uint64_t nextTimerDue();             // input clocks at which channel 0 fires next

// Ctrl-Break, a closed window, SIGINT or SIGTERM: delivered as INT 23h at
// the next boundary outside interrupt level. Safe to call from a signal handler.
void requestBreak();

} // namespace pc
