// The program's sound operations over the kit.
#include "sound/sound.h"
#include "sound/kit_devices.h"
#include "sound/kit_module.h"

// Passes the program's sound calls to the kit, keeping the module pointer that reading yields and
// playback needs.
KitModule* musicModule = nullptr;

void soundKitInitialise() {
    musicModule = nullptr;
    resetSoundKit();
}

void soundPlayModule(const char* fileName) {
    musicModule = kitReadModule(fileName, &modPlayer, nullptr);
    kitStartPlayback(musicModule, 0);
}

// Does not itself clear musicModule; soundKitInitialise does that.
void soundStop() { kitShutdown(); }
