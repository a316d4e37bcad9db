// The program ends by unwinding to main with its exit code; tests run a
// step that must end it and look at the code.
#pragma once
#include <gtest/gtest.h>
#include <utility>
#include "platform/dos.h"

namespace testing_support {

// Runs `step`, which must end the program; its exit code, or -1 (and a
// failure) when it returned.
template <typename F> int exitCodeOf(F&& step) {
    try {
        std::forward<F>(step)();
    } catch (const pc::ProgramExit& end) {
        return end.code;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
}

} // namespace testing_support
