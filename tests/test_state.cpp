// The state files: what an exit writes, what a start reads back, and that nothing is lost when
// a read or a write fails.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <csignal>
#include <filesystem>
#include <functional>

#include "base/CodePage.h"
#include "base/Files.h"
#include "platform/Forms.h"
#include "platform/Seams.h"
#include "support/FileSizeLimit.h"
#include "support/WindowFixture.h"

using namespace testsupport;

using StateFiles = WindowTest;

TEST_F(StateFiles, AnExitWritesEveryFileByteForByte) {
    TForm1& form = Start();
    form.ComboBox1->SetItems({"b", "a"});
    form.Memo1->SetText("one\r\ntwo");
    form.SetWidth(600);
    form.SetHeight(500);
    form.PageControl1->SetActivePageIndex(1);
    form.Edit1->SetText("5");
    form.Edit2->SetText("20");
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("cb1.dat")), "b\r\na\r\n");
    EXPECT_EQ(ReadBytes(StatePath("cb2.dat")), "");
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), "one\r\ntwo");
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.ini")),
              "[Main]\r\nWidth=600\r\nHeight=500\r\nMaxPageCount=5\r\nMaxPageCount2=20\r\n"
              "ActivePage=1\r\n\r\n[Search]\r\nBrowser=1\r\nPauseMin=3\r\nPauseMax=8\r\n");
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), "1\r\n0\r\n");
    EXPECT_EQ(
        FolderEntries(folder_),
        (std::vector<std::string>{"Placewatch.ini", "cb1.dat", "cb2.dat", "log.dat", "mode2.dat"}));

    TForm1& again = Start();
    EXPECT_EQ(again.Width(), 600);
    EXPECT_EQ(again.Height(), 500);
    EXPECT_EQ(again.PageControl1->ActivePageIndex(), 1);
    EXPECT_EQ(again.UpDown1->Position(), 5);
    EXPECT_EQ(again.UpDown2->Position(), 20);
    EXPECT_EQ(again.ComboBox1->Text(), "b");
    EXPECT_EQ(again.ComboBox2->Text(), "");
}

// Under a window manager the frame is told only some time after the window shows: the size an
// exit saves is the one the start restored, so the window does not grow at every start.
TEST_F(StateFiles, TheSizeSavedIsTheSizeRestoredWhenTheFrameIsToldLate) {
    const std::string ini = "[Main]\r\nWidth=600\r\nHeight=500\r\n";
    WriteBytes(StatePath("Placewatch.ini"), ini);
    std::pair<int, int> frame;
    platform::SetWindowFrameForTesting([&frame] { return frame; });
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        frame = {0, 0};  // not told yet as the window shows
        TForm1& form = Start();
        frame = {8, 25};  // the window manager's frame, told now
        EXPECT_EQ(form.Width(), 600);
        EXPECT_EQ(form.Height(), 500);
        Exit();
        EXPECT_EQ(ReadBytes(StatePath("Placewatch.ini")).substr(0, ini.size()), ini);
    }
    // A frame told in time is taken off the size, which reads back the same.
    frame = {8, 25};
    TForm1& form = Start();
    EXPECT_EQ(form.ClientHeight(), 500 - 25);
    EXPECT_EQ(form.Height(), 500);
    platform::SetWindowFrameForTesting(nullptr);
}

TEST_F(StateFiles, HistoriesReadByTheLineRules) {
    struct Case {
        std::string file;
        std::vector<std::string> items;
        std::string writtenBack;
    };
    const std::vector<Case> cases = {
        {"x\ny\n", {"x", "y"}, "x\r\ny\r\n"},
        {"x\r\n\r\ny", {"x", "", "y"}, "x\r\n\r\ny\r\n"},
        {"x", {"x"}, "x\r\n"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        WriteBytes(StatePath("cb1.dat"), c.file);
        TForm1& form = Start();
        EXPECT_EQ(form.ComboBox1->Items(), c.items);
        Exit();
        EXPECT_EQ(ReadBytes(StatePath("cb1.dat")), c.writtenBack);
    }
}

TEST_F(StateFiles, NotesTurnLoneBreaksIntoCrLf) {
    WriteBytes(StatePath("log.dat"),
               "a\nb\rc\r\nd\xA0"
               "e\r\n");
    TForm1& form = Start();
    EXPECT_EQ(form.Memo1->Text(),
              "a\r\nb\r\nc\r\nd\xA0"
              "e\r\n");
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("log.dat")),
              "a\r\nb\r\nc\r\nd\xA0"
              "e\r\n");
}

TEST_F(StateFiles, SettingsValuesAnExitNeverWrites) {
    struct Case {
        std::string ini;
        int width;  // 0: as designed
        int height, pages1, pages2, page;
    };
    const std::vector<Case> cases = {
        {"[Main]\r\nWidth=0\r\nHeight=abc\r\nMaxPageCount=$14\r\nMaxPageCount2=0x0F\r\n", 0, 450,
         20, 15, 0},
        {"[main]\nwidth = 640\nHEIGHT=480\nmaxpagecount=500\nActivePage=7\n", 640, 480, 100, 10, 0},
        {"[Main]\r\nWidth=-5\r\nHeight=20\r\nMaxPageCount=-1\r\nActivePage=1\r\n", 0, 450, 1, 10,
         1},
    };
    for (const auto& c : cases) {
        WriteBytes(StatePath("Placewatch.ini"), c.ini);
        TForm1& form = Start();
        if (c.width == 0)
            EXPECT_EQ(form.ClientWidth(), 457) << c.ini;
        else
            EXPECT_EQ(form.Width(), c.width) << c.ini;
        EXPECT_EQ(form.Height(), c.height) << c.ini;
        EXPECT_EQ(form.UpDown1->Position(), c.pages1) << c.ini;
        EXPECT_EQ(form.UpDown2->Position(), c.pages2) << c.ini;
        EXPECT_EQ(form.PageControl1->ActivePageIndex(), c.page) << c.ini;
        form_.reset();
        std::remove(StatePath("Placewatch.ini").c_str());
    }
}

// The engine's pause as the user wrote it comes back as it was read: a user who wrote "2,5" or a
// min above the max finds what the program went by.
TEST_F(StateFiles, ThePauseBetweenTheEnginesRequestsIsWrittenAsItWasRead) {
    struct Case {
        std::string search;  // the [Search] section's lines
        std::string written;
    };
    const std::vector<Case> cases = {
        {"", "Browser=1\r\nPauseMin=3\r\nPauseMax=8\r\n"},
        {"PauseMin=2.5\r\nPauseMax=4\r\n", "PauseMin=2.5\r\nPauseMax=4\r\nBrowser=1\r\n"},
        {"PauseMax = 1,25\r\nPauseMin=9\r\n", "PauseMax = 1.25\r\nPauseMin=1.25\r\nBrowser=1\r\n"},
        {"PauseMin=0\r\nPauseMax=0\r\nBrowser=0\r\n", "PauseMin=0\r\nPauseMax=0\r\nBrowser=0\r\n"},
        {"PauseMin=soon\r\nPauseMax=-3\r\n", "PauseMin=0\r\nPauseMax=0\r\nBrowser=1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\n" + c.search);
        Start();
        Exit();
        const std::string ini = ReadBytes(StatePath("Placewatch.ini"));
        const std::size_t from = ini.find("[Search]\r\n") + 10;
        EXPECT_EQ(ini.substr(from, ini.find("\r\n[Main]") - from), c.written);
        std::remove(StatePath("Placewatch.ini").c_str());
    }
}

TEST_F(StateFiles, OtherSettingsInTheFileSurviveAnExit) {
    WriteBytes(StatePath("Placewatch.ini"),
               "; kept comment\r\n[Other]\r\nKey=1\r\n[Main]\r\nWidth=500\r\nExtra=x\r\n");
    Start();
    Exit();
    const std::string ini = ReadBytes(StatePath("Placewatch.ini"));
    for (const char* kept : {"; kept comment", "[Other]", "Key=1", "Extra=x", "Width=500"})
        EXPECT_NE(ini.find(kept), std::string::npos) << kept << " in " << ini;
}

// The folder refuses new files and the files are read-only, so not even a write in place is open.
TEST_F(StateFiles, AFolderWhereNothingCanBeWrittenLosesNothing) {
    WriteBytes(StatePath("log.dat"), "old notes");
    WriteBytes(StatePath("cb1.dat"), "old\r\n");
    TForm1& form = Start();
    form.Memo1->SetText("new notes");
    for (const char* name : {"log.dat", "cb1.dat"}) ::chmod(StatePath(name).c_str(), 0444);
    ReadOnlyFolder readOnly(folder_.substr(0, folder_.size() - 1));
    if (!readOnly.Active()) GTEST_SKIP() << "cannot make a read-only folder here";
    Exit();
    EXPECT_EQ(dialogs_.Errors(),
              std::vector<std::string>{"Cannot create file " + StatePath("log.dat") + "."});
    EXPECT_EQ(dialogs_.Shown().back().caption, "Placewatch");
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), "old notes");
    EXPECT_EQ(ReadBytes(StatePath("cb1.dat")), "old\r\n");
    EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{"cb1.dat", "log.dat"}));
}

// Each file loads on its own: one that fails is reported and kept aside at exit, and the others
// load and are saved as usual. No file of ours holds a NUL byte: one that does is not read in
// part (the rest would be lost at the exit's save) but refused whole, said with its place, and
// kept aside byte for byte.
TEST_F(StateFiles, AFileThatFailsToLoadHidesNoOtherAndIsKeptAside) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
        std::string error;  // after the path
        std::string kept;   // what the copy kept aside holds, where it is a file
    };
    // A file of this content, whose NUL is at offset.
    auto withNul = [](const char* name, std::string content, std::size_t offset) {
        return Case{name, [content](const std::string& p) { WriteBytes(p, content); },
                    ": it holds a NUL byte at offset " + std::to_string(offset) + ".", content};
    };
    const std::vector<Case> cases = {
        {"log.dat", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, ".", {}},
        {"cb1.dat", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }, ".", {}},
        {"cb2.dat",
         [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
         ".",
         {}},
        {"mode2.dat",
         [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); },
         ".",
         {}},
        withNul("log.dat", "one\r\n\0two"s, 5),
        withNul("cb1.dat", "x\r\n\0y"s, 3),
        withNul("cb2.dat", "\0"s, 0),
        withNul("Placewatch.ini", "[Main]\r\nMaxPageCount=9\r\n[Search]\r\nCountry=de\0junk"s, 44),
        withNul("mode2.dat", "1\r\n1\r\nsite.example\r\n2\r\n1\r\nkw\r\n4\r\n4\r\n1.1.2027\r\n\0"s,
                46),
        withNul("Placewatch.sites", "[Site]\r\nURL=site.example\r\nCountry=de\0junk"s, 36),
    };
    const std::vector<std::pair<std::string, std::string>> files = {
        {"log.dat", "notes"},
        {"cb1.dat", "keyword\r\n"},
        {"cb2.dat", "url.example\r\n"},
        {"Placewatch.ini", "[Main]\r\nMaxPageCount=7\r\n"},
        {"mode2.dat", "1\r\n1\r\nsite.example\r\n2\r\n1\r\nkw\r\n4\r\n4\r\n22.12.2026\r\n"},
        {"Placewatch.sites", "[Site]\r\nURL=site.example\r\nCountry=fr\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + c.error);
        for (const auto& entry : FolderEntries(folder_))
            std::filesystem::remove_all(StatePath(entry));
        dialogs_.ClearShown();
        for (const auto& [name, content] : files)
            if (name != c.name) WriteBytes(StatePath(name), content);
        c.spoil(StatePath(c.name));

        TForm1& form = Start();
        const std::string failed = c.name;
        const std::string verb = c.kept.empty() ? "Cannot open file " : "Cannot read file ";
        EXPECT_EQ(dialogs_.Errors(), std::vector<std::string>{verb + StatePath(failed) + c.error});
        EXPECT_EQ(form.Memo1->Text(), failed == "log.dat" ? "Enter any notes here ..." : "notes");
        EXPECT_EQ(form.ComboBox1->Count(), failed == "cb1.dat" ? 0 : 1);
        EXPECT_EQ(form.ComboBox2->Text(), failed == "cb2.dat" ? "" : "url.example");
        EXPECT_EQ(form.UpDown1->Position(), failed == "Placewatch.ini" ? 10 : 7);
        EXPECT_EQ(form.Height(), 450);
        EXPECT_EQ(form.ComboBox3->Count(), failed == "mode2.dat" ? 0 : 1);
        if (failed != "mode2.dat") {
            EXPECT_EQ(form.ListView2->Count(), 1);
        }
        Exit();

        // Only the file that failed is kept aside; every other is saved from the window.
        EXPECT_TRUE(Exists(StatePath(failed + ".unread")));
        if (!c.kept.empty()) {
            EXPECT_EQ(ReadBytes(StatePath(failed + ".unread")), c.kept);
        }
        for (const auto& [name, content] : files) {
            if (name == failed) continue;
            EXPECT_FALSE(Exists(StatePath(name + ".unread"))) << name;
            if (name != "Placewatch.ini") {
                EXPECT_EQ(ReadBytes(StatePath(name)), content) << name;
            }
        }
    }
}

TEST_F(StateFiles, ASecondFailedStartKeepsTheFirstCopies) {
    for (const char* content : {"first\r\n", "second\r\n"}) {
        std::filesystem::remove(StatePath("cb1.dat"));  // the first exit wrote a new one
        ASSERT_EQ(::mkdir(StatePath("cb1.dat").c_str(), 0755), 0);
        WriteBytes(StatePath("cb1.dat/inside"), content);
        Start();
        Exit();
    }
    EXPECT_EQ(ReadBytes(StatePath("cb1.dat.unread/inside")), "first\r\n");
    EXPECT_EQ(ReadBytes(StatePath("cb1.dat.unread.1/inside")), "second\r\n");
    EXPECT_EQ(ReadBytes(StatePath("cb1.dat")), "");
}

// The settings read as defaults, without a message; the file is kept, not replaced.
TEST_F(StateFiles, UnreadableSettingsAreKeptAsideAndTheNewFileIsAnOrdinaryOne) {
    ASSERT_EQ(::mkfifo(StatePath("Placewatch.ini").c_str(), 0), 0);
    TForm1& form = Start();
    EXPECT_TRUE(dialogs_.Errors().empty());
    EXPECT_EQ(form.UpDown1->Position(), 10);
    Exit();
    struct stat st {};
    ASSERT_EQ(::lstat(StatePath("Placewatch.ini.unread").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(StatePath("Placewatch.ini").c_str(), &st), 0);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    EXPECT_NE(ReadBytes(StatePath("Placewatch.ini")).find("MaxPageCount=10"), std::string::npos);
}

// The user's read-only mark holds for root too; the other files are saved before it.
TEST_F(StateFiles, AReadOnlyStateFileIsReportedAndKept) {
    WriteBytes(StatePath("mode2.dat"), "1\r\n0\r\n");
    ASSERT_EQ(::chmod(StatePath("mode2.dat").c_str(), 0444), 0);
    TForm1& form = Start();
    form.ComboBox3->Add("new.example", std::make_unique<TURLKeywords>());
    form.Memo1->SetText("saved");
    Exit();
    EXPECT_EQ(dialogs_.Errors(),
              std::vector<std::string>{"Cannot create file " + StatePath("mode2.dat") + "."});
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), "1\r\n0\r\n");
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), "saved");
}

// Written once, whole: a save stopped part-way leaves the old settings, not some of the new keys.
TEST_F(StateFiles, SettingsStoppedPartWayKeepTheOldFileWhole) {
    const std::string old = "[Main]\r\nWidth=600\r\n;" + std::string(100, 'x') + "\r\n";
    WriteBytes(StatePath("Placewatch.ini"), old);
    TForm1& form = Start();
    form.SetWidth(700);
    form.Edit1->SetText("5");
    {
        // Room for the old file with two keys more, not for all five.
        testsupport::ScopedFileSizeLimit limit(old.size() + 30);
        Exit();
    }
    EXPECT_EQ(dialogs_.Errors(),
              std::vector<std::string>{"Unable to write to " + StatePath("Placewatch.ini") + "."});
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.ini")), old);
    EXPECT_FALSE(Exists(StatePath("mode2.dat")));
}

// A state folder named outside ASCII: opened by its own bytes, shown in the code page.
TEST_F(StateFiles, AStateFolderNamedOutsideAsciiIsShownInTheCodePage) {
    struct Case {
        std::string name;  // UTF-8
        int codePage;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 1252, "\xE9\xE9\xE9"},
        {"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82", 1251, "\xEE\xF2\xF7\xB8\xF2"},
        {"\xCE\xB4\xCE\xBF\xCE\xBA", 1251, "???"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = StatePath(c.name) + "/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        base::SetStateFolderForTesting(folder);
        base::SetActiveCodePage(c.codePage);
        WriteBytes(folder + "cb2.dat", "url.example\r\n");
        ASSERT_EQ(::mkdir((folder + "cb1.dat").c_str(), 0755), 0);
        dialogs_.ClearShown();
        TForm1& form = Start();
        EXPECT_EQ(form.ComboBox2->Text(), "url.example");
        EXPECT_EQ(dialogs_.Errors(),
                  std::vector<std::string>{"Cannot open file " + folder_ + c.shown + "/cb1.dat."});
        form.Memo1->SetText("kept");
        Exit();
        EXPECT_EQ(ReadBytes(folder + "log.dat"), "kept");
    }
    base::SetStateFolderForTesting(folder_);
    base::SetActiveCodePage(1252);
}

TEST_F(StateFiles, AWriteThatFailsPartWayKeepsTheOldFile) {
    WriteBytes(StatePath("log.dat"), "old notes");
    TForm1& form = Start();
    form.Memo1->SetText(std::string(64 * 1024, 'n'));
    {
        testsupport::ScopedFileSizeLimit limit(4096);
        Exit();
    }
    ASSERT_EQ(dialogs_.Errors().size(), 1u);
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), "old notes");
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"log.dat"});
}

// ---- The tracking data file's line rules and its writer -----------------------------------------

TEST_F(StateFiles, TrackingFileReadsEveryKindOfLineBreak) {
    const std::vector<std::string> lines = {"1", "2",          "a.example", "2", "1", "kw", "3",
                                            "2", "22.12.2026", "b.example", "1", "1", "k2", "n/a"};
    for (const std::string br : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(br));
        std::string file;
        for (const auto& line : lines) file += line + br;
        WriteBytes(StatePath("mode2.dat"), file);
        dialogs_.ClearShown();
        TForm1& form = Start();
        EXPECT_TRUE(dialogs_.Errors().empty());
        EXPECT_EQ(form.ComboBox3->Items(), (std::vector<std::string>{"a.example", "b.example"}));
        ASSERT_EQ(form.ListView2->Count(), 1);
        EXPECT_EQ(form.ListView2->SubItems(0), (std::vector<std::string>{"3", "2", "22.12.2026"}));
        form_.reset();
    }
}

// Only the space is a blank before a count; a TAB makes the line no number.
TEST_F(StateFiles, TrackingCountWithALeadingTabIsAnError) {
    WriteBytes(StatePath("mode2.dat"), "1\r\n\t1\r\na.example\r\n2\r\n0\r\n");
    TForm1& form = Start();
    EXPECT_EQ(dialogs_.Errors(), std::vector<std::string>{"'\t1' is not a valid integer value."});
    EXPECT_EQ(form.ComboBox3->Count(), 0);
}

// A URL pasted with a line break (a spreadsheet cell ends in one) is written up to the break, so
// the next start still reads every site.
TEST_F(StateFiles, ALineBreakInASiteNeverReachesTheTrackingFile) {
    using namespace std::string_literals;
    TForm1& form = Start();
    for (const std::string& url :
         {"a.example\r\nsecond line"s, "b.example\rx"s, "c.example\n"s, "d.example\0x"s})
        form.ComboBox3->Add(url, std::make_unique<TURLKeywords>());
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
              "1\r\n4\r\na.example\r\n2\r\n0\r\nb.example\r\n2\r\n0\r\nc.example\r\n2\r\n0\r\n"
              "d.example\r\n2\r\n0\r\n");
    TForm1& again = Start();
    EXPECT_TRUE(dialogs_.Errors().empty());
    EXPECT_EQ(again.ComboBox3->Count(), 4);
}

// Every group is written as many lines as there are keywords, so a table whose texts disagree
// still gives a file that reads back in step.
TEST(TrackingText, GroupsAreWrittenInStepWithTheKeywords) {
    TURLKeywords k;
    k.Keywords = "k1\r\nk2\r\n";
    k.Positions = "p1\r\n";
    k.Bests = "b1\r\nb2\r\nb3\r\n";
    k.Dates = "";
    const std::string text = tracking::TrackingText({{"u.example", &k}});
    EXPECT_EQ(text, "1\r\n1\r\nu.example\r\n2\r\n2\r\nk1\r\nk2\r\np1\r\n\r\nb1\r\nb2\r\n\r\n\r\n");
    std::vector<tracking::TrackedSite> sites;
    tracking::ReadTrackingText(
        text, [&](tracking::TrackedSite site) { sites.push_back(std::move(site)); });
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].Keywords->Positions, "p1\r\n\r\n");
    EXPECT_EQ(sites[0].Keywords->Bests, "b1\r\nb2\r\n");
    EXPECT_EQ(sites[0].Keywords->Dates, "\r\n\r\n");
}

// ---- Notes with very long lines -----------------------------------------------------------------

// The memo shows a long line in pieces, so its start stays fast; its text is the line whole,
// before and after the user edits it.
TEST_F(StateFiles, NotesWithLongLinesComeBackWholeAfterEdits) {
    const std::string longLine = "start " + std::string(10000, 'x');
    const std::string notes = "first\r\n" + longLine + "\r\n" + std::string(5000, 'y');
    WriteBytes(StatePath("log.dat"), notes);
    TForm1& form = Start();
    EXPECT_EQ(form.Memo1->Text(), notes);

    auto* memo = static_cast<QPlainTextEdit*>(form.Memo1->Widget());
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(memo, '!');
    EXPECT_EQ(form.Memo1->Text(), notes + "!");

    // Text taken out before the pieces moves them all.
    QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Down);
    for (int i = 0; i < 6; ++i) QTest::keyClick(memo, Qt::Key_Delete);
    std::string expected =
        "first\r\n" + std::string(10000, 'x') + "\r\n" + std::string(5000, 'y') + "!";
    EXPECT_EQ(form.Memo1->Text(), expected);

    // A cut across the place where two pieces meet joins the rest of the line.
    QTextCursor cursor(memo->document());
    const int lineStart = 6;  // after "first" and its break
    cursor.setPosition(lineStart + 4000);
    cursor.setPosition(lineStart + 4200, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    expected.erase(7 + 4000, 199);
    EXPECT_EQ(form.Memo1->Text(), expected);

    // Enter is a line break of the user's own.
    QTest::keyClick(memo, Qt::Key_Return);
    const std::string shown = form.Memo1->Text();
    EXPECT_EQ(shown.size(), expected.size() + 2);
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), shown);
}
