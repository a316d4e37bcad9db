// What the kit asks of each sound device's driver.
#pragma once
#include <cstdint>
#include <string>
#include "sound/kit_devices.h"

struct DeviceDriver {
    // The device's own detection; fills the entry's resources when present.
    bool (*detect)(SoundDeviceEntry& entry);
    // Starts the card at the entry's resources with the asked rate and mode,
    // brought to what the card variant can do; hardwareFailure when it does
    // not answer there.
    KitError (*start)(SoundDeviceEntry& entry, uint16_t rate_hz, int16_t mode, DeviceOutput& output);
    KitError (*stop)();
    // In the timer interrupt: how many frames the card played since the
    // last call (the room to refill), and the refill in the output format.
    uint32_t (*framesPlayed)();
    void (*write)(const uint8_t* pcm, uint32_t frames);
    // Hardware mixing: card memory for the samples (0 when the device mixes
    // in software), and copies to and from it.
    uint32_t (*cardMemoryFree)();
    KitError (*cardWrite)(uint32_t address, const uint8_t* from, uint32_t count);
    KitError (*cardRead)(uint32_t address, uint8_t* to, uint32_t count);
    // Back to the state at program start (a fresh PC), without touching the card.
    void (*forget)();
};

// The driver of the current device (No Sound before one is chosen), and
// whether the device has been started.
const DeviceDriver& currentDriver();
bool kitDeviceRunning();

extern const DeviceDriver ultraSoundDriver, proAudioDriver, windowsSoundDriver, soundBlasterDriver, noSoundDriver;

// A variable of the program's DOS environment, found through its PSP as a
// DOS program finds it; empty when it is not set.
std::string kitEnvironment(const char* name);

// The kit's timer interrupt: its own rate from kitStart to kitShutdown.
inline constexpr uint16_t kitTimerDivisor = 5966;  // 1,193,182 / 5966 = 200.0 Hz
void kitTimerInstall();
void kitTimerRemove();
void kitTimerForget();
// Set by the kit's timer on each interrupt: the work of one interrupt.
void kitTimerService();

// Bytes per frame of an output mode.
// Frames a card keeps written ahead of where it plays: one interrupt's
// worth and a millisecond to spare.
inline uint32_t leadFrames(uint32_t rate_hz) { return rate_hz * 6 / 1000 + 8; }

// A card's ring of frames that the kit refills behind the play position.
struct FrameRing {
    uint32_t frames = 0;      // size of the ring
    uint32_t writeAt = 0;     // next frame the kit writes
    uint32_t lastPlayed = 0;  // play position at the last interrupt
    void start(uint32_t size, uint32_t rate_hz) {
        frames = size;
        writeAt = leadFrames(rate_hz) % size;  // the silence already there is the first lead
        lastPlayed = 0;
    }
    // Frames played since the last call, from the card's play position.
    uint32_t advance(uint32_t played) {
        uint32_t n = (played + frames - lastPlayed) % frames;
        lastPlayed = played;
        return n;
    }
};

inline uint32_t frameBytes(uint8_t mode) { return (mode & modeStereo ? 2u : 1u) * (mode & mode16Bit ? 2u : 1u); }
