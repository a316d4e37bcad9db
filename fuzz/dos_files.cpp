// libFuzzer target dos_files: see fuzz::dosFiles.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::dosFiles(data, size);
    return 0;
}
