// libFuzzer target settings_loader: see fuzz::settingsLoader.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::settingsLoader(data, size);
    return 0;
}
