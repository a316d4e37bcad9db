// libFuzzer target module_reader: see fuzz::moduleReader.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::moduleReader(data, size);
    return 0;
}
