// Where the program finds the files it brings (its engine helper, its chart library): the one
// beside the program wins (a portable copy, the build); an installed program finds its own in
// its private folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/ScratchFolder.h"

namespace testsupport {

// find: the path of the file called name for a program in the folder it is given.
inline void ExpectFoundBesideTheProgramFirst(
    const std::string& name, const std::function<std::string(const std::string&)>& find) {
    namespace fs = std::filesystem;
    ScratchFolder scratch;
    struct Case {
        const char* what;
        bool beside, installed;
        std::string expected;
    };
    const Case cases[] = {
        {"beside only", true, false, "bin/" + name},
        {"installed only", false, true, "bin/../libexec/placewatch/" + name},
        {"both", true, true, "bin/" + name},
        {"neither: the one beside, which then fails to open", false, false, "bin/" + name},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string root = scratch.Path("case" + std::to_string(n++)) + "/";
        fs::create_directories(root + "bin");
        fs::create_directories(root + "libexec/placewatch");
        if (c.beside) WriteBytes(root + "bin/" + name, "");
        if (c.installed) WriteBytes(root + "libexec/placewatch/" + name, "");
        EXPECT_EQ(find(root + "bin/"), root + c.expected) << c.what;
    }
}

}  // namespace testsupport
