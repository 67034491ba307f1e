// The text of the platform error a step throws, for tests that check the exact message.
#pragma once

#include <string>

#include "base/Classes.h"

namespace testsupport {

// Runs f and returns the EPlatformError text it threw, or "(no error)".
template <typename F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const base::EPlatformError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace testsupport
