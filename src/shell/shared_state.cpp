/*
 * Storage for the shell's shared globals, zeroed before any code runs.
 */
#include "shell/shared_state.h"

volatile uint16_t animClock;
uint16_t pageIndex;
uint8_t quitRequested;
pc::FarPtr textTarget;
uint16_t workBuffer;
uint16_t backdropBuffer;
uint16_t textureBank;
int16_t cameraPosition[3];
uint16_t cameraAngles[3];
