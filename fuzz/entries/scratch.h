// The folder a fuzz input's files live in, made the current directory for
// one input and emptied after it. Beside it sits a file that nothing may
// touch: an input that reaches outside the folder changes what is there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include "platform/machine.h"

namespace fuzz {

// A host with no screen, no keyboard and no sound output; the clock moves
// only when the entry moves it.
class QuietHost : public pc::Host {
public:
    void waitForKey() override;
};
QuietHost& quietHost();

class ScratchSession {
public:
    ScratchSession();
    ~ScratchSession();  // back to the previous folder, the scratch folder emptied and checked
    ScratchSession(const ScratchSession&) = delete;
    ScratchSession& operator=(const ScratchSession&) = delete;
    static void write(const char* name, const uint8_t* data, size_t size);

private:
    std::filesystem::path previous_;
};

} // namespace fuzz
