// The tests that touch the window or the HTTP component run under one Qt application, offscreen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Forms.h"

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (the build's test discovery) needs no application, and must not fail
    // where the platform asked for cannot start.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // A platform chosen by the user is kept where it can start; without a screen it cannot,
    // and Qt would end the process before the first test.
    setenv("QT_QPA_PLATFORM", "offscreen", HasDisplay() ? 0 : 1);
    platform::TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
