// A freshly powered-on virtual PC with a scripted host and an empty heap.
#pragma once
#include <gtest/gtest.h>
#include "platform/machine.h"
#include "support/scripted_host.h"

namespace testing_support {

class VpcTest : public ::testing::Test {
protected:
    ScriptedHost host;
    void SetUp() override { pc::powerOn(host); }
    // Powers on again with other hardware.
    void powerOn(const pc::MachineConfig& config) { pc::powerOn(host, config); }
    // Input clocks for a span of milliseconds.
    static uint64_t ms(uint64_t milliseconds) { return milliseconds * pc::inputClockHz / 1000; }
};

} // namespace testing_support

using testing_support::VpcTest;
