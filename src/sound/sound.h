// The program's sound operations; the sound kit stands behind them.
#pragma once

struct KitModule;
extern KitModule* musicModule;  // the module playing, kept for the whole run

void soundKitInitialise();  // the kit's own state, before the shell's first step
void soundSetup();          // settings loaded (first run: the setup dialog), kit started
void soundPlayModule(const char* fileName);
void soundStop();           // the kit shut down; a second call does nothing
