/*
 * The zero-initialised array behind every memory accessor in the header.
 */
#include "platform/memory.h"

namespace pc {
alignas(64) uint8_t memory[memorySize];
}
