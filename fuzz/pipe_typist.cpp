// libFuzzer target pipe_typist: see fuzz::pipeTypist.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::pipeTypist(data, size);
    return 0;
}
