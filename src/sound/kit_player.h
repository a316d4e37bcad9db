// The kit's module player: libopenmpt playing the bytes the kit stored,
// rendered inside the kit's timer interrupt in the device's output format.
#pragma once
#include <cstdint>
#include "sound/kit_errors.h"

struct KitModule;

KitError kitOpenChannels(uint16_t count);
KitError kitCloseChannels();
KitError kitStartPlayer(KitModule* module);
KitError kitStopPlayer();
KitError kitFreeModule();
void kitForgetModule();  // a fresh PC: the module's memory went with the old one
void kitAdoptModule(KitModule* module);  // the module the kit frees at shutdown

// Renders `frames` frames at the device's rate and mode into `to`
// (silence while nothing plays). Never fails: a failure of the player
// stops the music and leaves silence.
void kitRenderFrames(uint8_t* to, uint32_t frames);

// Where the player stands, for tests.
struct PlayerPosition {
    int order = 0, row = 0;
    bool playing = false;
};
PlayerPosition kitPlayerPosition();
