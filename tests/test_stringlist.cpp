#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/Classes.h"
#include "support/ErrorOf.h"
#include "support/ScratchFolder.h"

using namespace base;

namespace {

using Lines = std::vector<std::string>;

using testsupport::ErrorOf;

TEST(StringListText, SplitsAtEveryKindOfLineBreak) {
    struct Case {
        std::string text;
        Lines lines;
        std::string written;
    };
    using namespace std::string_literals;
    // A break at the very end adds no empty line, but each further break does: "\r\r\n" is a lone
    // CR and then a CRLF, so it gives two empty lines. Texts with a NUL need the s suffix, since a
    // plain literal converted to std::string would end at the NUL.
    const std::vector<Case> cases = {
        {"", {}, ""},
        {"b\r\na\r\n", {"b", "a"}, "b\r\na\r\n"},
        {"x\ny\n", {"x", "y"}, "x\r\ny\r\n"},
        {"x\r\n\r\ny", {"x", "", "y"}, "x\r\n\r\ny\r\n"},
        {"x", {"x"}, "x\r\n"},
        {"x\r\n\0y"s, {"x"}, "x\r\n"},
        {"\0x"s, {}, ""},
        {"\r\r\n", {"", ""}, "\r\n\r\n"},
        {"\n\r", {"", ""}, "\r\n\r\n"},
        {"\r\n", {""}, "\r\n"},
        {"\n", {""}, "\r\n"},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}, "a\r\nb\r\nc\r\nd\r\n"},
        {"a\n\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"a\r\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"a\n\r\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"\xE9t\xE9\r\n", {"\xE9t\xE9"}, "\xE9t\xE9\r\n"},
    };
    for (const auto& c : cases) {
        TStringList list;
        // SetText must replace the content, so this line may not show up in any result.
        list.Add("stale");
        list.SetText(c.text);
        EXPECT_EQ(list.Lines(), c.lines) << testing::PrintToString(c.text);
        EXPECT_EQ(list.Text(), c.written) << testing::PrintToString(c.text);
        EXPECT_EQ(SplitLines(c.text), c.lines) << testing::PrintToString(c.text);
    }
}

// A plain byte loop of the line rules, to hold the fast splitter against.
Lines ReferenceSplit(const std::string& text) {
    Lines lines;
    std::string line;
    std::size_t i = 0;
    // A NUL ends the text even in the middle of a line; what was gathered before it still counts
    // as a line.
    for (; i < text.size() && text[i] != '\0'; ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            // Steps onto the LF of a CRLF so that the pair is one break; the loop's own increment
            // then leaves it. In "a\r\nb" i goes from 1 to 2 here and reaches 'b' at 3.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    // Only a last line without a break is still waiting here. After "x\n" it is empty, and adding
    // it would turn one line into two.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The generator has a fixed seed, so each run tries the same 500 texts and a failure can be
// repeated.
TEST(StringListText, AgreesWithAByteLoopOnMixedBreaks) {
    // Long runs of one break kind next to the other are where remembered positions go stale.
    std::mt19937 rng(12345);
    // NUL must stay last: a pick from the first four entries is how most rounds leave it out.
    const char alphabet[] = {'\r', '\n', 'a', 'b', '\0'};
    for (int round = 0; round < 500; ++round) {
        // Every fifth round picks from five entries instead of four and can draw the NUL.
        // Splitting ends there, so allowing it in all rounds would leave few long texts read to
        // their end.
        const int weightNul = round % 5 == 0 ? 1 : 0;
        std::string text;
        const int length = static_cast<int>(rng() % 200);
        for (int i = 0; i < length; ++i) {
            const unsigned pick = rng() % (4 + weightNul);
            // One draw in four is a run of 0 to 19 equal characters, the others are single ones.
            // length therefore counts draws, not bytes.
            const unsigned run = rng() % 4 == 0 ? rng() % 20 : 1;
            text.append(run, alphabet[pick]);
        }
        const Lines expected = ReferenceSplit(text);
        ASSERT_EQ(SplitLines(text), expected) << testing::PrintToString(text);
        // The reader the tracking file and the memo take their lines from, one by one.
        LineReader reader(text);
        for (const std::string& line : expected) ASSERT_EQ(reader.Take(), line);
        // Once the lines are used up, Take raises with index 0, however many lines were taken
        // before; a text without lines does so at once.
        EXPECT_EQ(ErrorOf([&] { reader.Take(); }), "List index out of bounds (0)");
    }
}

TEST(StringListText, TextOfItsOwnOutputIsStable) {
    TStringList list;
    list.SetText("one\rtwo\n\nthree");
    // The mixed breaks are already CRLF here and the last line has gained one, so a second pass
    // has nothing left to change.
    const std::string text = list.Text();
    TStringList again;
    again.SetText(text);
    EXPECT_EQ(again.Lines(), list.Lines());
    EXPECT_EQ(again.Text(), text);
}

TEST(StringListIndex, OutOfBoundsNamesTheIndex) {
    TStringList list;
    list.Add("a");
    list.Add("b");
    // Through a const reference only a const operator[] can be called, so reading and assigning
    // access are both covered.
    const TStringList& constList = list;
    EXPECT_EQ(ErrorOf([&] { (void)list[2]; }), "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] { (void)constList[-1]; }), "List index out of bounds (-1)");
    EXPECT_EQ(ErrorOf([&] { list.Delete(2); }), "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] { list.Insert(3, "x"); }), "List index out of bounds (3)");
    EXPECT_EQ(ErrorOf([&] { list.Insert(-1, "x"); }), "List index out of bounds (-1)");
    EXPECT_THROW((void)list[5], EListError);

    // Index 2 equals the count and appends, while 3 raised above. The list goes from a, b, end to
    // start, a, b, end; deleting index 1 takes out "a", and the assignment then renames "start".
    list.Insert(2, "end");
    list.Insert(0, "start");
    list.Delete(1);
    list[0] = "first";
    EXPECT_EQ(list.Lines(), (Lines{"first", "b", "end"}));
    EXPECT_EQ(constList[2], "end");
}

TEST(StrToInt, AcceptsOnlyAWholeThirtyTwoBitNumber) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // Leading spaces are allowed, but no tab, and nothing may follow the digits. The lowest value
    // is written as a subtraction because 2147483648 does not fit an int before the minus is
    // applied.
    const std::vector<Case> cases = {
        {"2", true, 2},
        {" 2", true, 2},
        {"\t2", false, 0},
        {" \t2", false, 0},
        {"+2", true, 2},
        {"-2", true, -2},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"2 ", false, 0},
        {"two", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-2", false, 0},
        {"- 2", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
    };
    for (const auto& c : cases) {
        // No case expects 12345, so a parse that fails but still writes to value is noticed.
        int value = 12345;
        EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
        } else {
            EXPECT_EQ(value, 12345) << "a failed parse must leave the value alone: " << c.text;
            EXPECT_EQ(ErrorOf([&] { StrToInt(c.text); }),
                      std::string("'") + c.text + "' is not a valid integer value");
        }
    }
    EXPECT_THROW(StrToInt("x"), EConvertError);
}

// A scratch folder per test, removed with whatever the test left in it.
class StringListFiles : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return scratch_.Path(name); }
    std::vector<std::string> Entries() const { return scratch_.Entries(); }
    // The mask keeps the permission, set-id and sticky bits and drops the file type. If stat fails
    // the test goes on, and the zeroed struct gives mode 0.
    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    testsupport::ScratchFolder scratch_;
    // Must stay below scratch_: members are initialised in the order they are declared, and this
    // one reads the folder's path.
    const std::string dir_ = scratch_.Dir();
};

TEST_F(StringListFiles, SaveThenLoadGivesTheSameLines) {
    TStringList list;
    list.SetText("alpha\n\nb\xE9ta\rgamma");
    list.SaveToFile(Path("out.txt"));
    EXPECT_EQ(testsupport::ReadBytes(Path("out.txt")), "alpha\r\n\r\nb\xE9ta\r\ngamma\r\n");

    TStringList loaded;
    loaded.Add("stale");
    loaded.LoadFromFile(Path("out.txt"));
    EXPECT_EQ(loaded.Lines(), list.Lines());

    // A shorter save truncates what was there.
    TStringList small;
    small.Add("x");
    small.SaveToFile(Path("out.txt"));
    EXPECT_EQ(testsupport::ReadBytes(Path("out.txt")), "x\r\n");
}

TEST_F(StringListFiles, LoadFailuresNameTheFile) {
    TStringList list;
    EXPECT_EQ(ErrorOf([&] { list.LoadFromFile(Path("missing.txt")); }),
              "Cannot open file " + Path("missing.txt"));
    // A folder can be opened for reading on POSIX systems, so it is a different case from a
    // missing file, yet has to give the same message.
    EXPECT_EQ(ErrorOf([&] { list.LoadFromFile(dir_); }), "Cannot open file " + dir_);
}

TEST_F(StringListFiles, SaveFailuresUseTheStreamMessages) {
    TStringList list;
    list.Add("x");
    const std::string nowhere = Path("no/such/folder.txt");
    EXPECT_EQ(ErrorOf([&] { list.SaveToFile(nowhere); }), "Cannot create file " + nowhere);
    // The message has to name the file asked for, not a name used on the way to it.
    EXPECT_EQ(ErrorOf([&] { list.SaveToFileDurable(nowhere); }), "Cannot create file " + nowhere);
    // This device opens normally and refuses each write as if the disk were full, which reaches
    // the write error rather than the create error. Systems without it skip the check.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(ErrorOf([&] { list.SaveToFile("/dev/full"); }), "Stream write error");
    }
}

TEST_F(StringListFiles, DurableSaveReplacesWholeAndLeavesNoTemporary) {
    testsupport::WriteBytes(Path("state.txt"), "old content\r\n");
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a mode that was
    // not carried over is seen.
    ASSERT_EQ(::chmod(Path("state.txt").c_str(), 0640), 0);
    TStringList list;
    list.SetText("new\nlines");
    list.SaveToFileDurable(Path("state.txt"));
    EXPECT_EQ(testsupport::ReadBytes(Path("state.txt")), "new\r\nlines\r\n");
    EXPECT_EQ(ModeOf(Path("state.txt")), 0640u) << "the old file's mode is kept";
    EXPECT_EQ(Entries(), std::vector<std::string>{"state.txt"});

    // The umask can only be read by setting it, so it is changed and put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    list.SaveToFileDurable(Path("fresh.txt"));
    EXPECT_EQ(ModeOf(Path("fresh.txt")), 0666u & ~mask) << "a new file gets the usual mode";
}

TEST_F(StringListFiles, FailedDurableSaveKeepsWhatIsInTheWay) {
    ASSERT_EQ(::mkdir(Path("busy").c_str(), 0755), 0);
    testsupport::WriteBytes(Path("busy/keep"), "keep");
    TStringList list;
    list.Add("x");
    // A folder with content stands at the target name, so no file can take its place. The entries
    // checked next also show that the failed save left no temporary file.
    EXPECT_EQ(ErrorOf([&] { list.SaveToFileDurable(Path("busy")); }),
              "Cannot create file " + Path("busy"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"busy"});
    EXPECT_EQ(testsupport::ReadBytes(Path("busy/keep")), "keep");
}

}  // namespace
