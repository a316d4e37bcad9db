// The PC the intro runs on: sound cards where the host can be heard, as
// BLASTER and ULTRASND describe them, and a smaller PC where these ask:
//
//   INVITE_PC_MEMORY_KB=640   conventional memory, 80 to 640 KiB
//   INVITE_PC_EMS_KB=4096     expanded memory, 0 (none) to 32768 KiB
//   INVITE_PC_GUS_KB=1024     the UltraSound's own memory: 256, 512, 768 or 1024 KiB
//
// They change the machine, never the program: a PC with less memory is how
// the program meets its out-of-memory ends.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "platform/machine.h"

namespace host {

// `lookup` has getenv's shape; a bad value keeps the default and adds one
// line to `warnings`.
pc::MachineConfig machineForHost(bool audioOutput, const std::function<const char*(const char*)>& lookup,
                                 std::vector<std::string>& warnings);

} // namespace host
