#include "host/common/machine_settings.h"
#include <cerrno>
#include <cstdlib>

namespace host {

namespace {
// A whole number of KiB within the bounds and a multiple of `step`, or
// nothing (with a warning).
bool readKiB(const char* name, const std::function<const char*(const char*)>& lookup, long low, long high, long step,
             long& kib, std::vector<std::string>& warnings) {
    const char* text = lookup(name);
    if (!text) return false;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (*text == 0 || *end != 0 || errno != 0 || value < low || value > high || (value - low) % step != 0) {
        std::string allowed;
        if (step == 1) {
            allowed = "a number of KiB from " + std::to_string(low) + " to " + std::to_string(high);
        } else {
            for (long v = low; v <= high; v += step)
                allowed += (v == low ? "" : v + step > high ? " or " : ", ") + std::to_string(v);
            allowed += " KiB";
        }
        warnings.push_back(std::string(name) + "=" + text + " is not " + allowed + "; ignoring it");
        return false;
    }
    kib = value;
    return true;
}
} // namespace

pc::MachineConfig machineForHost(bool audioOutput, const std::function<const char*(const char*)>& lookup,
                                 std::vector<std::string>& warnings) {
    pc::MachineConfig config =
        audioOutput ? pc::MachineConfig::withHostCards(lookup("BLASTER"), lookup("ULTRASND")) : pc::MachineConfig{};
    long kib = 0;
    if (readKiB("INVITE_PC_MEMORY_KB", lookup, 80, 640, 1, kib, warnings)) config.conventionalEnd = uint32_t(kib) * 1024;
    if (readKiB("INVITE_PC_EMS_KB", lookup, 0, 32768, 1, kib, warnings)) config.emsBytes = uint32_t(kib) * 1024;
    // Whole banks of 256 KiB: the kit's probe counts banks, and a part one
    // would put its ring past the memory fitted.
    if (readKiB("INVITE_PC_GUS_KB", lookup, 256, 1024, 256, kib, warnings) && config.ultraSound)
        config.ultraSound->memoryBytes = uint32_t(kib) * 1024;
    return config;
}

} // namespace host
