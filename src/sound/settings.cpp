// The settings file through the kit's DOS file routines. The record goes
// through a heap block in the PC's memory, as DOS reads and writes there.
#include "sound/kit_settings.h"
#include "sound/kit_devices.h"
#include "sound/kit_files.h"
#include "sound/kit_memory.h"

namespace {
// File order: deviceNumber, cardType, ioPort, irq, dmaChannel, mixingRate, outputMode.
void packSettings(const SoundSettings& s, uint32_t at) {
    const uint16_t words[7] = {uint16_t(s.deviceNumber), uint16_t(s.cardType), uint16_t(s.ioPort), uint16_t(s.irq),
                               uint16_t(s.dmaChannel),   s.mixingRate,         uint16_t(s.outputMode)};
    for (uint32_t i = 0; i < 7; ++i) pc::poke16(at + i * 2, words[i]);
}

SoundSettings unpackSettings(uint32_t at) {
    auto word = [at](uint32_t i) { return pc::peek16(at + i * 2); };
    SoundSettings s;
    s.deviceNumber = int16_t(word(0));
    s.cardType = int16_t(word(1));
    s.ioPort = int16_t(word(2));
    s.irq = int16_t(word(3));
    s.dmaChannel = int16_t(word(4));
    s.mixingRate = word(5);
    s.outputMode = int16_t(word(6));
    return s;
}

pc::FarPtr recordBuffer() {
    pc::FarPtr buffer;
    kitCheck(kitMemAlloc(settingsFileBytes, buffer));
    return buffer;
}

// Whatever the file routines say, the settings file reports these codes;
// only a missing record stays "out of memory".
KitError asSettingsError(KitError e, KitError otherwise) { return e == KitError::outOfMemory ? e : otherwise; }
} // namespace

KitError kitFileExists(const char* fileName, uint16_t& exists) {
    exists = 0;
    KitFile file;
    KitError e = kitFileOpen(fileName, KitFileMode::read, file);
    // Without room for the record the answer would be a guess; "missing"
    // would run the setup over a file that may be there.
    if (e == KitError::outOfMemory) kitFatalError(e);
    if (e != KitError::ok) return KitError::ok;
    kitFileClose(file);  // it opened: present, whatever the close says
    exists = 1;
    return KitError::ok;
}

void kitSaveSettings(const char* fileName) {
    pc::FarPtr buffer = recordBuffer();
    packSettings(soundSettings, pc::linear(buffer));
    KitFile file;
    if (KitError e = kitFileOpen(fileName, KitFileMode::write, file); e != KitError::ok)
        kitFatalError(asSettingsError(e, KitError::fileWrite));
    if (KitError e = kitFileWrite(file, buffer, settingsFileBytes); e != KitError::ok)
        kitFatalError(asSettingsError(e, KitError::invalidFileHandle));
    if (KitError e = kitFileClose(file); e != KitError::ok) kitFatalError(KitError::invalidFileHandle);
    kitCheck(kitMemFree(buffer, settingsFileBytes));
}

void kitLoadSettings(const char* fileName) {
    pc::FarPtr buffer = recordBuffer();
    KitFile file;
    // A missing file is "File does not exist"; other refusals keep the open's own code.
    kitCheck(kitFileOpen(fileName, KitFileMode::read, file));
    KitError e = kitFileRead(file, buffer, settingsFileBytes);
    if (e == KitError::endOfFile) kitFatalError(e);
    if (e != KitError::ok) kitFatalError(KitError::invalidFileHandle);
    if (kitFileClose(file) != KitError::ok) kitFatalError(KitError::invalidFileHandle);
    soundSettings = unpackSettings(pc::linear(buffer));
    kitCheck(kitMemFree(buffer, settingsFileBytes));
}
