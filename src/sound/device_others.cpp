// The Pro Audio Spectrum, the Windows Sound System and No Sound. This PC
// has neither of the first two: their ports answer as an empty bus.
#include "platform/ports.h"
#include "sound/kit_driver.h"

namespace {
bool answersAt(int16_t port) { return port > 0 && pc::in8(uint16_t(port)) != 0xFF; }

KitError stopNothing() { return KitError::ok; }
uint32_t nothingPlayed() { return 0; }
void writeNothing(const uint8_t*, uint32_t) {}
uint32_t noCardMemory() { return 0; }
KitError noCardCopy(uint32_t, const uint8_t*, uint32_t) { return KitError::invalidCardBlock; }
KitError noCardRead(uint32_t, uint8_t*, uint32_t) { return KitError::invalidCardBlock; }

// The Pro Audio Spectrum answers at its usual ports when its card is there.
bool detectProAudio(SoundDeviceEntry& entry) {
    for (uint8_t i = 0; i < entry.usualPortCount; ++i)
        if (answersAt(int16_t(entry.usualPorts[i]))) {
            entry.ioPort = int16_t(entry.usualPorts[i]);
            return true;
        }
    return false;
}
// No card of this kind is in this PC, so none answers where it was chosen.
KitError startProAudio(SoundDeviceEntry&, uint16_t, int16_t, DeviceOutput&) { return KitError::hardwareFailure; }

// The Windows Sound System is never reported present; chosen, it fails as
// the Pro Audio Spectrum does.
bool detectWindowsSound(SoundDeviceEntry&) { return false; }
KitError startWindowsSound(SoundDeviceEntry&, uint16_t, int16_t, DeviceOutput&) { return KitError::hardwareFailure; }

// No Sound: always there; the player runs on the kit's clock and its
// output goes nowhere.
uint32_t silentRate_hz = 0;
uint64_t silentClocks = 0;
bool detectNoSound(SoundDeviceEntry&) { return true; }
KitError startNoSound(SoundDeviceEntry&, uint16_t rate_hz, int16_t, DeviceOutput& output) {
    silentRate_hz = rate_hz < 8000 ? 8000 : rate_hz > 44100 ? 44100 : rate_hz;
    silentClocks = 0;
    output = {silentRate_hz, 0};
    return KitError::ok;
}
uint32_t silentFramesPlayed() {
    // Frames of one interrupt, counted exactly so that nothing drifts.
    uint64_t before = silentClocks * silentRate_hz / 1193182;
    silentClocks += kitTimerDivisor;
    return uint32_t(silentClocks * silentRate_hz / 1193182 - before);
}
void forgetNothing() {}
void forgetNoSound() {
    silentRate_hz = 0;
    silentClocks = 0;
}
} // namespace

const DeviceDriver proAudioDriver{detectProAudio, startProAudio, stopNothing, nothingPlayed, writeNothing,
                                  noCardMemory,   noCardCopy,    noCardRead,  forgetNothing};
const DeviceDriver windowsSoundDriver{detectWindowsSound, startWindowsSound, stopNothing, nothingPlayed, writeNothing,
                                      noCardMemory,       noCardCopy,        noCardRead,  forgetNothing};
const DeviceDriver noSoundDriver{detectNoSound, startNoSound, stopNothing, silentFramesPlayed, writeNothing,
                                 noCardMemory,  noCardCopy,   noCardRead,  forgetNoSound};
