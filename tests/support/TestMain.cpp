// The tests that touch the window or the HTTP component run under one Qt application, offscreen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Forms.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    platform::TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
