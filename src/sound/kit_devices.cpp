// The device table, detection, and the kit's start and shutdown in stages.
#include "sound/kit_devices.h"
#include <array>
#include <cstring>
#include "platform/cpu.h"
#include "platform/memory.h"
#include "sound/kit_driver.h"
#include "sound/kit_module.h"
#include "sound/kit_player.h"

// Detection writes the device it finds back into deviceNumber, so a later kitStart goes straight
// to that device instead of searching all five. A resource left at -1 lets the value in the
// device's entry stand.
SoundSettings soundSettings;
int16_t currentDevice = -1;

namespace {
constexpr uint16_t ultraSoundPorts[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
constexpr uint16_t proAudioPorts[] = {0x388, 0x384, 0x38C, 0x288};
constexpr uint16_t windowsSoundPorts[] = {0x530, 0x604, 0xE80, 0xF40};
constexpr uint16_t soundBlasterPorts[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};

// The untouched originals. Detection and kitStart write into soundDevices, and resetSoundKit
// copies these back over it. A row's place is its device number, so the order must match the
// deviceUltraSound to deviceNoSound constants and the drivers table.
constexpr SoundDeviceEntry builtInDevices[deviceCount] = {
    {"Gravis Ultrasound Sound Device v3.53",
     {"Gravis UltraSound (GF1 hardware mixing)"}, 1, askPort | askMode, ultraSoundPorts, 6, {9, 10, 0, 0},
     0x220, noResource, noResource, 1},
    {"Pro Audio Spectrum series Sound Device v1.22",
     {"Pro Audio Spectrum", "Pro Audio Spectrum plus", "Pro Audio Spectrum 16"}, 3,
     askPort | askIrq | askDma | askRate | askMode, proAudioPorts, 4, {5, 6, 9, 10}, 0x388, 15, 5, 1},
    {"Windows Sound System Sound Device v1.22",
     {"Windows Sound System (Crystal/Analog CODEC)"}, 1, askPort | askIrq | askDma | askRate | askMode,
     windowsSoundPorts, 4, {5, 6, 9, 10}, 0x530, 9, 3, 1},
    {"Sound Blaster series Sound Device v2.15",
     {"Sound Blaster 1.0 or clone (DSP v1.xx)", "Sound Blaster 1.5 (DSP v2.00)", "Sound Blaster 2.0 (DSP v2.01)",
      "Sound Blaster Pro (DSP v3.xx)", "Sound Blaster 16 (DSP v4.00+)"}, 5,
     askPort | askIrq | askDma | askRate | askMode, soundBlasterPorts, 6, {5, 6, 9, 10}, 0x220, 5, 1, 1},
    {"No Sound Sound Device v1.22", {"No Sound"}, 1, 0, nullptr, 0, {0, 0, 0, 0}, noResource, noResource,
     noResource, 1},
};

// Indexed by the same number as soundDevices: a driver out of place would be handed another
// device's entry to detect and start.
const DeviceDriver* const drivers[deviceCount] = {&ultraSoundDriver, &proAudioDriver, &windowsSoundDriver,
                                                  &soundBlasterDriver, &noSoundDriver};

// The stages kitStart, kitReadModule and kitStartPlayback complete, undone newest first.
std::array<KitStage, 8> completed{};
// Counts the stages still to be undone; completed is used as a stack and its top is at
// completedCount - 1.
int completedCount = 0;
DeviceOutput output;
bool shuttingDown = false;
bool removingTimer = false;  // the shutdown is inside the timer's stage
} // namespace

SoundDeviceEntry soundDevices[deviceCount] = {builtInDevices[0], builtInDevices[1], builtInDevices[2],
                                              builtInDevices[3], builtInDevices[4]};

// Call this only once a stage has succeeded, because kitShutdown undoes whatever is recorded here.
void kitStageDone(KitStage stage) {
    if (completedCount < int(completed.size())) completed[size_t(completedCount++)] = stage;
}

// Before a device is chosen this gives the No Sound driver, so the index is never -1.
const DeviceDriver& currentDriver() { return *drivers[currentDevice < 0 ? deviceNoSound : currentDevice]; }

// Clearing completedCount means a later kitShutdown does not undo stages of the earlier run. The
// codes from kitStopPlayer and kitCloseChannels are dropped here, while kitShutdown acts on them.
void resetSoundKit() {
    std::copy(std::begin(builtInDevices), std::end(builtInDevices), soundDevices);
    for (const DeviceDriver* d : drivers) d->forget();
    kitTimerForget();
    kitStopPlayer();
    kitCloseChannels();
    kitForgetModule();
    completedCount = 0;
    output = {};
    shuttingDown = false;
    removingTimer = false;
    kitResetSettings();
}

// Leaves soundDevices alone: resources that detection found stay in the entries until
// resetSoundKit.
void kitResetSettings() {
    soundSettings = {};
    currentDevice = -1;
}

bool detectDevice(int16_t number) {
    if (number < 0 || number >= deviceCount) return false;
    return drivers[number]->detect(soundDevices[number]);
}

// Table order is the priority: with both an UltraSound and a Sound Blaster detected, device 0 wins
// and device 3 is not tried.
int16_t kitDetectDevice() {
    for (int16_t n = 0; n < deviceCount; ++n)
        if (detectDevice(n)) {
            currentDevice = n;
            soundSettings.deviceNumber = n;
            return n;
        }
    currentDevice = deviceNoSound;  // never reached: No Sound is always there
    soundSettings.deviceNumber = deviceNoSound;
    return deviceNoSound;
}

void kitStart() {
    SoundSettings& s = soundSettings;
    // Accepts -1 to 4. kitFatalError does not return, so the table lookups below get a valid
    // index.
    if (s.deviceNumber < -1 || s.deviceNumber >= deviceCount) kitFatalError(KitError::invalidArguments);
    if (s.deviceNumber == -1) {
        kitDetectDevice();
    } else {
        currentDevice = s.deviceNumber;
        // Setting any one of port, IRQ or DMA skips detection, and the others come from the entry.
        // With only ioPort = 0x240 set for a Sound Blaster still at its built-in values, it starts
        // with IRQ 5 and DMA 1. The result is ignored, since the driver's start decides whether
        // the card answers.
        if (s.ioPort == noResource && s.irq == noResource && s.dmaChannel == noResource) detectDevice(currentDevice);
    }
    SoundDeviceEntry& entry = soundDevices[currentDevice];
    // The settings go in after detection, which would otherwise overwrite them.
    if (s.ioPort != noResource) entry.ioPort = s.ioPort;
    if (s.irq != noResource) entry.irq = s.irq;
    if (s.dmaChannel != noResource) entry.dmaChannel = s.dmaChannel;
    if (s.cardType != noResource) entry.cardType = s.cardType;
    // The timer goes in before the device, so the newest-first shutdown stops the device before it
    // removes the timer.
    kitTimerInstall();  // records its stage itself
    output = {};
    // On failure kitCheck does not return, so the device stage is not recorded and the shutdown
    // will not stop a device that failed to start.
    kitCheck(currentDriver().start(entry, s.mixingRate, s.outputMode, output));
    kitStageDone(KitStage::device);
}

DeviceOutput kitDeviceOutput() { return output; }

// kitShutdown takes a stage off the record before undoing it, so this is already false while the
// driver's stop runs.
bool kitDeviceRunning() {
    for (int i = 0; i < completedCount; ++i)
        if (completed[size_t(i)] == KitStage::device) return true;
    return false;
}

void kitShutdown() {
    // An end inside a stage (a break during the exit) comes back here and
    // never returns to the stage it broke into: that one is left as it
    // stands, but the timer's is done again, and the rest go on, so that no
    // handler outlives the program.
    if (shuttingDown && removingTimer) {
        kitTimerRemove();
        removingTimer = false;
    }
    shuttingDown = true;
    while (completedCount > 0) {
        // The count drops before the stage is undone, so a re-entered shutdown carries on with the
        // next older one. With timer, device and module recorded, the count goes from 3 to 2 and
        // the module is freed; a break in there resumes at the device.
        KitStage stage = completed[size_t(--completedCount)];
        KitError e = KitError::ok;
        switch (stage) {
        case KitStage::player: e = kitStopPlayer(); break;
        case KitStage::channels: e = kitCloseChannels(); break;
        case KitStage::module: e = kitFreeModule(); break;
        case KitStage::device: e = currentDriver().stop(); break;
        case KitStage::timer:
            // The timer's stage is already off the record here, so this flag is all that tells a
            // re-entered shutdown to remove the timer again.
            removingTimer = true;
            kitTimerRemove();
            removingTimer = false;
            break;
        }
        if (e != KitError::ok) {
            // The timer handlers must not outlive the program: take ours off first.
            for (int i = 0; i < completedCount; ++i)
                if (completed[size_t(i)] == KitStage::timer) kitTimerRemove();
            // The older stages are given up, not undone. kitShutdownFailure does not return, so
            // the state is cleared first, and another kitShutdown during that exit finds nothing
            // to do.
            completedCount = 0;
            shuttingDown = false;
            kitShutdownFailure(e);
        }
    }
    shuttingDown = false;
}

std::string kitEnvironment(const char* name) {
    // DOS function 62h returns the PSP segment in BX; the word at offset 2Ch of the PSP is the
    // environment's segment.
    pc::cpu.setAh(0x62);
    pc::interrupt(0x21);
    uint16_t environment = pc::peek16(uint32_t(pc::cpu.bx()) * 16 + 0x2C);
    if (environment == 0) return {};
    // The search stops after 32 KiB, even if the block has no end mark.
    uint32_t at = uint32_t(environment) * 16, end = at + 0x8000;
    size_t n = std::strlen(name);
    // The environment is a run of zero-terminated NAME=value strings, and an empty string ends it.
    while (at < end && pc::memory[at] != 0) {
        const char* entry = reinterpret_cast<const char*>(pc::memory + at);
        size_t length = strnlen(entry, end - at);
        // The test for '=' right after the name keeps a longer name with the same beginning from
        // matching. For "ULTRASND=220", n is 8 and the value starts at index 9. The comparison is
        // case-sensitive.
        if (length > n && std::strncmp(entry, name, n) == 0 && entry[n] == '=') return std::string(entry + n + 1, length - n - 1);
        at += uint32_t(length) + 1;
    }
    return {};
}
