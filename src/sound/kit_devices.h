// The sound devices the kit offers, the settings it starts from, device
// detection and the kit's start and shutdown.
#pragma once
#include <cstdint>
#include "sound/kit_errors.h"

// The seven settings, in the order "MIDAS.CFG" holds them.
struct SoundSettings {
    int16_t deviceNumber = -1;  // -1: detect at start
    int16_t cardType = -1;      // 1-based place in the device's card names; -1: the device's own
    int16_t ioPort = -1;
    int16_t irq = -1;
    int16_t dmaChannel = -1;
    uint16_t mixingRate = 44100;
    int16_t outputMode = 0;     // 5, 6, 9, 10; 0: the device chooses
};
extern SoundSettings soundSettings;

enum OutputMode : uint8_t { modeMono = 1, modeStereo = 2, mode8Bit = 4, mode16Bit = 8 };

// What the setup dialog asks for a device.
enum SetupQuestion : uint8_t { askPort = 1, askIrq = 2, askDma = 4, askRate = 8, askMode = 16 };

inline constexpr int16_t deviceUltraSound = 0, deviceProAudio = 1, deviceWindowsSound = 2, deviceSoundBlaster = 3,
                         deviceNoSound = 4, deviceCount = 5;
inline constexpr int16_t noResource = -1;

struct SoundDeviceEntry {
    const char* banner;
    const char* cardNames[5];
    uint8_t cardCount;
    uint8_t questions;           // SetupQuestion bits
    const uint16_t* usualPorts;
    uint8_t usualPortCount;
    uint8_t outputModes[4];      // offered modes, in the order 5, 6, 9, 10; 0 ends
    // Current resources: built in, then what detection found, then the settings.
    int16_t ioPort, irq, dmaChannel, cardType;
};
extern SoundDeviceEntry soundDevices[deviceCount];

// The current device, -1 before one is chosen.
extern int16_t currentDevice;

void kitResetSettings();
// Devices 0 to 4 in order; the first present becomes current and its
// number goes to soundSettings.deviceNumber. Returns it.
int16_t kitDetectDevice();
// One device's own detection: whether its card is present; when it is, the
// entry's port, IRQ, DMA channel and card type become what was found.
bool detectDevice(int16_t number);
void kitStart();
void kitShutdown();  // undoes, newest first, what was started, each once

// The device's rate and output mode after start (for tests and the player):
// what the settings asked, brought to what the card variant can do.
struct DeviceOutput {
    uint32_t rate_hz = 0;
    uint8_t mode = 0;  // OutputMode bits; 0 for No Sound
};
DeviceOutput kitDeviceOutput();

// The kit's stages, in the order they can complete.
enum class KitStage : uint8_t { timer, device, module, channels, player };
void kitStageDone(KitStage stage);
// Every value of the kit back to how it is when the program starts.
void resetSoundKit();
