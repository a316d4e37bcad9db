// The program's sound operations; the sound kit stands behind them.
#pragma once

void soundKitInitialise();  // the kit's own state, before the shell's first step
void soundSetup();          // settings loaded (first run: the setup dialog), kit started
void soundPlayModule(const char* fileName);
void soundStop();           // the kit shut down; a second call does nothing
