// The sound kit is not built yet: the program runs silent, and the timer
// service alone drives the tick.
#include "sound/sound.h"

void soundKitInitialise() {}
void soundSetup() {}
void soundPlayModule(const char*) {}
void soundStop() {}
