// "Mode 2": the site list and its keys, the keyword table, the tracking run and the tracking data
// file.
#include <gtest/gtest.h>
#include <QTest>

#include "platform/Forms.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"

using namespace testsupport;

// One row of the keyword table.
struct KeywordRow {
    std::string Keyword;
    std::string Position;
    std::string Best;
    std::string Date;

    bool operator==(const KeywordRow&) const = default;
};

std::ostream& operator<<(std::ostream& os, const KeywordRow& r) {
    return os << "(" << r.Keyword << ", " << r.Position << ", " << r.Best << ", " << r.Date << ")";
}

namespace {

std::vector<KeywordRow> Rows(const platform::TListView& list) {
    std::vector<KeywordRow> rows;
    for (int r = 0; r < list.Count(); ++r)
        rows.push_back(
            {list.Caption(r), list.SubItem(r, 0), list.SubItem(r, 1), list.SubItem(r, 2)});
    return rows;
}

// A page whose link at 1-based position `at` on it is on the tracked site (0: not on it).
testsupport::Response SitePage(int at, int links = 10) {
    std::vector<std::string> page = NumberedLinks(100, links);
    if (at > 0) page[static_cast<std::size_t>(at - 1)] = "http://tracked.example/";
    return Page(ResultPage(page));
}

}  // namespace

class ModeTwo : public WindowTest {
protected:
    TForm1& StartWithSite(const std::vector<KeywordRow>& rows) {
        TForm1& form = Start();
        ClickTab(*form.PageControl1, 1);
        dialogs_.AnswerInput("tracked.example");
        Click(*form.Button10);
        for (const auto& r : rows) form.ListView2->AddRow(r.Keyword, {r.Position, r.Best, r.Date});
        TForm1Access::StoreKeywordTable(form,
                                        *static_cast<TURLKeywords*>(form.ComboBox3->Object(0)));
        form.Edit2->SetText("1");
        return form;
    }
    std::string today_ = platform::ShortDateToday();
};

TEST_F(ModeTwo, RunRewritesEachRowByItsCase) {
    const std::string d = "1/1/20";
    struct Case {
        KeywordRow before;
        int found;  // 0: not on the page
        KeywordRow after;
    };
    const std::vector<Case> cases = {
        {{"k1", "", "", ""}, 7, {"k1", "7", "7", ""}},
        {{"k2", "7", "7", d}, 9, {"k2", "9", "7", ""}},
        {{"k3", "9", "7", d}, 3, {"k3", "3", "3", ""}},
        {{"k4", "5", "5", d}, 5, {"k4", "5", "5", ""}},
        {{"k5", "5", "", d}, 0, {"k5", "n/a", "5", ""}},
        {{"k6", "n/a", "", d}, 0, {"k6", "n/a", "", ""}},
        {{"k7", "n/a", "", d}, 4, {"k7", "4", "4", ""}},
        {{"k8", "3", " 7", d}, 0, {"k8", "n/a", "7", ""}},
        {{"k9", "999999", "", d}, 0, {"k9", "n/a", "", ""}},
    };
    std::vector<KeywordRow> before;
    for (const auto& c : cases) {
        before.push_back(c.before);
        server_->Enqueue(SitePage(c.found, c.found > 0 ? 10 : 5));
    }
    TForm1& form = StartWithSite(before);
    Click(*form.Button7);

    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Process finished."});
    auto rows = Rows(*form.ListView2);
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        KeywordRow expected = cases[i].after;
        expected.Date = today_;
        EXPECT_EQ(rows[i], expected) << "row " << i;
    }
    EXPECT_EQ(form.ProgressBar2->Position(), 0);
    EXPECT_TRUE(form.Button7->Visible());
    // A finished run is stored into the site at once.
    PickWithKeyboard(*form.ComboBox3, 0);
    EXPECT_EQ(Rows(*form.ListView2)[0].Position, "7");
}

TEST_F(ModeTwo, StopDuringTheThirdOfFiveKeepsTheRestAndStoresNothing) {
    const std::string d = "1/1/20";
    std::vector<KeywordRow> before;
    for (int i = 1; i <= 5; ++i) before.push_back({"k" + std::to_string(i), "", "", d});
    TForm1& form = StartWithSite(before);
    form.Edit2->SetText("3");
    server_->Enqueue(SitePage(2));
    server_->Enqueue(SitePage(0, 4));
    // The third keyword's first page is full, so its check needs another page.
    server_->Enqueue(
        Delayed(WithHook(SitePage(0), [&] { OnUi([&] { Click(*form.Button12); }); }), 100));
    Click(*form.Button7);

    EXPECT_TRUE(dialogs_.Messages().empty());
    auto rows = Rows(*form.ListView2);
    EXPECT_EQ(rows[0], (KeywordRow{"k1", "2", "2", today_}));
    EXPECT_EQ(rows[1], (KeywordRow{"k2", "n/a", "", today_}));
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(rows[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)]);
    EXPECT_EQ(server_->RequestCount(), 3u);
    EXPECT_EQ(form.ProgressBar2->Position(), 0);
    EXPECT_TRUE(form.Button7->Visible());
    EXPECT_FALSE(form.Button12->Visible());
    // Nothing was stored: picking the site again shows the table as it was.
    PickWithKeyboard(*form.ComboBox3, 0);
    ASSERT_EQ(form.ListView2->Count(), 5);
    EXPECT_EQ(Rows(*form.ListView2)[0], before[0]);
}

TEST_F(ModeTwo, StopDuringTheLastKeywordsLastPageStillFinishes) {
    TForm1& form = StartWithSite({{"a", "", "", ""}, {"b", "", "", ""}});
    server_->Enqueue(SitePage(1));
    server_->Enqueue(
        Delayed(WithHook(SitePage(6), [&] { OnUi([&] { Click(*form.Button12); }); }), 100));
    Click(*form.Button7);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Process finished."});
    EXPECT_EQ(Rows(*form.ListView2)[1], (KeywordRow{"b", "6", "6", today_}));
}

TEST_F(ModeTwo, AFailedFetchEndsTheRunAndKeepsTheStoredPositions) {
    TForm1& form = StartWithSite({{"a", "4", "2", "d"}});
    for (int i = 0; i < 3; ++i) server_->Enqueue(Page(ResultPage({}), 503));
    Click(*form.Button7);
    EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});
    EXPECT_EQ(Rows(*form.ListView2)[0], (KeywordRow{"a", "4", "2", "d"}));
}

// "Error!" says which keyword and why on its second line; the window's run still ends there.
TEST_F(ModeTwo, TheErrorBoxNamesTheKeywordAndTheReasonAndTheRunEndsThere) {
    struct Case {
        const char* what;
        Response answer;  // each of the three attempts
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a status", Page(ResultPage({}), 503),
         "the server answered with HTTP status 503 (Service Unavailable)."},
        {"a lost connection", Reset(), "the connection was reset before an answer arrived."},
    };
    TForm1& form = StartWithSite({{"first word", "4", "2", "d"}, {"second", "", "", ""}});
    for (const Case& c : cases) {
        dialogs_.ClearShown();
        const std::size_t before = server_->RequestCount();
        for (int i = 0; i < 3; ++i) server_->Enqueue(c.answer);
        Click(*form.Button7);
        EXPECT_EQ(dialogs_.Messages(),
                  std::vector<std::string>{
                      "Error!\nThe keyword \"first word\" could not be checked: " + c.reason})
            << c.what;
        EXPECT_EQ(server_->RequestCount() - before, 3u) << c.what;  // "second" was not asked
        EXPECT_EQ(Rows(*form.ListView2)[1], (KeywordRow{"second", "", "", ""})) << c.what;
    }
}

TEST_F(ModeTwo, CommandsWithoutASite) {
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    Click(*form.Button7);
    Click(*form.Button8);
    Click(*form.Button9);
    Click(*form.Button11);
    PressKey(*form.ComboBox3, Qt::Key_Delete);
    const std::string hint = "Please add Your URL first (click \"Add URL\")";
    EXPECT_EQ(dialogs_.Messages(), (std::vector<std::string>{hint, hint}));
    EXPECT_EQ(dialogs_.Shown().size(), 2u);  // no input box, no confirmation
    EXPECT_EQ(server_->RequestCount(), 0u);
}

TEST_F(ModeTwo, NoKeywordsFinishesAtOnce) {
    TForm1& form = StartWithSite({});
    Click(*form.Button7);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Process finished."});
    EXPECT_EQ(server_->RequestCount(), 0u);
}

TEST_F(ModeTwo, AddingSitesAndKeywords) {
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    for (const char* url : {"First.example", "second.example"}) {
        dialogs_.AnswerInput(url);
        Click(*form.Button10);
    }
    dialogs_.AnswerInput("alpha");
    Click(*form.Button8);
    // Letter case alone does not make a new site; the old entry comes up with its own case.
    dialogs_.AnswerInput("FIRST.EXAMPLE");
    Click(*form.Button10);
    EXPECT_EQ(form.ComboBox3->Items(),
              (std::vector<std::string>{"First.example", "second.example"}));
    EXPECT_EQ(form.ComboBox3->ItemIndex(), 0);
    EXPECT_EQ(form.ComboBox3->Text(), "First.example");
    EXPECT_EQ(form.ListView2->Count(), 0);
    PickWithKeyboard(*form.ComboBox3, 1);
    EXPECT_EQ(Rows(*form.ListView2), (std::vector<KeywordRow>{{"alpha", "", "", ""}}));

    dialogs_.AnswerInput("ALPHA");
    Click(*form.Button8);
    dialogs_.AnswerInput(" alpha");
    Click(*form.Button8);
    dialogs_.AnswerInput("");
    Click(*form.Button8);
    dialogs_.CancelInput();
    Click(*form.Button10);
    EXPECT_EQ(Rows(*form.ListView2),
              (std::vector<KeywordRow>{{"alpha", "", "", ""}, {" alpha", "", "", ""}}));
    EXPECT_EQ(form.ComboBox3->Count(), 2);
    EXPECT_TRUE(dialogs_.Messages().empty());
}

TEST_F(ModeTwo, DeletingRowsTwoAndFourOfFive) {
    TForm1& form = StartWithSite({});
    for (const char* k : {"1", "2", "3", "4", "5"}) {
        dialogs_.AnswerInput(k);
        Click(*form.Button8);
    }
    form.ListView2->SetSelected(1, true);
    form.ListView2->SetSelected(3, true);
    Click(*form.Button9);
    ASSERT_EQ(form.ListView2->Count(), 3);
    EXPECT_EQ(form.ListView2->Caption(0), "1");
    EXPECT_EQ(form.ListView2->Caption(1), "3");
    EXPECT_EQ(form.ListView2->Caption(2), "5");
    PickWithKeyboard(*form.ComboBox3, 0);  // stored at once
    EXPECT_EQ(form.ListView2->Count(), 3);
    Click(*form.Button11);
    PickWithKeyboard(*form.ComboBox3, 0);
    EXPECT_EQ(form.ListView2->Count(), 0);
}

TEST_F(ModeTwo, DeletingSitesAsksFirst) {
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    for (const char* url : {"a.example", "b.example"}) {
        dialogs_.AnswerInput(url);
        Click(*form.Button10);
    }
    dialogs_.AnswerConfirm(false);
    PressKey(*form.ComboBox3, Qt::Key_Delete);
    EXPECT_EQ(form.ComboBox3->Count(), 2);
    EXPECT_EQ(dialogs_.Shown().back().caption, "Warning");
    EXPECT_EQ(dialogs_.Shown().back().text, "Delete URL?");

    PressKey(*form.ComboBox3, Qt::Key_Insert);  // any other key is the list's own
    PressKey(*form.ComboBox3, Qt::Key_Delete);
    EXPECT_EQ(form.ComboBox3->Items(), std::vector<std::string>{"a.example"});
    EXPECT_EQ(form.ComboBox3->ItemIndex(), 0);

    dialogs_.AnswerInput("k");
    Click(*form.Button8);
    PressKey(*form.ComboBox3, Qt::Key_Delete);
    EXPECT_EQ(form.ComboBox3->Count(), 0);
    EXPECT_EQ(form.ComboBox3->ItemIndex(), -1);
    EXPECT_EQ(form.ComboBox3->Text(), "");
    EXPECT_EQ(form.ListView2->Count(), 0);
    dialogs_.ClearShown();
    Click(*form.Button8);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Please add Your URL first (click \"Add URL\")"});
}

TEST_F(ModeTwo, SiteCommandsAreRefusedDuringARun) {
    TForm1& form = StartWithSite({{"a", "", "", ""}});
    std::vector<bool> enabled;
    std::size_t dialogsDuringRun = 0;
    server_->Enqueue(
        Delayed(WithHook(SitePage(1),
                         [&] {
                             OnUi([&] {
                                 for (platform::TControl* c :
                                      {static_cast<platform::TControl*>(form.ComboBox3.get()),
                                       static_cast<platform::TControl*>(form.Button10.get()),
                                       static_cast<platform::TControl*>(form.Button8.get()),
                                       static_cast<platform::TControl*>(form.Button9.get()),
                                       static_cast<platform::TControl*>(form.Button11.get())})
                                     enabled.push_back(c->Enabled());
                                 Click(*form.Button11);
                                 Click(*form.Button10);
                                 PressKey(*form.ComboBox3, Qt::Key_Delete);
                                 dialogsDuringRun = dialogs_.Shown().size();
                             });
                         }),
                100));
    dialogs_.ClearShown();
    Click(*form.Button7);
    EXPECT_EQ(enabled, std::vector<bool>(5, false));
    EXPECT_EQ(dialogsDuringRun, 0u);
    EXPECT_EQ(Rows(*form.ListView2), (std::vector<KeywordRow>{{"a", "1", "1", today_}}));
    EXPECT_TRUE(form.Button10->Enabled());
    EXPECT_TRUE(form.ComboBox3->Enabled());
}

// ---- The tracking data file --------------------------------------------------------------------

using TrackingFile = WindowTest;

TEST_F(TrackingFile, ReadsRecordsOfEachVersion) {
    WriteBytes(StatePath("mode2.dat"),
               "whatever\r\n3\r\n"
               "one.example\r\n1\r\n2\r\nk1\r\nk2\r\n5\r\nn/a\r\n"
               "two.example\r\n3\r\n1\r\nk3\r\n9\r\n4\r\nd3\r\n"
               "three.example\r\n2\r\n0\r\n"
               "ignored after the blocks\r\n");
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    EXPECT_TRUE(dialogs_.Shown().empty());
    EXPECT_EQ(form.ComboBox3->Items(),
              (std::vector<std::string>{"one.example", "two.example", "three.example"}));
    EXPECT_EQ(form.ComboBox3->ItemIndex(), 0);
    EXPECT_EQ(Rows(*form.ListView2),
              (std::vector<KeywordRow>{{"k1", "5", "", ""}, {"k2", "n/a", "", ""}}));
    PickWithKeyboard(*form.ComboBox3, 1);
    EXPECT_EQ(Rows(*form.ListView2), (std::vector<KeywordRow>{{"k3", "9", "4", "d3"}}));
    PickWithKeyboard(*form.ComboBox3, 2);
    EXPECT_EQ(form.ListView2->Count(), 0);
}

TEST_F(TrackingFile, CountLinesAndMalformedFiles) {
    struct Case {
        std::string file;
        std::vector<std::string> sites;
        std::string error;  // as shown, "" for none
    };
    const std::string site = "s.example\r\n2\r\n0\r\n";
    const std::vector<Case> cases = {
        {"1\r\n 2\r\n" + site + site, {"s.example", "s.example"}, ""},
        {"1\r\n+2\r\n" + site + site, {"s.example", "s.example"}, ""},
        {"1\r\n1\r\n" + site + site, {"s.example"}, ""},
        // CR alone and LF alone end lines too, also mixed in one file.
        {"1\r1\rs.example\r2\r1\rk\r5\r4\rd\r", {"s.example"}, ""},
        {"1\n2\ns.example\n2\n0\nt.example\r2\r\n0\r", {"s.example", "t.example"}, ""},
        {"1\r\n-4\r\n" + site, {}, ""},
        {"1\r\n2 \r\n" + site, {}, "'2 ' is not a valid integer value."},
        {"1\r\ntwo\r\n" + site, {}, "'two' is not a valid integer value."},
        {"1\r\n1\r\ns.example\r\n2\r\n99999999999\r\n",
         {},
         "'99999999999' is not a valid integer value."},
        {"1\r\n3\r\n" + site + "t.example\r\n2\r\n2\r\nk\r\n",
         {"s.example"},
         "List index out of bounds (0)"},
        {"", {}, "List index out of bounds (0)"},
    };
    for (const auto& c : cases) {
        WriteBytes(StatePath("mode2.dat"), c.file);
        dialogs_.ClearShown();
        TForm1& form = Start();
        ClickTab(*form.PageControl1, 1);
        EXPECT_EQ(form.ComboBox3->Items(), c.sites) << c.file;
        const auto errors = dialogs_.Errors();
        if (c.error.empty()) {
            EXPECT_TRUE(errors.empty()) << c.file;
        } else {
            EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.file;
            EXPECT_EQ(form.ComboBox3->ItemIndex(), -1);
            EXPECT_EQ(form.ListView2->Count(), 0);
        }
        form_.reset();
        ::unlink(StatePath("mode2.dat").c_str());
        for (const auto& name : FolderEntries(folder_)) ::unlink(StatePath(name).c_str());
    }
}

TEST_F(TrackingFile, NoFileGivesNoSitesAndTheFirstExitWritesAnEmptyList) {
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    EXPECT_EQ(form.ComboBox3->Count(), 0);
    EXPECT_TRUE(dialogs_.Shown().empty());
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), "1\r\n0\r\n");
}

TEST_F(TrackingFile, SaveThenLoadOfManySitesIsByteForByte) {
    std::string file = "1\r\n50\r\n";
    for (int s = 0; s < 50; ++s) {
        file += "site" + std::to_string(s) + ".example\r\n2\r\n";
        const int n = s % 4;
        file += std::to_string(n) + "\r\n";
        for (const char* group : {"kw", "pos", "best", "date"})
            for (int k = 0; k < n; ++k)
                file += std::string(group) + std::to_string(s) + "_" + std::to_string(k) + "\r\n";
    }
    WriteBytes(StatePath("mode2.dat"), file);
    Start();
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), file);
}

TEST_F(TrackingFile, TheSiteSelectedAtExitComesFirstWithItsTable) {
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    for (const char* url : {"c.example", "b.example", "a.example"}) {
        dialogs_.AnswerInput(url);
        Click(*form.Button10);
    }
    PickWithKeyboard(*form.ComboBox3, 1);                   // b.example, the second of three
    form.ListView2->AddRow("shown only", {"3", "3", "d"});  // displayed, never stored yet
    Exit();
    TForm1& again = Start();
    EXPECT_EQ(again.ComboBox3->Items(),
              (std::vector<std::string>{"b.example", "a.example", "c.example"}));
    EXPECT_EQ(again.ComboBox3->ItemIndex(), 0);
    EXPECT_EQ(Rows(*again.ListView2), (std::vector<KeywordRow>{{"shown only", "3", "3", "d"}}));
}

// ---- Keys on the site list ---------------------------------------------------------------------

using SiteListKeys = WindowTest;

const std::string kTwoSites =
    "1\r\n2\r\na.example\r\n2\r\n0\r\nb.example\r\n2\r\n1\r\nk\r\n1\r\n1\r\nd\r\n";

TEST_F(SiteListKeys, OnlyTheDeleteKeyAsksToDeleteTheSite) {
    WriteBytes(StatePath("mode2.dat"), kTwoSites);
    TForm1& form = Start();
    form.PageControl1->SetActivePageIndex(1);
    QWidget* list = form.ComboBox3->Widget();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool asks;
    };
    const std::vector<Case> cases = {
        {Qt::Key_Period, Qt::NoModifier, false},    {Qt::Key_Period, Qt::KeypadModifier, false},
        {Qt::Key_Comma, Qt::KeypadModifier, false}, {Qt::Key_Return, Qt::NoModifier, false},
        {Qt::Key_Enter, Qt::KeypadModifier, false}, {Qt::Key_Backspace, Qt::NoModifier, false},
        {Qt::Key_N, Qt::NoModifier, false},         {Qt::Key_Delete, Qt::NoModifier, true},
        {Qt::Key_Delete, Qt::KeypadModifier, true}, {Qt::Key_Delete, Qt::ShiftModifier, true},
    };
    for (const Case& c : cases) {
        dialogs_.ClearShown();
        dialogs_.AnswerConfirm(false);
        QTest::keyClick(list, c.key, c.modifiers);
        const bool asked = !dialogs_.Shown().empty() && dialogs_.Shown()[0].text == "Delete URL?";
        EXPECT_EQ(asked, c.asks) << "key " << std::hex << c.key << " modifiers "
                                 << c.modifiers.toInt();
    }
    EXPECT_EQ(form.ComboBox3->Count(), 2);
}

TEST_F(SiteListKeys, TypingASiteNameAndEnterKeepsEverySite) {
    WriteBytes(StatePath("mode2.dat"), kTwoSites);
    TForm1& form = Start();
    form.PageControl1->SetActivePageIndex(1);
    QTest::keyClicks(form.ComboBox3->Widget(), QStringLiteral("b.example"));
    QTest::keyClick(form.ComboBox3->Widget(), Qt::Key_Return);
    EXPECT_TRUE(dialogs_.Shown().empty());
    EXPECT_EQ(form.ComboBox3->Items(), (std::vector<std::string>{"a.example", "b.example"}));

    QTest::keyClick(form.ComboBox3->Widget(), Qt::Key_Delete);  // confirmed by default
    EXPECT_EQ(form.ComboBox3->Count(), 1);
}
