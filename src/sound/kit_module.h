// ProTracker modules: reading one into the kit's memory, and playing it.
#pragma once
#include <cstdint>
#include <vector>
#include "platform/memory.h"
#include "sound/kit_errors.h"
#include "sound/kit_memory.h"

// The kit's player for a module format.
struct ModulePlayer {
    const char* name;
};
extern const ModulePlayer modPlayer;

using InstrumentHook = void (*)(uint16_t instrument);

// A module in the kit's memory: the 1084-byte header in a heap record, the
// patterns and the sample data in expanded memory, or the samples in the
// card's own memory where the device mixes in hardware.
struct KitModule {
    const ModulePlayer* player = nullptr;
    pc::FarPtr header;           // heap, 1084 bytes
    uint16_t channels = 0;
    uint16_t patterns = 0;
    uint32_t patternBytes = 0;
    uint32_t sampleBytes = 0;
    std::vector<uint32_t> sampleLengths;  // bytes, 31 of them
    EmsBlock patternData;
    EmsBlock sampleData;         // software-mixed devices
    uint32_t cardAddress = 0;    // hardware-mixed devices: where the samples start in card memory
    bool samplesOnCard = false;
};

// The number of channels a signature at offset 1080 gives, 0 when it fits
// no row of the table.
uint16_t moduleChannels(const uint8_t signature[4]);

// Reads the whole file; ends the program through kitFatalError when a step fails.
KitModule* kitReadModule(const char* fileName, const ModulePlayer* player, InstrumentHook hook);
void kitStartPlayback(KitModule* module, uint16_t extraChannels);
// The bytes of the module as the kit stored them: header, patterns, samples.
std::vector<uint8_t> kitModuleBytes(KitModule* module);
