#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Files.h"
#include "platform/IniFiles.h"
#include "platform/Seams.h"
#include "support/ErrorOf.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using platform::EPlatformError;
using platform::TIniFile;

namespace {

// A fresh folder per test, removed afterwards.
class TempFolder : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return scratch_.Path(name); }
    static void Put(const std::string& path, const std::string& bytes) {
        testsupport::WriteBytes(path, bytes);
    }
    static std::string Get(const std::string& path) { return testsupport::ReadBytes(path); }
    std::vector<std::string> Names() const { return scratch_.Entries(); }

    testsupport::ScratchFolder scratch_;
};

using testsupport::ErrorOf;

// ---------------------------------------------------------------------------------------------
// State folder and file primitives

TEST(StateFolder, DefaultIsTheExecutablesFolderAndOverrideRestores) {
    const std::string folder = platform::StateFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    const std::string binary = fs::read_symlink("/proc/self/exe").filename();
    EXPECT_TRUE(fs::is_regular_file(folder + binary)) << folder;

    platform::SetStateFolderForTesting("/tmp/somewhere");
    EXPECT_EQ(platform::StateFolder(), "/tmp/somewhere/");
    platform::SetStateFolderForTesting("/tmp/other/");
    EXPECT_EQ(platform::StateFolder(), "/tmp/other/");
    platform::SetStateFolderForTesting("");
    EXPECT_EQ(platform::StateFolder(), folder);
}

using Files = TempFolder;

TEST_F(Files, FileExistsCountsFoldersAndDanglingLinks) {
    Put(Path("file"), "x");
    fs::create_directory(Path("folder"));
    fs::create_symlink(Path("nowhere"), Path("link"));
    EXPECT_TRUE(platform::FileExists(Path("file")));
    EXPECT_TRUE(platform::FileExists(Path("folder")));
    EXPECT_TRUE(platform::FileExists(Path("link")));
    EXPECT_FALSE(platform::FileExists(Path("missing")));
}

TEST_F(Files, ReadWholeFileReturnsEveryByte) {
    const std::string bytes("a\r\nb\0c\rd\n\xff", 10);
    Put(Path("f"), bytes);
    EXPECT_EQ(platform::ReadWholeFile(Path("f")), bytes);
    EXPECT_EQ(platform::ReadWholeFile(Path("f"), bytes.size()), bytes);
}

TEST_F(Files, ReadWholeFileRefusesWhatItCannotRead) {
    Put(Path("big"), "12345");
    fs::create_directory(Path("folder"));
    struct Case {
        std::string path;
        std::size_t maxBytes;
    };
    const std::vector<Case> cases = {
        {Path("folder"), 1u << 20},
        {Path("missing"), 1u << 20},
        {Path("big"), 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { platform::ReadWholeFile(c.path, c.maxBytes); }),
                  "Cannot open file " + c.path);
    }
}

TEST_F(Files, MoveAsideTakesTheFirstFreeNameAndNeverReplaces) {
    // A name left from an earlier run must be skipped, not overwritten.
    Put(Path("state.ini.unread.1"), "older");
    std::vector<std::string> moved;
    for (int i = 0; i < 3; ++i) {
        Put(Path("state.ini"), "run " + std::to_string(i));
        moved.push_back(platform::MoveAside(Path("state.ini")));
        EXPECT_FALSE(platform::FileExists(Path("state.ini")));
    }
    EXPECT_EQ(moved, (std::vector<std::string>{Path("state.ini.unread"), Path("state.ini.unread.2"),
                                               Path("state.ini.unread.3")}));
    EXPECT_EQ(Get(Path("state.ini.unread")), "run 0");
    EXPECT_EQ(Get(Path("state.ini.unread.1")), "older");
    EXPECT_EQ(Get(Path("state.ini.unread.2")), "run 1");
    EXPECT_EQ(Get(Path("state.ini.unread.3")), "run 2");
}

TEST_F(Files, MoveAsideMovesAFolderAndIgnoresAMissingFile) {
    fs::create_directory(Path("state.ini"));
    Put(Path("state.ini/inside"), "kept");
    EXPECT_EQ(platform::MoveAside(Path("state.ini")), Path("state.ini.unread"));
    EXPECT_EQ(Get(Path("state.ini.unread/inside")), "kept");
    EXPECT_EQ(platform::MoveAside(Path("state.ini")), "");
}

TEST_F(Files, WriteFileDurableReportsTheGivenMessages) {
    Put(Path("plain"), "old");
    fs::create_directory(Path("folder"));
    struct Case {
        std::string path;
        std::string error;
    };
    // Root writes anywhere, so failures come from the shape of the path, not permissions.
    const std::vector<Case> cases = {
        {Path("plain/under-a-file"), "Cannot create file " + Path("plain/under-a-file")},
        {Path("folder"), "Stream write error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { platform::WriteFileDurable(c.path, "new"); }), c.error);
    }
    EXPECT_EQ(Get(Path("plain")), "old");
    EXPECT_TRUE(fs::is_directory(Path("folder")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "plain"}))
        << "a temporary file was left";

    platform::WriteFileDurable(Path("plain"), "new");
    EXPECT_EQ(Get(Path("plain")), "new");
}

// ---------------------------------------------------------------------------------------------
// INI files

using IniFile = TempFolder;

TEST_F(IniFile, MissingFileGivesDefaultsAndCreatesNothing) {
    const TIniFile ini(Path("Placewatch.ini"));
    EXPECT_EQ(ini.ReadInteger("Main", "Width", 600), 600);
    EXPECT_EQ(ini.ReadInteger("Main", "Height", -7), -7);
    EXPECT_TRUE(Names().empty());
}

TEST_F(IniFile, FirstExitWritesExactlyTheseBytesAndReadsThemBack) {
    const std::string path = Path("Placewatch.ini");
    const std::vector<std::pair<std::string, int>> values = {{"Width", 600},
                                                             {"Height", 500},
                                                             {"MaxPageCount", 5},
                                                             {"MaxPageCount2", 20},
                                                             {"ActivePage", 1}};
    {
        TIniFile ini(path);
        for (const auto& [key, value] : values) ini.WriteInteger("Main", key, value);
    }
    EXPECT_EQ(Get(path),
              "[Main]\r\nWidth=600\r\nHeight=500\r\nMaxPageCount=5\r\nMaxPageCount2=20\r\n"
              "ActivePage=1\r\n");
    const TIniFile again(path);
    for (const auto& [key, value] : values) EXPECT_EQ(again.ReadInteger("Main", key, -1), value);
}

TEST_F(IniFile, ReadsValuesByTheProfileRules) {
    struct Case {
        const char* content;
        const char* key;
        int expected;  // -1 is the default
    };
    const std::vector<Case> cases = {
        {"[Main]\r\nWidth=600\r\n", "Width", 600},
        {"[Main]\nWidth=600\n", "Width", 600},
        {"[Main]\rWidth=600\r", "Width", 600},
        {"[main]\r\nWIDTH = 600\r\n", "Width", 600},
        {"  [ MAIN ]  \n\t width\t=\t 600 \t\n", "Width", 600},
        {"\xEF\xBB\xBF[Main]\nWidth=600\n", "Width", 600},
        {"; comment\n# another\n\n[Main]\n;Width=1\nWidth=600", "Width", 600},
        {"[Main]\nWidth=$1F\n", "Width", 31},
        {"[Main]\nWidth=0x1F\n", "Width", 31},
        {"[Main]\nWidth=0X1f\n", "Width", 31},
        {"[Main]\nWidth=-12\n", "Width", -12},
        {"[Main]\nWidth=+12\n", "Width", 12},
        {"[Main]\nWidth=2147483647\n", "Width", 2147483647},
        {"[Main]\nWidth=-2147483648\n", "Width", -2147483647 - 1},
        {"[Main]\nWidth=2147483648\n", "Width", -1},
        {"[Main]\nWidth=99999999999\n", "Width", -1},
        {"[Main]\nWidth=$100000000\n", "Width", -1},
        {"[Main]\nWidth=12abc\n", "Width", -1},
        {"[Main]\nWidth=\n", "Width", -1},
        {"[Main]\nWidth=abc\n", "Width", -1},
        {"[Main]\nWidth=0x\n", "Width", -1},
        {"[Main]\nWidth=$\n", "Width", -1},
        {"[Main]\nWidth=1 2\n", "Width", -1},
        {"[Main]\nWidth=--1\n", "Width", -1},
        {"[Main]\nWidth=0x-1\n", "Width", -1},
        {"[Main]\nHeight=5\n", "Width", -1},
        {"[Other]\nWidth=5\n", "Width", -1},
        {"Width=5\n[Main]\n", "Width", -1},
    };
    for (const auto& c : cases) {
        Put(Path("case.ini"), c.content);
        const TIniFile ini(Path("case.ini"));
        EXPECT_EQ(ini.ReadInteger("Main", c.key, -1), c.expected) << c.content;
    }
}

TEST_F(IniFile, UnreadableFileReadsAsEmpty) {
    fs::create_directory(Path("folder.ini"));
    const TIniFile ini(Path("folder.ini"));
    EXPECT_EQ(ini.ReadInteger("Main", "Width", 42), 42);
}

// A write changes one value or adds one line; every other byte of the user's file stays.
TEST_F(IniFile, WriteKeepsTheRestOfTheFile) {
    struct Case {
        const char* name;
        std::string before;
        const char* key;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"value replaced in place",
         "; top\r\n[Other]\r\nA=1\r\n\r\n[Main]\r\n; about width\r\nWidth = 7 \r\nHeight=2\r\n"
         "; trailing\r\n",
         "Width",
         "; top\r\n[Other]\r\nA=1\r\n\r\n[Main]\r\n; about width\r\nWidth = 600 \r\nHeight=2\r\n"
         "; trailing\r\n"},
        {"names in other case", "[main]\nWIDTH=1\n", "Width", "[main]\nWIDTH=600\n"},
        {"empty value", "[Main]\nWidth=\nHeight=2\n", "Width", "[Main]\nWidth=600\nHeight=2\n"},
        {"the repeated key that is read", "[Main]\nWidth=1\nWidth=2\n", "Width",
         "[Main]\nWidth=1\nWidth=600\n"},
        {"new key after the last of its section", "[Main]\nHeight=1\n\n; next\n[Other]\nA=1\n",
         "Width", "[Main]\nHeight=1\nWidth=600\r\n\n; next\n[Other]\nA=1\n"},
        {"new key in a section with none", "[Main]\r\n; note\r\n", "Width",
         "[Main]\r\nWidth=600\r\n; note\r\n"},
        {"new key after a last line without a break", "[Main]\r\nHeight=1", "Width",
         "[Main]\r\nHeight=1\r\nWidth=600\r\n"},
        {"new section after the others", "; top\r\n[Other]\r\nA=1\r\n", "Width",
         "; top\r\n[Other]\r\nA=1\r\n\r\n[Main]\r\nWidth=600\r\n"},
        {"new section after a blank line", "[Other]\nA=1\n\n", "Width",
         "[Other]\nA=1\n\n[Main]\r\nWidth=600\r\n"},
        {"new section after a dangling bracket", "[Other]\nA=1\n[", "Width",
         "[Other]\nA=1\n[]\r\n\r\n[Main]\r\nWidth=600\r\n"},
        {"keys after a broken header are not the section's", "[Main]\n[Broken\nWidth=1\n", "Width",
         "[Main]\nWidth=600\r\n[Broken\nWidth=1\n"},
    };
    const std::string path = Path("Placewatch.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put(path, c.before);
        const std::string otherBefore =
            std::to_string(TIniFile(path).ReadInteger("Other", "A", -1));
        TIniFile(path).WriteInteger("Main", c.key, 600);
        EXPECT_EQ(Get(path), c.after);
        const TIniFile again(path);
        EXPECT_EQ(again.ReadInteger("Main", c.key, -1), 600);
        EXPECT_EQ(std::to_string(again.ReadInteger("Other", "A", -1)), otherBefore);
    }
}

TEST_F(IniFile, WriteFailureNamesTheFileAndChangesNothing) {
    Put(Path("plain"), "not a folder");
    fs::create_directory(Path("folder.ini"));
    for (const std::string& path : {Path("plain/Placewatch.ini"), Path("folder.ini")}) {
        TIniFile ini(path);
        EXPECT_EQ(ErrorOf([&] { ini.WriteInteger("Main", "Width", 600); }),
                  "Unable to write to " + path);
        EXPECT_EQ(ini.ReadInteger("Main", "Width", -1), -1);
    }
    EXPECT_EQ(Get(Path("plain")), "not a folder");
    EXPECT_TRUE(fs::is_directory(Path("folder.ini")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder.ini", "plain"}));
}

// The file-size limit stops even root, so it makes the write itself fail part-way.
TEST_F(IniFile, WriteStoppedPartWayLeavesTheOldFileWhole) {
    const std::string path = Path("Placewatch.ini");
    const std::string old = "[Main]\r\nWidth=1\r\n; " + std::string(200, 'x') + "\r\n";
    Put(path, old);
    TIniFile ini(path);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string error = ErrorOf([&] { ini.WriteInteger("Main", "Width", 600); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(error, "Unable to write to " + path);
    EXPECT_EQ(Get(path), old);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Placewatch.ini"}));
    EXPECT_EQ(ini.ReadInteger("Main", "Width", -1), 1);
}

}  // namespace
