// libFuzzer target terminal_keys: see fuzz::terminalKeys.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::terminalKeys(data, size);
    return 0;
}
