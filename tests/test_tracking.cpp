// "Mode 2": the site list and its keys, the keyword table, the tracking run and the tracking data
// file.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <functional>

#include "base/CodePage.h"
#include "history/HistoryStore.h"
#include "platform/Forms.h"
#include "platform/ShortDate.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"
#include "tracking/KeywordRow.h"

using namespace testsupport;

// Googletest finds this by the type's namespace, so it has to stay beside KeywordRow, outside the
// unnamed namespace; without it a failed check would print raw bytes.
std::ostream& operator<<(std::ostream& os, const KeywordRow& r) {
    return os << "(" << r.Keyword << ", " << r.Position << ", " << r.Best << ", " << r.Date << ")";
}

namespace {

// Reads what the list shows, not what the site has stored. A test that wants the stored table has
// to pick the site again first, which reloads the list from it.
std::vector<KeywordRow> Rows(const platform::TListView& list) {
    std::vector<KeywordRow> rows;
    for (int r = 0; r < list.Count(); ++r)
        rows.push_back(
            {list.Caption(r), list.SubItem(r, 0), list.SubItem(r, 1), list.SubItem(r, 2)});
    return rows;
}

// A page whose link at 1-based position `at` on it is on the tracked site (0: not on it).
testsupport::Response SitePage(int at, int links = 10) {
    // The number of links matters as well as their content: ten make a full page, after which a
    // check may ask for the next one, while a shorter page ends the check.
    std::vector<std::string> page = NumberedLinks(100, links);
    // Position 1 is index 0, hence the subtraction. `at` must not exceed `links`, as the index is
    // not checked. The link carries a scheme and a closing slash that the typed site
    // "tracked.example" lacks, so a hit also shows that the two forms match.
    if (at > 0) page[static_cast<std::size_t>(at - 1)] = "http://tracked.example/";
    return Page(ResultPage(page));
}

}  // namespace

class ModeTwo : public WindowTest {
protected:
    // Brings up the second page with one site and the given rows, both shown and stored. The
    // answer is queued before Button10 is clicked because the click itself opens the input box.
    TForm1& StartWithSite(const std::vector<KeywordRow>& rows) {
        TForm1& form = Start();
        ClickTab(*form.PageControl1, 1);
        dialogs_.AnswerInput("tracked.example");
        Click(*form.Button10);
        for (const auto& r : rows) form.ListView2->AddRow(r.Keyword, {r.Position, r.Best, r.Date});
        // AddRow changes only the display. This copies the display into the site's own table, held
        // as the object of combo box item 0, so that picking the site later brings these rows back
        // rather than an empty list.
        TForm1Access::StoreKeywordTable(form,
                                        *static_cast<TURLKeywords*>(form.ComboBox3->Object(0)));
        // One page for each keyword, so a test needs one queued response per row unless it raises
        // this number.
        form.Edit2->SetText("1");
        return form;
    }
    // The text a run is expected to write into each row it has checked, read once when the test
    // object is built.
    std::string today_ = platform::ShortDateToday();
};

// Each row meets one rule for Position and Best, and all of them go through a single run. The
// responses are served in the order queued, so they have to follow the order of the rows.
TEST_F(ModeTwo, RunRewritesEachRowByItsCase) {
    const std::string d = "1/1/20";
    struct Case {
        KeywordRow before;
        int found;  // 0: not on the page
        // Its Date stays empty in the table and is filled with today's date before the comparison.
        KeywordRow after;
    };
    // A hit becomes Position and lowers Best if it is smaller: k2 goes from 7 to 9 and keeps best
    // 7, k3 goes from 9 to 3 and gets best 3. A miss writes "n/a" and moves the old position into
    // an empty Best, as with k5. It does not do so for "n/a" (k6) or 999999 (k9). In k8 the best
    // is already there, so " 7" stays the best, without its space, although the old position was
    // 3.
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
        // A hit needs a page long enough to hold it, up to place 9 here; a miss gets a short page
        // of five.
        server_->Enqueue(SitePage(c.found, c.found > 0 ? 10 : 5));
    }
    TForm1& form = StartWithSite(before);
    // The click comes back only when the run is over, so every response has to be queued before it
    // and the results can be read right after it.
    Click(*form.Button7);

    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Process finished."});
    auto rows = Rows(*form.ListView2);
    // Stops the test on a wrong count, since the loop below indexes both lists together.
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        KeywordRow expected = cases[i].after;
        // Misses get the new date too: it tells when the keyword was checked, not when the site
        // was found.
        expected.Date = today_;
        EXPECT_EQ(rows[i], expected) << "row " << i;
    }
    // The bar goes back to zero after a run instead of staying full.
    EXPECT_EQ(form.ProgressBar2->Position(), 0);
    EXPECT_TRUE(form.Button7->Visible());
    // A finished run is stored into the site at once.
    PickWithKeyboard(*form.ComboBox3, 0);
    // Row 0 was stored with an empty position, so a "7" after the reload can only have come from
    // the run.
    EXPECT_EQ(Rows(*form.ListView2)[0].Position, "7");
}

// A stopped run leaves finished rows changed on screen, leaves the interrupted and later rows
// alone, and does not touch the stored table.
TEST_F(ModeTwo, StopDuringTheThirdOfFiveKeepsTheRestAndStoresNothing) {
    const std::string d = "1/1/20";
    std::vector<KeywordRow> before;
    // The old date is what tells an unchecked row from a checked one here, as Position and Best
    // start out empty.
    for (int i = 1; i <= 5; ++i) before.push_back({"k" + std::to_string(i), "", "", d});
    TForm1& form = StartWithSite(before);
    // With a limit of one page the third keyword would be done after its first page, and the stop
    // would come too late to interrupt it.
    form.Edit2->SetText("3");
    // The hit on the first page ends this check, although two more pages are allowed.
    server_->Enqueue(SitePage(2));
    // Four links are a short page, so this keyword becomes "n/a" after one request.
    server_->Enqueue(SitePage(0, 4));
    // The third keyword's first page is full, so its check needs another page.
    server_->Enqueue(
        Delayed(WithHook(SitePage(0), [&] { OnUi([&] { Click(*form.Button12); }); }), 100));
    // The hook clicks Button12 while the third request is still open. The stop is seen once that
    // page is in and before a second page is asked for.
    Click(*form.Button7);

    // A stopped run ends without the "Process finished." message.
    EXPECT_TRUE(dialogs_.Messages().empty());
    auto rows = Rows(*form.ListView2);
    EXPECT_EQ(rows[0], (KeywordRow{"k1", "2", "2", today_}));
    EXPECT_EQ(rows[1], (KeywordRow{"k2", "n/a", "", today_}));
    // Row 2 is the interrupted one. One full page without a hit does not prove a miss while more
    // pages are allowed, so it must not turn into "n/a".
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(rows[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)]);
    // One request for each of the first two keywords and one for the third, with none after the
    // stop.
    EXPECT_EQ(server_->RequestCount(), 3u);
    EXPECT_EQ(form.ProgressBar2->Position(), 0);
    EXPECT_TRUE(form.Button7->Visible());
    EXPECT_FALSE(form.Button12->Visible());
    // Nothing was stored: picking the site again shows the table as it was.
    PickWithKeyboard(*form.ComboBox3, 0);
    ASSERT_EQ(form.ListView2->Count(), 5);
    // The list showed "2" for k1 a moment ago; the stored table still has the empty position and
    // the old date.
    EXPECT_EQ(Rows(*form.ListView2)[0], before[0]);
}

// The limit is one page, so when the stop arrives nothing is left to skip. The page in progress
// still counts, the hit at 6 is written, and the run ends as a finished one.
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

// Only two of the five commands answer with the hint when there is no site; the other three do
// nothing that can be seen.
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
    // The check for a site comes before any fetch.
    EXPECT_EQ(server_->RequestCount(), 0u);
}

// An empty table is a run with no steps, not an error: it gives the usual closing message and
// sends nothing.
TEST_F(ModeTwo, NoKeywordsFinishesAtOnce) {
    TForm1& form = StartWithSite({});
    Click(*form.Button7);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Process finished."});
    EXPECT_EQ(server_->RequestCount(), 0u);
}

TEST_F(ModeTwo, AddingSitesAndKeywords) {
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    // The site added last becomes the current one, so "alpha" below goes to second.example.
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
    // Typing a known site selects it, and its own table is shown. That table is empty, so the
    // count of 0 below also shows that "alpha" did not leak into it.
    EXPECT_EQ(form.ComboBox3->ItemIndex(), 0);
    EXPECT_EQ(form.ComboBox3->Text(), "First.example");
    EXPECT_EQ(form.ListView2->Count(), 0);
    PickWithKeyboard(*form.ComboBox3, 1);
    EXPECT_EQ(Rows(*form.ListView2), (std::vector<KeywordRow>{{"alpha", "", "", ""}}));

    // Four inputs, one new row. "ALPHA" differs from "alpha" only in case and is dropped, " alpha"
    // is a new keyword because spaces count, an empty text adds nothing, and a cancelled box adds
    // no site.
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
    // Duplicates, empty texts and a cancelled box are passed over without a message.
    EXPECT_TRUE(dialogs_.Messages().empty());
}

// Two rows with a gap between them catch an index that goes stale: once "2" is gone, "4" has moved
// from index 3 to index 2, and deleting index 3 would take "5".
TEST_F(ModeTwo, DeletingRowsTwoAndFourOfFive) {
    TForm1& form = StartWithSite({});
    for (const char* k : {"1", "2", "3", "4", "5"}) {
        dialogs_.AnswerInput(k);
        Click(*form.Button8);
    }
    // Indexes start at 0, so 1 and 3 are the second and fourth rows.
    form.ListView2->SetSelected(1, true);
    form.ListView2->SetSelected(3, true);
    Click(*form.Button9);
    ASSERT_EQ(form.ListView2->Count(), 3);
    EXPECT_EQ(form.ListView2->Caption(0), "1");
    EXPECT_EQ(form.ListView2->Caption(1), "3");
    EXPECT_EQ(form.ListView2->Caption(2), "5");
    PickWithKeyboard(*form.ComboBox3, 0);  // stored at once
    EXPECT_EQ(form.ListView2->Count(), 3);
    // Emptying the table is stored at once as well; otherwise picking the site again would bring
    // the three rows back.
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
    // Only this first question gets a queued answer. The later ones fall back to the dialogs'
    // default, which confirms.
    dialogs_.AnswerConfirm(false);
    PressKey(*form.ComboBox3, Qt::Key_Delete);
    EXPECT_EQ(form.ComboBox3->Count(), 2);
    EXPECT_EQ(dialogs_.Shown().back().caption, "Warning");
    EXPECT_EQ(dialogs_.Shown().back().text, "Delete URL?");

    PressKey(*form.ComboBox3, Qt::Key_Insert);  // any other key is the list's own
    // The current site is b.example, the one added last, so a.example remains and becomes the
    // current one.
    PressKey(*form.ComboBox3, Qt::Key_Delete);
    EXPECT_EQ(form.ComboBox3->Items(), std::vector<std::string>{"a.example"});
    EXPECT_EQ(form.ComboBox3->ItemIndex(), 0);

    // Gives the last site a keyword, so that the empty list below shows that deleting a site also
    // clears its rows from view.
    dialogs_.AnswerInput("k");
    Click(*form.Button8);
    PressKey(*form.ComboBox3, Qt::Key_Delete);
    EXPECT_EQ(form.ComboBox3->Count(), 0);
    // With the last site gone nothing is selected, and the commands have to behave as if there had
    // never been one.
    EXPECT_EQ(form.ComboBox3->ItemIndex(), -1);
    EXPECT_EQ(form.ComboBox3->Text(), "");
    EXPECT_EQ(form.ListView2->Count(), 0);
    dialogs_.ClearShown();
    Click(*form.Button8);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Please add Your URL first (click \"Add URL\")"});
}

// During a run the five controls that could change the site or its table are disabled, and they
// work again afterwards.
TEST_F(ModeTwo, SiteCommandsAreRefusedDuringARun) {
    TForm1& form = StartWithSite({{"a", "", "", ""}});
    // Both variables are filled while the run is going on and read after the click on Button7 has
    // returned, so they have to outlive the hook.
    std::vector<bool> enabled;
    std::size_t dialogsDuringRun = 0;
    server_->Enqueue(
        Delayed(WithHook(SitePage(1),
                         [&] {
                             // Widgets may be used only on the UI thread, so the hook hands this
                             // work over to it.
                             OnUi([&] {
                                 // The casts give the combo box and the buttons one common pointer
                                 // type, which the braced list needs.
                                 for (platform::TControl* c :
                                      {static_cast<platform::TControl*>(form.ComboBox3.get()),
                                       static_cast<platform::TControl*>(form.Button10.get()),
                                       static_cast<platform::TControl*>(form.Button8.get()),
                                       static_cast<platform::TControl*>(form.Button9.get()),
                                       static_cast<platform::TControl*>(form.Button11.get())})
                                     enabled.push_back(c->Enabled());
                                 // If this click got through, the table would be emptied and the
                                 // row checked at the end would be missing.
                                 Click(*form.Button11);
                                 Click(*form.Button10);
                                 PressKey(*form.ComboBox3, Qt::Key_Delete);
                                 // Taken here because the run's own closing message is added to
                                 // the same log later.
                                 dialogsDuringRun = dialogs_.Shown().size();
                             });
                         }),
                100));
    // Drops the input box that StartWithSite opened, so that the count taken during the run starts
    // from zero.
    dialogs_.ClearShown();
    Click(*form.Button7);
    EXPECT_EQ(enabled, std::vector<bool>(5, false));
    EXPECT_EQ(dialogsDuringRun, 0u);
    EXPECT_EQ(Rows(*form.ListView2), (std::vector<KeywordRow>{{"a", "1", "1", today_}}));
    EXPECT_TRUE(form.Button10->Enabled());
    EXPECT_TRUE(form.ComboBox3->Enabled());
}

// ---- Safe deletes ------------------------------------------------------------------------------

// "Clear" and "Delete site..." name what they would remove and do nothing unless told OK.
TEST_F(ModeTwo, ClearAndDeleteSiteAskFirstNamingTheSiteAndTheCount) {
    TForm1& form = StartWithSite({{"k1", "", "", ""}, {"k2", "", "", ""}, {"k3", "", "", ""}});
    dialogs_.AnswerInput("other.example");
    Click(*form.Button10);
    dialogs_.AnswerInput("k");
    Click(*form.Button8);
    PickWithKeyboard(*form.ComboBox3, 1);
    ASSERT_EQ(form.ComboBox3->Text(), "tracked.example");
    struct Case {
        const char* what;
        std::function<void()> command;
        bool ok;
        std::string asked;
        std::vector<std::string> sites;
        int rows;
    };
    const std::vector<Case> cases = {
        {"Clear, Cancel",
         [&] { Click(*form.Button11); },
         false,
         "Clear the 3 keywords of \"tracked.example\"?",
         {"other.example", "tracked.example"},
         3},
        {"Delete site, Cancel",
         [&] { ChooseFromContextMenu(*form.ComboBox3, {"Delete site..."}); },
         false,
         "Delete the site \"tracked.example\" and its 3 keywords?",
         {"other.example", "tracked.example"},
         3},
        {"Clear, OK",
         [&] { Click(*form.Button11); },
         true,
         "Clear the 3 keywords of \"tracked.example\"?",
         {"other.example", "tracked.example"},
         0},
        // The first site left is shown.
        {"Delete site, OK",
         [&] { ChooseFromContextMenu(*form.ComboBox3, {"Delete site..."}); },
         true,
         "Delete the site \"tracked.example\" and its 0 keywords?",
         {"other.example"},
         1},
        {"Delete the last site, OK",
         [&] { ChooseFromContextMenu(*form.ComboBox3, {"Delete site..."}); },
         true,
         "Delete the site \"other.example\" and its 1 keyword?",
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs_.ClearShown();
        dialogs_.AnswerConfirm(c.ok);
        c.command();
        ASSERT_EQ(dialogs_.Shown().size(), 1u);
        EXPECT_EQ(dialogs_.Shown()[0].kind, platform::DialogKind::Warning);
        EXPECT_EQ(dialogs_.Shown()[0].caption, "Warning");
        EXPECT_EQ(dialogs_.Shown()[0].text, c.asked);
        EXPECT_EQ(form.ComboBox3->Items(), c.sites);
        EXPECT_EQ(form.ListView2->Count(), c.rows);
    }
    // An empty table has nothing to lose: no question.
    dialogs_.AnswerInput("new.example");
    Click(*form.Button10);
    dialogs_.ClearShown();
    Click(*form.Button11);
    EXPECT_TRUE(dialogs_.Shown().empty());
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")).find("tracked.example"), std::string::npos);
}

// The real confirmation: OK is the default button, Escape is Cancel.
TEST_F(ModeTwo, TheRealConfirmationTakesEnterForOkAndEscapeForCancel) {
    TForm1& form = StartWithSite({{"k1", "", "", ""}});
    RealDialogs real(dialogs_);
    struct Case {
        Qt::Key key;
        int rowsAfter;
    };
    for (const Case& c : {Case{Qt::Key_Escape, 1}, Case{Qt::Key_Return, 0}}) {
        QString caption;
        OnModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Ok));
            EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            QTest::keyClick(box, c.key);
        });
        Click(*form.Button11);
        EXPECT_EQ(caption, QStringLiteral("Warning"));
        EXPECT_EQ(form.ListView2->Count(), c.rowsAfter);
    }
}

// ---- Many keywords at once ---------------------------------------------------------------------

// A list matches its keywords as "Add keyword..." does: whole, ignoring letter case, blanks kept;
// a keyword twice in the list counts as there the second time.
TEST_F(ModeTwo, AddKeywordsTakesAListAndSaysWhatItDid) {
    struct Case {
        const char* what;
        std::string text;  // pasted, or the file's bytes
        const char* file;  // nullptr: pasted
        std::vector<std::string> table;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"pasted",
         "Alpha\r\nbeta\n\nALPHA\r gamma\n  \nbeta\nk1\n",
         nullptr,
         {"k1", "Alpha", "beta", " gamma"},
         "3 added, 3 already there, 2 empty lines left out"},
        {"nothing new", "K1\n", nullptr, {"k1"}, "0 added, 1 already there"},
        {"a text file in UTF-8",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\r\nk1\r\n",
         "list.txt",
         {"k1", "caf\xE9"},
         "1 added, 1 already there"},
        // Bytes that are no UTF-8 are the code page's own.
        {"a text file in the code page", "na\xEFve\n", "old.txt", {"k1", "na\xEFve"}, "1 added"},
        {"a CSV file with a header",
         "Keyword,Position\r\n\"a, b\",3\r\n\"say \"\"hi\"\"\",\r\n,7\r\n\"two\nlines\",1\r\n",
         "list.csv",
         {"k1", "a, b", "say \"hi\"", "two"},
         "3 added, 1 empty line left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exit();
        std::remove(StatePath("mode2.dat").c_str());
        TForm1& form = StartWithSite({{"k1", "4", "2", "1/1/20"}});
        dialogs_.ClearShown();
        if (c.file != nullptr) {
            WriteBytes(StatePath(c.file), c.text);
            dialogs_.AnswerKeywordFile(StatePath(c.file));
        } else {
            dialogs_.AnswerKeywordList(c.text);
        }
        ChooseFromContextMenu(*form.ListView2, -1, {"Add keywords..."});
        EXPECT_EQ(Column(*form.ListView2, -1), c.table);
        EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{c.said});
        // New rows are empty, the old one keeps its values, and all of it is stored at once.
        EXPECT_EQ(Rows(*form.ListView2)[0], (KeywordRow{"k1", "4", "2", "1/1/20"}));
        for (int row = 1; row < form.ListView2->Count(); ++row)
            EXPECT_EQ(form.ListView2->SubItems(row), (std::vector<std::string>{"", "", ""}));
        PickWithKeyboard(*form.ComboBox3, 0);
        EXPECT_EQ(Column(*form.ListView2, -1), c.table);
    }
}

TEST_F(ModeTwo, AddKeywordsThroughTheRealDialog) {
    TForm1& form = StartWithSite({{"seo", "", "", ""}});
    RealDialogs real(dialogs_);
    OnModal([](QWidget* modal) {
        auto* list = modal->findChild<QPlainTextEdit*>(QStringLiteral("keywordList"));
        ASSERT_NE(list, nullptr);
        QTest::keyClicks(list, QStringLiteral("SEO"));
        QTest::keyClick(list, Qt::Key_Return);
        QTest::keyClicks(list, QStringLiteral("rank tools"));
        QTest::keyClick(list, Qt::Key_Return);
        QTest::keyClick(list, Qt::Key_Return);
        QTest::keyClicks(list, QStringLiteral("Rank Tools"));
        auto* buttons = modal->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        // The message box that follows is answered too.
        OnModal([](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->text().toStdString(),
                      "1 added, 2 already there, 1 empty line left out");
            message->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    ChooseFromContextMenu(*form.ListView2, -1, {"Add keywords..."});
    EXPECT_EQ(Column(*form.ListView2, -1), (std::vector<std::string>{"seo", "rank tools"}));
}

// "From file..." in the real dialog: the file chosen is read, not the box.
TEST_F(ModeTwo, AddKeywordsFromAFileChosenInTheRealDialog) {
    TForm1& form = StartWithSite({{"seo", "", "", ""}});
    const std::string path = StatePath("keywords.csv");
    WriteBytes(path, "keyword\r\nSEO,1\r\n\"rank, tools\",2\r\n");
    RealDialogs real(dialogs_);
    bool fileDialogShown = false;
    OnModal([&](QWidget* modal) {
        auto* list = modal->findChild<QPlainTextEdit*>(QStringLiteral("keywordList"));
        ASSERT_NE(list, nullptr);
        QTest::keyClicks(list, QStringLiteral("typed, not taken"));
        OnModal([&](QWidget* chooser) {
            auto* files = qobject_cast<QFileDialog*>(chooser);
            ASSERT_NE(files, nullptr);
            fileDialogShown = true;
            files->selectFile(QString::fromStdString(path));
            OnModal([](QWidget* box) {
                auto* message = qobject_cast<QMessageBox*>(box);
                ASSERT_NE(message, nullptr);
                EXPECT_EQ(message->text().toStdString(), "1 added, 1 already there");
                message->button(QMessageBox::Ok)->click();
            });
            auto* buttons = files->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        });
        auto* fromFile = modal->findChild<QPushButton*>(QStringLiteral("keywordFile"));
        ASSERT_NE(fromFile, nullptr);
        QTest::mouseClick(fromFile, Qt::LeftButton);
    });
    ChooseFromContextMenu(*form.ListView2, -1, {"Add keywords..."});
    EXPECT_TRUE(fileDialogShown);
    EXPECT_EQ(Column(*form.ListView2, -1), (std::vector<std::string>{"seo", "rank, tools"}));
}

TEST_F(ModeTwo, AddKeywordsWithoutASiteOrCancelledChangesNothing) {
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    ChooseFromContextMenu(*form.ListView2, -1, {"Add keywords..."});
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Please add Your URL first (click \"Add URL\")"});
    dialogs_.AnswerInput("tracked.example");
    Click(*form.Button10);
    dialogs_.ClearShown();
    ChooseFromContextMenu(*form.ListView2, -1, {"Add keywords..."});  // none queued: Cancel
    EXPECT_EQ(dialogs_.Shown().size(), 1u);
    EXPECT_EQ(form.ListView2->Count(), 0);
}

// ---- The "Change" column -----------------------------------------------------------------------

class ChangeColumn : public ModeTwo {
protected:
    // Checks of tracked.example kept in the history before the window starts.
    void Keep(const std::string& keyword, const std::vector<std::pair<std::string, int>>& checks,
              text::SearchSettings settings = {}, const std::string& site = "tracked.example") {
        history::HistoryStore store(StatePath("Placewatch.history"));
        for (const auto& [day, position] : checks) {
            history::CheckRecord r;
            r.time = "2026-12-" + day + "T12:00:00Z";
            r.site = site;
            r.keyword = keyword;
            r.settings = settings;
            if (position < 0) {
                r.failed = true;
                r.failure = "no result page could be fetched";
            } else {
                r.position = position;
            }
            ASSERT_TRUE(store.Add(r)) << store.Error();
        }
    }
    static std::vector<std::string> Shown(const platform::TListView& list, bool hint) {
        std::vector<std::string> out;
        for (int row = 0; row < list.Count(); ++row)
            out.push_back(hint ? list.ShownCellHint(row, 0) : list.ShownCell(row, 0));
        return out;
    }
};

TEST_F(ChangeColumn, ShowsEachKeywordsLastMovementWithThePreviousCheckAsItsTooltip) {
    struct Case {
        const char* keyword;
        std::vector<std::pair<std::string, int>> checks;  // day of December, position (-1 failed)
        std::string shown;
        std::string hint;
    };
    const std::string on20 = " on " + platform::ShortDate(2026, 12, 20);
    const std::vector<Case> cases = {
        {"up", {{"20", 5}, {"21", 2}}, "\xE2\x86\x91 3", "Previous check: 5" + on20},
        {"down", {{"20", 3}, {"21", 5}}, "\xE2\x86\x93 2", "Previous check: 3" + on20},
        {"same", {{"20", 4}, {"21", 4}}, "\xE2\x86\x92", "Previous check: 4" + on20},
        {"found", {{"20", 0}, {"21", 7}}, "new", "Previous check: n/a" + on20},
        {"lost", {{"20", 6}, {"21", 0}}, "lost", "Previous check: 6" + on20},
        {"first", {{"21", 8}}, "new", "First check"},
        // A failed check says nothing of the rank: the change is the last finished one's.
        {"failed last",
         {{"19", 9}, {"20", 2}, {"21", -1}},
         "\xE2\x86\x91 7",
         "Previous check: 9 on " + platform::ShortDate(2026, 12, 19)},
        {"never found", {{"20", 0}, {"21", 0}}, "", "Previous check: n/a" + on20},
        {"never checked", {}, "", ""},
    };
    std::vector<KeywordRow> rows;
    for (const Case& c : cases) {
        Keep(c.keyword, c.checks);
        rows.push_back({c.keyword, "", "", ""});
    }
    // Checks under other settings or of another site are other series.
    Keep("never checked", {{"21", 3}}, text::SearchSettings{"de", "", "", ""});
    Keep("never checked", {{"21", 3}}, {}, "other.example");
    TForm1& form = StartWithSite(rows);
    PickWithKeyboard(*form.ComboBox3, 0);
    std::vector<std::string> shown, hints;
    for (const Case& c : cases) {
        shown.push_back(c.shown);
        hints.push_back(c.shown.empty() && c.checks.empty() ? "" : c.hint);
    }
    EXPECT_EQ(Shown(*form.ListView2, false), shown);
    EXPECT_EQ(Shown(*form.ListView2, true), hints);
    // Drawn in the column after "Date", with its tooltip.
    auto* model = static_cast<QTreeView*>(form.ListView2->Widget())->model();
    ASSERT_EQ(model->columnCount(), 5);
    EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Change"));
    EXPECT_EQ(model->index(0, 4).data().toString(), QStringLiteral("\u2191 3"));
    EXPECT_EQ(model->index(0, 4).data(Qt::ToolTipRole).toString().toStdString(), hints[0]);
}

// A site searched under settings of its own shows the change of its checks under them.
TEST_F(ChangeColumn, ASitesOwnSettingsChooseItsSeries) {
    WriteBytes(StatePath("Placewatch.sites"), "[Site]\r\nURL=tracked.example\r\nCountry=de\r\n");
    Keep("k", {{"20", 5}, {"21", 2}}, text::SearchSettings{"de", "", "", ""});
    Keep("k", {{"20", 1}, {"21", 9}});
    TForm1& form = StartWithSite({{"k", "2", "2", "1/1/20"}});
    PickWithKeyboard(*form.ComboBox3, 0);
    EXPECT_EQ(Shown(*form.ListView2, false), std::vector<std::string>{"\xE2\x86\x91 3"});
}

// Under UTF-8, an ASCII keyword's checks kept before the program spoke it still give its change;
// a keyword in another alphabet is its own.
TEST_F(ChangeColumn, UnderUtf8TheChecksFromBeforeStillCount) {
    base::SetActiveCodePage(base::kUtf8CodePage, 1251);
    const std::string coffee = "\xD0\xBA\xD0\xBE\xD1\x84\xD0\xB5";
    {
        history::HistoryStore store(StatePath("Placewatch.history"));
        auto keep = [&](const std::string& keyword, int codePage, const char* time, int position) {
            history::CheckRecord r;
            r.time = time;
            r.site = "tracked.example";
            r.keyword = keyword;
            r.codePage = codePage;
            r.position = position;
            ASSERT_TRUE(store.Add(r)) << store.Error();
        };
        keep("shoes", 1251, "2026-12-20T12:00:00Z", 6);
        keep("shoes", base::kUtf8CodePage, "2026-12-21T12:00:00Z", 4);
        keep(coffee, base::kUtf8CodePage, "2026-12-20T12:00:00Z", 3);
        keep(coffee, base::kUtf8CodePage, "2026-12-21T12:00:00Z", 5);
    }
    TForm1& form = StartWithSite({{"shoes", "4", "4", ""}, {coffee, "5", "3", ""}});
    PickWithKeyboard(*form.ComboBox3, 0);
    EXPECT_EQ(Shown(*form.ListView2, false),
              (std::vector<std::string>{"\xE2\x86\x91 2", "\xE2\x86\x93 2"}));
}

// The column follows each check of a run, and the files and exports keep the four columns.
TEST_F(ChangeColumn, FollowsARunAndStaysOutOfTheFileAndTheExports) {
    Keep("k1", {{"20", 5}});
    Keep("k2", {{"20", 2}});
    TForm1& form = StartWithSite({{"k1", "5", "5", "1/1/20"}, {"k2", "2", "2", "1/1/20"}});
    PickWithKeyboard(*form.ComboBox3, 0);
    EXPECT_EQ(Shown(*form.ListView2, false), (std::vector<std::string>{"new", "new"}));
    server_->Enqueue(SitePage(3));
    server_->Enqueue(SitePage(0, 5));
    Click(*form.Button7);
    EXPECT_EQ(Shown(*form.ListView2, false), (std::vector<std::string>{"\xE2\x86\x91 2", "lost"}));
    const std::string on20 = " on " + platform::ShortDate(2026, 12, 20);
    EXPECT_EQ(Shown(*form.ListView2, true),
              (std::vector<std::string>{"Previous check: 5" + on20, "Previous check: 2" + on20}));

    const std::string rows = "k1\t3\t3\t" + today_ + "\r\nk2\tn/a\t2\t" + today_ + "\r\n";
    ChooseFromContextMenu(*form.ListView2, -1, {"Export", "Clipboard"});
    EXPECT_EQ(ClipboardText(), rows);
    dialogs_.AnswerSave(StatePath("table.csv"));
    ChooseFromContextMenu(*form.ListView2, -1, {"Export", "File..."});
    EXPECT_EQ(
        ReadBytes(StatePath("table.csv")),
        "\"k1\",\"3\",\"3\",\"" + today_ + "\"\r\n\"k2\",\"n/a\",\"2\",\"" + today_ + "\"\r\n");
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
              "1\r\n1\r\ntracked.example\r\n2\r\n2\r\nk1\r\nk2\r\n3\r\nn/a\r\n3\r\n2\r\n" + today_ +
                  "\r\n" + today_ + "\r\n");
}

// ---- The tracking data file --------------------------------------------------------------------

using TrackingFile = WindowTest;

TEST_F(TrackingFile, ReadsRecordsOfEachVersion) {
    // After a first line of free text comes the number of sites. Each record has a name, a
    // version, a keyword count and then whole columns, not rows: "k1 k2 5 n/a" gives k1 at 5 and
    // k2 at "n/a". Version 1 has keywords and positions only; versions 2 and 3 add the bests and
    // the dates.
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
    // The first site in the file is selected on loading, and its table is shown without a pick.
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
        // The sites read completely before the end or the error; an error does not throw these
        // away.
        std::vector<std::string> sites;
        std::string error;  // as shown, "" for none
    };
    // The shortest record, with no keywords: a name, version 2 and a count of 0.
    const std::string site = "s.example\r\n2\r\n0\r\n";
    // Spaces or a plus sign before a number are accepted, a space after it is not. A count of 1
    // leaves a second record unread and a negative count reads none. 99999999999 does not fit a
    // 32-bit integer. In the truncated file t.example promises 2 keywords, which need 8 lines, but
    // has one, so only s.example is kept.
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
        // The file has to be in place before this, since the window reads it while starting.
        TForm1& form = Start();
        ClickTab(*form.PageControl1, 1);
        EXPECT_EQ(form.ComboBox3->Items(), c.sites) << c.file;
        const auto errors = dialogs_.Errors();
        if (c.error.empty()) {
            EXPECT_TRUE(errors.empty()) << c.file;
        } else {
            EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.file;
            // After an error nothing is selected, even when some sites were read.
            EXPECT_EQ(form.ComboBox3->ItemIndex(), -1);
            EXPECT_EQ(form.ListView2->Count(), 0);
        }
        // The window goes first and then whatever is in the folder, so no state reaches the next
        // case. `form` refers to the destroyed window from here on and must not be used.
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
    // No sites still makes a complete file: the first line and a count of 0.
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), "1\r\n0\r\n");
}

// Loading and saving have to be exact inverses. The first site is the selected one after loading,
// and the selected site is written first, so the order of the sites survives too.
TEST_F(TrackingFile, SaveThenLoadOfManySitesIsByteForByte) {
    std::string file = "1\r\n50\r\n";
    for (int s = 0; s < 50; ++s) {
        file += "site" + std::to_string(s) + ".example\r\n2\r\n";
        // Gives tables of 0, 1, 2 and 3 keywords in turn, so empty tables lie between filled ones
        // and a miscount would shift every later record.
        const int n = s % 4;
        file += std::to_string(n) + "\r\n";
        // Whole columns again. For site 2 the lines are kw2_0, kw2_1, pos2_0, pos2_1 and so on;
        // such positions are not numbers and still have to come back unchanged.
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
    // Leaving has to store the shown table into the current site before it writes the file, or the
    // row just added would be lost.
    Exit();
    TForm1& again = Start();
    EXPECT_EQ(again.ComboBox3->Items(),
              (std::vector<std::string>{"b.example", "a.example", "c.example"}));
    // Because the selected site was written first, selecting the first item on loading brings the
    // user back to it.
    EXPECT_EQ(again.ComboBox3->ItemIndex(), 0);
    EXPECT_EQ(Rows(*again.ListView2), (std::vector<KeywordRow>{{"shown only", "3", "3", "d"}}));
}

// ---- Keys on the site list ---------------------------------------------------------------------

using SiteListKeys = WindowTest;

// a.example has no keywords; b.example has one, "k", with position 1, best 1 and date "d".
const std::string kTwoSites =
    "1\r\n2\r\na.example\r\n2\r\n0\r\nb.example\r\n2\r\n1\r\nk\r\n1\r\n1\r\nd\r\n";

// Qt::Key_Period has the value 46, which is also the Windows virtual key code of Delete, so mixing
// up the two kinds of code would make a typed dot ask for a deletion. Delete itself has to ask
// from the main block, from the keypad and with Shift.
TEST_F(SiteListKeys, OnlyTheDeleteKeyAsksToDeleteTheSite) {
    WriteBytes(StatePath("mode2.dat"), kTwoSites);
    TForm1& form = Start();
    form.PageControl1->SetActivePageIndex(1);
    // The keys go straight to the Qt widget, so that each case can choose its own modifiers.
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
        // The answer is no, so the ten cases all work on the same two sites.
        dialogs_.AnswerConfirm(false);
        QTest::keyClick(list, c.key, c.modifiers);
        // The test for an empty log comes first, because element 0 does not exist when no box was
        // shown.
        const bool asked = !dialogs_.Shown().empty() && dialogs_.Shown()[0].text == "Delete URL?";
        EXPECT_EQ(asked, c.asks) << "key " << std::hex << c.key << " modifiers "
                                 << c.modifiers.toInt();
    }
    EXPECT_EQ(form.ComboBox3->Count(), 2);
}

// The name contains a dot, so typing it to find a site must not be taken for a wish to delete one.
TEST_F(SiteListKeys, TypingASiteNameAndEnterKeepsEverySite) {
    WriteBytes(StatePath("mode2.dat"), kTwoSites);
    TForm1& form = Start();
    form.PageControl1->SetActivePageIndex(1);
    QTest::keyClicks(form.ComboBox3->Widget(), QStringLiteral("b.example"));
    QTest::keyClick(form.ComboBox3->Widget(), Qt::Key_Return);
    EXPECT_TRUE(dialogs_.Shown().empty());
    EXPECT_EQ(form.ComboBox3->Items(), (std::vector<std::string>{"a.example", "b.example"}));

    // Shows that the list does react to Delete, so the silence above was not due to keys going
    // nowhere.
    QTest::keyClick(form.ComboBox3->Widget(), Qt::Key_Delete);  // confirmed by default
    EXPECT_EQ(form.ComboBox3->Count(), 1);
}

// ---- The progress words ------------------------------------------------------------------------

TEST(ProgressWords, SayTheStepThePauseAndTheTimeLeft) {
    struct Case {
        window::RunProgress progress;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"", 0, 0, 2, 10, 0, 12, 0, 0}, "Page 2 of 10"},
        {{"", 0, 0, 2, 10, 2.2, 12, 0, 0}, "Page 2 of 10, waiting 3 s"},
        // Nothing is known of the pace before the first keyword is done.
        {{"kw", 1, 40, 1, 10, 0, 3, 0, 0}, "\"kw\": 1 of 40, page 1"},
        {{"kw", 3, 40, 2, 10, 4.5, 12, 2, 12},
         "\"kw\": 3 of 40, page 2, waiting 5 s - about 4 min left"},
        // The keyword under way uses up part of the time left.
        {{"kw", 3, 4, 1, 10, 0, 25, 2, 20}, "\"kw\": 3 of 4, page 1 - about 15 s left"},
        // A keyword slower than the pace so far is not said to be done.
        {{"kw", 3, 4, 1, 10, 0, 90, 2, 20}, "\"kw\": 3 of 4, page 1 - about 1 s left"},
        {{"kw", 2, 1001, 1, 10, 0, 5.5, 1, 5.5},
         "\"kw\": 2 of 1001, page 1 - about 1 h 32 min left"},
        // A first keyword asked without the engine's pause does not set the pace below it.
        {{"kw", 2, 41, 1, 10, 0, 0.5, 1, 0.5, 5.5}, "\"kw\": 2 of 41, page 1 - about 4 min left"},
        {{"kw", 2, 41, 1, 10, 0, 0.5, 1, 0.5, 0}, "\"kw\": 2 of 41, page 1 - about 20 s left"},
    };
    for (const Case& c : cases) EXPECT_EQ(window::ProgressText(c.progress), c.text);
    const std::vector<std::pair<double, std::string>> durations = {
        {0, "0 s"},    {0.2, "1 s"},  {59, "59 s"},        {59.5, "1 min"},
        {61, "2 min"}, {3600, "1 h"}, {3601, "1 h 1 min"}, {7200, "2 h"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(window::DurationText(seconds), text) << seconds;
}
