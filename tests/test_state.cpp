// The state files: what an exit writes, what a start reads back, and that nothing is lost when
// a read or a write fails.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "platform/Forms.h"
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
              "ActivePage=1\r\n\r\n[Search]\r\nBrowser=1\r\n");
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
        {std::string("x\r\n\0y", 5), {"x"}, "x\r\n"},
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
    WriteBytes(StatePath("log.dat"), "a\nb\rc\r\nd\xA0" "e\r\n");
    TForm1& form = Start();
    EXPECT_EQ(form.Memo1->Text(), "a\r\nb\r\nc\r\nd\xA0" "e\r\n");
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), "a\r\nb\r\nc\r\nd\xA0" "e\r\n");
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

TEST_F(StateFiles, OtherSettingsInTheFileSurviveAnExit) {
    WriteBytes(StatePath("Placewatch.ini"),
               "; kept comment\r\n[Other]\r\nKey=1\r\n[Main]\r\nWidth=500\r\nExtra=x\r\n");
    Start();
    Exit();
    const std::string ini = ReadBytes(StatePath("Placewatch.ini"));
    for (const char* kept : {"; kept comment", "[Other]", "Key=1", "Extra=x", "Width=500"})
        EXPECT_NE(ini.find(kept), std::string::npos) << kept << " in " << ini;
}

TEST_F(StateFiles, AFolderWhereNothingCanBeWrittenLosesNothing) {
    WriteBytes(StatePath("log.dat"), "old notes");
    WriteBytes(StatePath("cb1.dat"), "old\r\n");
    TForm1& form = Start();
    form.Memo1->SetText("new notes");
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

TEST_F(StateFiles, AFailedLoadKeepsTheUnreadFilesAside) {
    WriteBytes(StatePath("log.dat"), "notes");
    ASSERT_EQ(::mkdir(StatePath("cb1.dat").c_str(), 0755), 0);  // exists, cannot be read
    WriteBytes(StatePath("cb2.dat"), "url.example\r\n");
    WriteBytes(StatePath("Placewatch.ini"), "[Main]\r\nMaxPageCount=7\r\n");
    WriteBytes(StatePath("mode2.dat"), "1\r\n1\r\nsite.example\r\n2\r\n0\r\n");
    TForm1& form = Start();
    EXPECT_EQ(dialogs_.Errors(),
              std::vector<std::string>{"Cannot open file " + StatePath("cb1.dat") + "."});
    EXPECT_EQ(form.Memo1->Text(), "notes");
    EXPECT_EQ(form.ComboBox2->Count(), 0);  // the sequence ended before it
    EXPECT_EQ(form.ComboBox3->Count(), 0);
    EXPECT_EQ(form.ClientHeight(), 344);  // nor was the height set: it is as designed
    Exit();

    // What the load never read is kept under a name of its own; the save writes the window.
    EXPECT_EQ(ReadBytes(StatePath("cb2.dat.unread")), "url.example\r\n");
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.ini.unread")), "[Main]\r\nMaxPageCount=7\r\n");
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat.unread")), "1\r\n1\r\nsite.example\r\n2\r\n0\r\n");
    EXPECT_TRUE(Exists(StatePath("cb1.dat.unread")));
    EXPECT_EQ(ReadBytes(StatePath("cb1.dat")), "");
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), "1\r\n0\r\n");
    EXPECT_FALSE(Exists(StatePath("log.dat.unread")));

    // A second failed start keeps the first copies and adds new ones.
    WriteBytes(StatePath("cb2.dat"), "newer\r\n");
    ::unlink(StatePath("cb1.dat").c_str());
    ASSERT_EQ(::mkdir(StatePath("cb1.dat").c_str(), 0755), 0);
    Start();
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("cb2.dat.unread")), "url.example\r\n");
    EXPECT_EQ(ReadBytes(StatePath("cb2.dat.unread.1")), "newer\r\n");
}

TEST_F(StateFiles, AWriteThatFailsPartWayKeepsTheOldFile) {
    WriteBytes(StatePath("log.dat"), "old notes");
    TForm1& form = Start();
    form.Memo1->SetText(std::string(64 * 1024, 'n'));
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    Exit();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(dialogs_.Errors().size(), 1u);
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), "old notes");
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"log.dat"});
}
