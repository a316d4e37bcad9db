// A host with no screen and no keyboard, for tools that run the program
// on the virtual PC: the clock stands still unless the tool moves it, and
// the time of day is fixed, so the backdrop comes out the same every run.
#pragma once
#include <stdexcept>
#include <string>
#include "platform/machine.h"

namespace host {

class OfflineHost : public pc::Host {
public:
    explicit OfflineHost(pc::TimeOfDay time = {12, 0, 0, 0}) : time_(time) {}
    void consoleWrite(std::string_view text) override { console.append(text); }
    void waitForKey() override { throw std::runtime_error("the program waits for a key"); }
    pc::TimeOfDay timeOfDay() override { return time_; }
    std::string console;

private:
    pc::TimeOfDay time_;
};

} // namespace host
