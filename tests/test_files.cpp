#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Classes.h"
#include "base/CodePage.h"
#include "base/Files.h"
#include "base/IniFiles.h"
#include "platform/Seams.h"
#include "support/ErrorOf.h"
#include "support/FileSizeLimit.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using base::EPlatformError;
using base::TIniFile;

namespace {

// A fresh folder per test, removed afterwards.
class TempFolder : public ::testing::Test {
protected:
    // Path("") gives the prefix shared by the paths built here; the code page test relies on that
    // for its expected messages.
    std::string Path(const std::string& name) const { return scratch_.Path(name); }
    static void Put(const std::string& path, const std::string& bytes) {
        testsupport::WriteBytes(path, bytes);
    }
    static std::string Get(const std::string& path) { return testsupport::ReadBytes(path); }
    // The tests compare this list with names in sorted order, so a stray new file shows up as
    // surely as a lost one.
    std::vector<std::string> Names() const { return scratch_.Entries(); }

    testsupport::ScratchFolder scratch_;
};

using testsupport::ErrorOf;
using testsupport::SetFolderFlag;

// ---------------------------------------------------------------------------------------------
// State folder and file primitives

TEST(StateFolder, DefaultIsTheExecutablesFolderAndOverrideRestores) {
    const std::string folder = base::StateFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    const std::string binary = fs::read_symlink("/proc/self/exe").filename();
    EXPECT_TRUE(fs::is_regular_file(folder + binary)) << folder;

    base::SetStateFolderForTesting("/tmp/somewhere");
    EXPECT_EQ(base::StateFolder(), "/tmp/somewhere/");
    base::SetStateFolderForTesting("/tmp/other/");
    EXPECT_EQ(base::StateFolder(), "/tmp/other/");
    base::SetStateFolderForTesting("");
    EXPECT_EQ(base::StateFolder(), folder);
}

using StateFolders = TempFolder;

// Where a program keeps its state, for the folders a user puts it in. Each case is a program
// folder of its own under the scratch folder.
TEST_F(StateFolders, IsBesideAPortableCopyElseTheUsersDataFolder) {
    using testsupport::ReadOnlyFolder;
    struct Case {
        const char* what;
        bool installed;         // bin/ with libexec/placewatch/ beside it
        const char* stateFile;  // put beside the program first, or nullptr
        bool readOnly;
        const char* xdgDataHome;  // "@" stands for the scratch folder
        const char* home;
        const char* expected;  // "=" beside the program, "" none, else under the scratch folder
    };
    const Case cases[] = {
        {"a writable folder", false, nullptr, false, nullptr, "@/home", "="},
        {"a writable folder, XDG_DATA_HOME set", false, nullptr, false, "@/data", "@/home", "="},
        {"a read-only folder", false, nullptr, true, nullptr, "@/home",
         "@/home/.local/share/placewatch/"},
        {"a read-only folder, XDG_DATA_HOME set", false, nullptr, true, "@/data", "@/home",
         "@/data/placewatch/"},
        {"a read-only folder, XDG_DATA_HOME with a slash", false, nullptr, true, "@/data/",
         "@/home", "@/data/placewatch/"},
        {"a read-only folder, XDG_DATA_HOME empty", false, nullptr, true, "", "@/home",
         "@/home/.local/share/placewatch/"},
        {"a read-only folder, XDG_DATA_HOME relative", false, nullptr, true, "data", "@/home",
         "@/home/.local/share/placewatch/"},
        {"a read-only folder, no home at all", false, nullptr, true, nullptr, nullptr, ""},
        {"a read-only folder that holds the sites", false, "mode2.dat", true, nullptr, "@/home",
         "="},
        {"a read-only folder that holds the history", false, "Placewatch.history", true, nullptr,
         "@/home", "="},
        {"a read-only folder with only a lock", false, "Placewatch.lock", true, nullptr, "@/home",
         "@/home/.local/share/placewatch/"},
        {"an installed program in a writable prefix", true, nullptr, false, nullptr, "@/home",
         "@/home/.local/share/placewatch/"},
        {"an installed program beside old state", true, "Placewatch.ini", false, "@/data", "@/home",
         "@/data/placewatch/"},
        {"an installed program, HOME empty", true, nullptr, false, nullptr, "", ""},
        {"an installed program, HOME relative", true, nullptr, false, "data", "home", ""},
    };
    auto scratch = [this](const char* text) -> std::string {
        if (text == nullptr) return {};
        std::string s = text;
        if (s.rfind("@", 0) == 0) s.replace(0, 1, scratch_.Dir());
        return s;
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string root = Path("case" + std::to_string(n++));
        const std::string program = root + (c.installed ? "/bin/" : "/program/");
        fs::create_directories(program);
        if (c.installed) fs::create_directories(root + "/libexec/placewatch");
        Put(program + "Placewatch", "");
        if (c.stateFile) Put(program + c.stateFile, "");
        std::optional<ReadOnlyFolder> readOnly;
        if (c.readOnly) readOnly.emplace(program);
        if (readOnly && !readOnly->Active()) GTEST_SKIP() << "no read-only folders here";

        const std::string xdg = scratch(c.xdgDataHome), home = scratch(c.home);
        const base::StateFolderChoice chosen = base::ChooseStateFolder(
            program, c.xdgDataHome ? xdg.c_str() : nullptr, c.home ? home.c_str() : nullptr);
        const std::string expected = std::string(c.expected) == "=" ? program : scratch(c.expected);
        EXPECT_EQ(chosen.folder, expected) << c.what;
        EXPECT_EQ(chosen.besideProgram, expected == program) << c.what;
    }
}

TEST_F(StateFolders, MakeStateFolderMakesEveryMissingFolderForTheUserAlone) {
    const mode_t oldMask = ::umask(022);
    base::SetStateFolderForTesting(Path("data/share/placewatch"));
    base::MakeStateFolder();
    for (const char* folder : {"data", "data/share", "data/share/placewatch"}) {
        EXPECT_TRUE(fs::is_directory(Path(folder))) << folder;
        EXPECT_EQ(fs::status(Path(folder)).permissions(), fs::perms::owner_all) << folder;
    }
    // Once there, it is left as the user keeps it.
    fs::permissions(Path("data/share/placewatch"),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    Put(Path("data/share/placewatch/mode2.dat"), "kept");
    base::MakeStateFolder();
    EXPECT_EQ(fs::status(Path("data/share/placewatch")).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(Get(Path("data/share/placewatch/mode2.dat")), "kept");
    base::SetStateFolderForTesting("");
    ::umask(oldMask);
}

TEST_F(StateFolders, OneThatCannotBeMadeSaysWhereAndWhy) {
    Put(Path("file"), "not a folder");
    fs::create_directory(Path("closed"));
    testsupport::ReadOnlyFolder closed(Path("closed"));
    struct Case {
        std::string folder;
        std::string message;
    };
    std::vector<Case> cases = {
        {Path("file/placewatch/"),
         "Cannot create folder " + Path("file/placewatch") + ": Not a directory"},
        {Path("file/"), "Cannot create folder " + Path("file") + ": Not a directory"},
    };
    if (closed.Active())
        cases.push_back({Path("closed/share/placewatch"),
                         "Cannot create folder " + Path("closed/share/placewatch") + ": " +
                             std::strerror(::geteuid() == 0 ? EPERM : EACCES)});
    for (const Case& c : cases) {
        base::SetStateFolderForTesting(c.folder);
        EXPECT_EQ(ErrorOf([] { base::MakeStateFolder(); }), c.message) << c.folder;
    }
    base::SetStateFolderForTesting("");
    EXPECT_EQ(Get(Path("file")), "not a folder");
    EXPECT_EQ(Names(), (std::vector<std::string>{"closed", "file"}));
}

using Files = TempFolder;

TEST_F(Files, FileExistsCountsFoldersAndDanglingLinks) {
    Put(Path("file"), "x");
    fs::create_directory(Path("folder"));
    fs::create_symlink(Path("nowhere"), Path("link"));
    EXPECT_TRUE(base::FileExists(Path("file")));
    EXPECT_TRUE(base::FileExists(Path("folder")));
    EXPECT_TRUE(base::FileExists(Path("link")));
    EXPECT_FALSE(base::FileExists(Path("missing")));
}

TEST_F(Files, ReadWholeFileReturnsEveryByteAndFollowsLinks) {
    const std::string bytes("a\r\nb\0c\rd\n\xff", 10);
    Put(Path("f"), bytes);
    fs::create_symlink("f", Path("link"));
    EXPECT_EQ(base::ReadWholeFile(Path("f")), bytes);
    EXPECT_EQ(base::ReadWholeFile(Path("link")), bytes);
    Put(Path("empty"), "");
    EXPECT_EQ(base::ReadWholeFile(Path("empty")), "");
}

// Only a regular file is read: a pipe would block the start, a device never ends.
TEST_F(Files, ReadWholeFileRefusesWhatIsNoRegularFileOrTooLarge) {
    fs::create_directory(Path("folder"));
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", Path("zero"));
    fs::create_symlink(Path("nowhere"), Path("dangling"));
    // Sparse, so the test writes nothing to speak of.
    Put(Path("huge"), "");
    fs::resize_file(Path("huge"), base::kMaxFileBytes + 1);
    for (const char* name : {"folder", "pipe", "zero", "dangling", "missing", "huge"}) {
        EXPECT_EQ(ErrorOf([&] { base::ReadWholeFile(Path(name)); }),
                  "Cannot open file " + Path(name))
            << name;
    }
}

TEST_F(Files, MoveAsideTakesTheFirstFreeNameAndNeverReplaces) {
    // A name left from an earlier run must be skipped, not overwritten.
    Put(Path("state.ini.unread.1"), "older");
    std::vector<std::string> moved;
    for (int i = 0; i < 3; ++i) {
        Put(Path("state.ini"), "run " + std::to_string(i));
        moved.push_back(base::MoveAside(Path("state.ini")));
        EXPECT_FALSE(base::FileExists(Path("state.ini")));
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
    EXPECT_EQ(base::MoveAside(Path("state.ini")), Path("state.ini.unread"));
    EXPECT_EQ(Get(Path("state.ini.unread/inside")), "kept");
    EXPECT_EQ(base::MoveAside(Path("state.ini")), "");
}

TEST_F(Files, ReplaceFileRefusesWhatItMustNotReplace) {
    Put(Path("plain"), "old");
    Put(Path("readonly"), "mine");
    ASSERT_EQ(::chmod(Path("readonly").c_str(), 0444), 0);
    fs::create_directory(Path("folder"));
    // Root writes anywhere, so these failures come from the shape of the path and the mode bits
    // the user set, which even root's save respects.
    for (const std::string& path : {Path("plain/under-a-file"), Path("folder"), Path("readonly")}) {
        EXPECT_EQ(ErrorOf([&] { base::ReplaceFile(path, "new"); }), "Cannot create file " + path);
        EXPECT_EQ(ErrorOf([&] { base::ReplaceFile(path, "new", "create %s!", "write!"); }),
                  "create " + path + "!");
    }
    EXPECT_EQ(Get(Path("plain")), "old");
    EXPECT_EQ(Get(Path("readonly")), "mine");
    EXPECT_TRUE(fs::is_directory(Path("folder")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "plain", "readonly"}))
        << "a new file was left";
}

TEST_F(Files, ReplaceFileFollowsALinkAndReplacesItsTarget) {
    fs::create_directory(Path("elsewhere"));
    Put(Path("elsewhere/mode2.dat"), "old");
    ASSERT_EQ(::chmod(Path("elsewhere/mode2.dat").c_str(), 0600), 0);
    fs::create_symlink("elsewhere/mode2.dat", Path("mode2.dat"));
    // A dangling link is a file not made yet: the save makes it where the link points.
    fs::create_symlink("elsewhere/cb1.dat", Path("cb1.dat"));

    base::ReplaceFile(Path("mode2.dat"), "new");
    base::ReplaceFile(Path("cb1.dat"), "made");
    EXPECT_TRUE(fs::is_symlink(Path("mode2.dat")));
    EXPECT_TRUE(fs::is_symlink(Path("cb1.dat")));
    EXPECT_EQ(Get(Path("elsewhere/mode2.dat")), "new");
    EXPECT_EQ(Get(Path("elsewhere/cb1.dat")), "made");
    EXPECT_EQ(fs::status(Path("elsewhere/mode2.dat")).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Names(), (std::vector<std::string>{"cb1.dat", "elsewhere", "mode2.dat"}));
    EXPECT_EQ(testsupport::FolderEntries(Path("elsewhere")),
              (std::vector<std::string>{"cb1.dat", "mode2.dat"}));
}

// A save killed before its rename leaves its new file; the next save of that file clears it.
TEST_F(Files, ReplaceFileRemovesTheLeftoversOfAKilledSaveOfTheSameFile) {
    const std::vector<std::string> ours = {"log.dat.tmp-Ab3dEf7h", "log.dat.tmp-00000000"};
    const std::vector<std::string> notOurs = {"log.dat.tmp-short", "log.dat.tmp-Ab3dEf7h.x",
                                              "cb1.dat.tmp-Ab3dEf7h", "log.dat.tmp-Ab3d_f7h"};
    for (const auto& name : ours) Put(Path(name), "left over");
    for (const auto& name : notOurs) Put(Path(name), "someone else's");
    Put(Path("log.dat"), "old");
    base::ReplaceFile(Path("log.dat"), "new");
    std::vector<std::string> expected = notOurs;
    expected.push_back("log.dat");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(Get(Path("log.dat")), "new");
}

// A folder that refuses new files or renames, though its files may still be written: the save
// writes the file in place rather than losing it.
TEST_F(Files, ReplaceFileWritesInPlaceWhereTheFolderRefusesANewFile) {
    struct Case {
        const char* name;
        int flag;
    };
    for (const Case& c : {Case{"no new file", FS_IMMUTABLE_FL}, Case{"no rename", FS_APPEND_FL}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = Path(c.name);
        fs::create_directory(folder);
        Put(folder + "/log.dat", "old notes, longer than the new");
        if (!SetFolderFlag(folder, c.flag, true)) GTEST_SKIP() << "no folder flags here";
        base::ReplaceFile(folder + "/log.dat", "new notes");
        const std::string content = Get(folder + "/log.dat");
        EXPECT_EQ(ErrorOf([&] { base::ReplaceFile(folder + "/cb1.dat", "x"); }),
                  "Cannot create file " + folder + "/cb1.dat");
        SetFolderFlag(folder, c.flag, false);
        EXPECT_EQ(content, "new notes");
    }
}

// The file-size limit stops one file alone, so even the user's own file, whose other stopped
// writes say only "Stream write error", is named; whole or piece by piece.
TEST_F(Files, AnInPlaceWriteStoppedByTheFileSizeLimitNamesItsFile) {
    std::string whole, pieces;
    {
        testsupport::ScopedFileSizeLimit limit(64);
        whole = ErrorOf([&] { base::WriteFileInPlace(Path("whole.csv"), std::string(200, 'x')); });
        pieces = ErrorOf([&] {
            base::InPlaceWriter file(Path("pieces.csv"));
            file.Write(std::string(40, 'x'));
            file.Write(std::string(40, 'x'));
            file.Close();
        });
    }

    EXPECT_EQ(whole, "Unable to write to " + Path("whole.csv"));
    EXPECT_EQ(pieces, "Unable to write to " + Path("pieces.csv"));
}

// Names are the file system's bytes (UTF-8) all the way to open(); a message shows them in the
// code page, with "?" for what it lacks.
TEST_F(Files, NamesOutsideAsciiAreOpenedAsTheyAreAndShownInTheCodePage) {
    struct Case {
        std::string name;  // UTF-8
        int codePage;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"r\xC3\xA9sum\xC3\xA9", 1252, "r\xE9sum\xE9"},
        {"r\xC3\xA9sum\xC3\xA9", 1251, "r?sum?"},
        {"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82", 1251, "\xEE\xF2\xF7\xB8\xF2"},
        {"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82", 1252, "?????"},
        {"\xCE\xB4\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xAE", 1252, "??????"},
        {"\xCE\xB4\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xAE", 1253, "\xE4\xEF\xEA\xE9\xEC\xDE"},
        {"bad\xE9", 1252, "bad?"},
        {"\xF0\x9F\x98\x80", 1252, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::SetActiveCodePage(c.codePage);
        const std::string folder = Path(c.name);
        fs::create_directory(folder);
        base::ReplaceFile(folder + "/" + c.name + ".csv", "x");
        EXPECT_EQ(Get(folder + "/" + c.name + ".csv"), "x");
        const std::string shown = base::PathForMessage(Path(""));
        EXPECT_EQ(ErrorOf([&] { base::ReadWholeFile(folder + "/missing"); }),
                  "Cannot open file " + shown + c.shown + "/missing");
        EXPECT_EQ(ErrorOf([&] { base::ReplaceFile(folder + "/x/y", ""); }),
                  "Cannot create file " + shown + c.shown + "/x/y");
        fs::remove_all(folder);
    }
    base::SetActiveCodePage(1252);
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
        // The scope ends the writing object before the file is read back, so the values below can
        // come only from the disk.
        TIniFile ini(path);
        for (const auto& [key, value] : values) ini.SetInteger("Main", key, value);
        EXPECT_TRUE(Names().empty()) << "written before UpdateFile";
        ini.UpdateFile();
    }
    // Keys stand in the order they were set, with CRLF line ends. MaxPageCount is the beginning of
    // MaxPageCount2, so the read-back also shows that names are matched whole.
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
    // Names match in any case, and blanks around names, values and inside the brackets are
    // dropped. A value is a whole decimal number, or hex after "$" or "0x"; anything extra, as in
    // "12abc", gives the default. So does a value outside 32 signed bits: 2147483648 is one too
    // many, and $100000000 must not be cut down to 0. A key above the first header belongs to no
    // section.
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

// What cannot be read reads as empty but is never written over: its content would be lost. A
// file with a NUL byte is not read in part either, and says why.
TEST_F(IniFile, UnreadableFileReadsAsEmptyAndIsNotReplaced) {
    using namespace std::string_literals;
    fs::create_directory(Path("folder.ini"));
    ASSERT_EQ(::mkfifo(Path("pipe.ini").c_str(), 0644), 0);
    Put(Path("huge.ini"), "");
    fs::resize_file(Path("huge.ini"), base::kMaxFileBytes + 1);  // sparse
    const std::string withNul = "[Main]\nWidth=7\n[Search]\nCountry=de\0junk\n"s;
    Put(Path("nul.ini"), withNul);
    for (const std::string& path :
         {Path("folder.ini"), Path("pipe.ini"), Path("huge.ini"), Path("nul.ini")}) {
        TIniFile ini(path);
        EXPECT_FALSE(ini.Loaded());
        EXPECT_EQ(ini.ReadInteger("Main", "Width", 42), 42);
        EXPECT_EQ(ini.ReadString("Search", "Country", "none"), "none");
        EXPECT_EQ(ini.Problem(), path == Path("nul.ini") ? "Cannot read file " + path +
                                                               ": it holds a NUL byte at offset 34"
                                                         : "");
        ini.SetInteger("Main", "Width", 600);
        EXPECT_EQ(ErrorOf([&] { ini.UpdateFile(); }), "Unable to write to " + path);
    }
    EXPECT_TRUE(fs::is_directory(Path("folder.ini")));
    EXPECT_TRUE(fs::is_fifo(Path("pipe.ini")));
    EXPECT_EQ(fs::file_size(Path("huge.ini")), base::kMaxFileBytes + 1);
    EXPECT_EQ(Get(Path("nul.ini")), withNul);
    EXPECT_TRUE(TIniFile(Path("missing.ini")).Loaded());
}

// A text handed over whole (the fuzzer's) is read up to a NUL, and what follows is carried along.
TEST_F(IniFile, AGivenTextIsReadUpToItsNulAndKeepsTheRest) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"bytes after a NUL kept", "[Main]\nWidth=1\n\0[Other]\nA=2\n"s,
         "[Main]\nWidth=600\n\0[Other]\nA=2\n"s},
        {"a new key goes before the NUL, where it is read", "[Main]\nHeight=1\0Width=2\n"s,
         "[Main]\nHeight=1\r\nWidth=600\r\n\0Width=2\n"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIniFile ini(Path("given.ini"), c.before);
        EXPECT_EQ(ini.ReadInteger("Other", "A", -1), -1);
        ini.SetInteger("Main", "Width", 600);
        EXPECT_EQ(ini.Text(), c.after);
        EXPECT_EQ(TIniFile(Path("given.ini"), ini.Text()).ReadInteger("Main", "Width", -1), 600);
    }
}

// A write changes one value or adds one line; every other byte of the user's file stays.
TEST_F(IniFile, WriteKeepsTheRestOfTheFile) {
    using namespace std::string_literals;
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
        TIniFile ini(path);
        ini.SetInteger("Main", c.key, 600);
        ini.UpdateFile();
        EXPECT_EQ(Get(path), c.after);
        const TIniFile again(path);
        EXPECT_EQ(again.ReadInteger("Main", c.key, -1), 600);
        EXPECT_EQ(std::to_string(again.ReadInteger("Other", "A", -1)), otherBefore);
    }
}

TEST_F(IniFile, WriteFailureNamesTheFileAndChangesNothing) {
    Put(Path("plain"), "not a folder");
    Put(Path("readonly.ini"), "[Main]\r\nWidth=1\r\n");
    ASSERT_EQ(::chmod(Path("readonly.ini").c_str(), 0444), 0);
    for (const std::string& path : {Path("plain/Placewatch.ini"), Path("readonly.ini")}) {
        TIniFile ini(path);
        ini.SetInteger("Main", "Width", 600);
        // UpdateFile has one text for both causes, where ReplaceFile by itself would say "Cannot
        // create file".
        EXPECT_EQ(ErrorOf([&] { ini.UpdateFile(); }), "Unable to write to " + path);
    }
    EXPECT_EQ(Get(Path("plain")), "not a folder");
    EXPECT_EQ(Get(Path("readonly.ini")), "[Main]\r\nWidth=1\r\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"plain", "readonly.ini"}));
}

// The file-size limit stops even root, so it makes the write itself fail part-way.
TEST_F(IniFile, WriteStoppedPartWayLeavesTheOldFileWhole) {
    const std::string path = Path("Placewatch.ini");
    // At 221 bytes this is well past the limit of 64 set below, so a save that wrote over the old
    // file directly would leave it cut short.
    const std::string old = "[Main]\r\nWidth=1\r\n; " + std::string(200, 'x') + "\r\n";
    Put(path, old);
    TIniFile ini(path);

    ini.SetInteger("Main", "Width", 600);
    std::string error;
    {
        testsupport::ScopedFileSizeLimit limit(64);
        error = ErrorOf([&] { ini.UpdateFile(); });
    }

    EXPECT_EQ(error, "Unable to write to " + path);
    EXPECT_EQ(Get(path), old);
    // The part-written new file must be gone as well, not only the old one kept.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Placewatch.ini"}));
}

}  // namespace
