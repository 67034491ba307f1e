// The tracking run of a site's keywords without a window: its rule for position and best, its rows
// as they finish, its stop, its failures and what it keeps in the history; and the window showing
// the same run.
#include <gtest/gtest.h>

#include "base/CodePage.h"
#include "checking/CheckRecorder.h"
#include "checking/PageSource.h"
#include "checking/RunState.h"
#include "checking/TrackingRun.h"
#include "platform/ShortDate.h"
#include "support/SearchService.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"
#include "tracking/KeywordRow.h"

using namespace testsupport;

std::ostream& operator<<(std::ostream& os, const KeywordRow& r) {
    return os << "(" << r.Keyword << ", " << r.Position << ", " << r.Best << ", " << r.Date << ")";
}

namespace {

constexpr const char* kSite = "tracked.example";

// A page of `links` links whose link at 1-based position `at` is on the tracked site (0: none).
Response SitePage(int at, int links = 10) {
    std::vector<std::string> page = NumberedLinks(100, links);
    if (at > 0) page[static_cast<std::size_t>(at - 1)] = "http://tracked.example/";
    return Page(ResultPage(page));
}

TEST(CheckedRowRule, PositionBestAndDateOfEachCase) {
    const std::string d = "1/1/20";
    const std::string today = "2/3/27";
    struct Case {
        KeywordRow before;
        int found;  // 0: not found
        std::string position, best;
    };
    const std::vector<Case> cases = {
        {{"first check found", "", "", ""}, 7, "7", "7"},
        {{"worse than the best", "7", "7", d}, 12, "12", "7"},
        {{"better than the best", "12", "7", d}, 3, "3", "3"},
        {{"equal to the best", "5", "5", d}, 5, "5", "5"},
        {{"no best: the old position seeds it", "5", "", d}, 0, "n/a", "5"},
        {{"no best, old position better", "4", "", d}, 9, "9", "4"},
        {{"no best, new position better", "9", "", d}, 4, "4", "4"},
        {{"never found, not found", "n/a", "", d}, 0, "n/a", ""},
        {{"never found, now found", "n/a", "", d}, 40, "40", "40"},
        {{"a best with blanks before it is rewritten", "3", " 7", d}, 0, "n/a", "7"},
        {{"a best with a blank after it has no value", "8", "7 ", d}, 9, "9", "8"},
        {{"999999 is no value", "999999", "", d}, 0, "n/a", ""},
        {{"999999 as a best gives way to the position", "6", "999999", d}, 0, "n/a", "6"},
        {{"letters are no value", "x1", "abc", d}, 0, "n/a", "abc"},
        {{"a signed best reads as its number", "3", "+2", d}, 0, "n/a", "2"},
        {{"a negative best stays below any position", "3", "-1", d}, 2, "2", "-1"},
    };
    for (const Case& c : cases) {
        const KeywordRow after = tracking::CheckedRow(c.before, c.found, today);
        EXPECT_EQ(after, (KeywordRow{c.before.Keyword, c.position, c.best, today}))
            << c.before.Keyword;
    }
}

TEST(KeywordRows, TheTableReadsBackAsItWasStoredAndShortGroupsGiveEmptyTexts) {
    TURLKeywords keywords;
    const std::vector<KeywordRow> rows = {{"a", "1", "1", "d"}, {"b b", "n/a", "", ""}};
    tracking::StoreKeywordRows(rows, keywords);
    EXPECT_EQ(keywords.Keywords, "a\r\nb b\r\n");
    EXPECT_EQ(keywords.Bests, "1\r\n\r\n");
    EXPECT_EQ(tracking::KeywordRowsOf(keywords), rows);

    keywords.Positions = "3\r\n";
    keywords.Bests.clear();
    keywords.Dates = "d";
    EXPECT_EQ(tracking::KeywordRowsOf(keywords),
              (std::vector<KeywordRow>{{"a", "3", "", "d"}, {"b b", "", "", ""}}));
    tracking::StoreKeywordRows({}, keywords);
    EXPECT_EQ(keywords.Keywords + keywords.Positions + keywords.Bests + keywords.Dates, "");
}

// The run with the plain client of a scheduled run, against the loopback service; no widget.
class TrackingRunAlone : public WindowTest {
protected:
    TrackingRunAlone() {
        http_->OnDoneString = [](platform::THTTPGet*, const std::string& body) {
            checking::FetchDone(body);
        };
        http_->OnError = [](platform::THTTPGet*) { checking::FetchFailed(); };
    }

    struct Reported {
        int row;
        checking::RowResult result;
        std::size_t requestsBefore;  // the service's requests when it was reported
    };

    checking::TrackingRun MakeRun(const std::vector<KeywordRow>& rows, int pages = 1) {
        checking::TrackingRun run(pages_, history_, kSite, pages, {}, rows);
        run.onRow = [this](int row, const checking::RowResult& result) {
            reported_.push_back({row, result, server_->RequestCount()});
        };
        return run;
    }

    checking::ScanOutcome Run(checking::TrackingRun& run) {
        SearchActive = true;
        checking::ScanOutcome end = run.Run();
        SearchActive = false;
        return end;
    }

    std::vector<history::CheckRecord> Checks(const std::string& keyword) {
        std::vector<history::CheckRecord> checks;
        history::HistoryStore* store = history_.Store();
        EXPECT_NE(store, nullptr);
        if (store != nullptr) {
            EXPECT_TRUE(store->Checks(kSite, keyword, base::ActiveCodePage(), checks));
        }
        return checks;
    }

    std::unique_ptr<platform::THTTPGet> http_ = checking::MakeSearchClient();
    checking::PageSource pages_{*http_, true};
    checking::CheckRecorder history_;
    std::vector<Reported> reported_;
    const std::string today_ = platform::ShortDateToday();
};

TEST_F(TrackingRunAlone, ReportsEachRowAsItFinishesAndKeepsEachCheck) {
    server_->Enqueue(SitePage(3));
    server_->Enqueue(SitePage(0, 4));
    // The third keyword needs a second page: start=10.
    server_->Enqueue(SitePage(0));
    server_->Enqueue(SitePage(2));
    checking::TrackingRun run =
        MakeRun({{"one", "5", "5", "d"}, {"two", "4", "", "d"}, {"three", "", "", ""}}, 2);
    EXPECT_TRUE(Run(run).Finished());

    ASSERT_EQ(reported_.size(), 3u);
    // Each row is handed on before the next keyword's first request.
    EXPECT_EQ(reported_[0].requestsBefore, 1u);
    EXPECT_EQ(reported_[1].requestsBefore, 2u);
    EXPECT_EQ(reported_[2].requestsBefore, 4u);
    const std::vector<KeywordRow> expected = {
        {"one", "3", "3", today_}, {"two", "n/a", "4", today_}, {"three", "12", "12", today_}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const checking::RowResult& r = reported_[i].result;
        EXPECT_EQ(reported_[i].row, static_cast<int>(i));
        EXPECT_TRUE(r.Checked());
        EXPECT_EQ((KeywordRow{r.keyword, r.position, r.best, r.date}), expected[i]) << i;
    }
    EXPECT_EQ(run.Rows(), expected);
    EXPECT_EQ(reported_[2].result.outcome.match, "http://tracked.example/");
    EXPECT_EQ(reported_[2].result.outcome.links.size(), 20u);  // every link of both pages
    // The first checks of a series: found is new, not found has no change.
    EXPECT_EQ(history::MovementText(reported_[0].result.movement), "new");
    EXPECT_EQ(history::MovementText(reported_[1].result.movement), "");
    EXPECT_NE(server_->Requests()[3].find("start=10"), std::string::npos);

    const std::vector<history::CheckRecord> three = Checks("three");
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].position, 12);
    EXPECT_EQ(three[0].pages, 2);
    EXPECT_EQ(Checks("two").at(0).position, 0);

    // A second run compares with the first.
    reported_.clear();
    server_->Enqueue(SitePage(1));
    checking::TrackingRun again = MakeRun({run.Rows()[0]});
    EXPECT_TRUE(Run(again).Finished());
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_EQ(history::MovementText(reported_[0].result.movement), "+2");
    EXPECT_EQ(again.Rows()[0], (KeywordRow{"one", "1", "1", today_}));
}

TEST_F(TrackingRunAlone, AStopBetweenKeywordsEndsTheRunBeforeTheNextRequest) {
    server_->Enqueue(SitePage(2));
    server_->SetDefault(SitePage(1));
    const std::vector<KeywordRow> rows = {
        {"a", "", "", ""}, {"b", "9", "9", "d"}, {"c", "", "", ""}};
    checking::TrackingRun run = MakeRun(rows);
    run.onRow = [this](int row, const checking::RowResult& result) {
        reported_.push_back({row, result, server_->RequestCount()});
        checking::TrackingRun::Stop();
    };
    const checking::ScanOutcome end = Run(run);
    EXPECT_FALSE(end.Finished());
    EXPECT_TRUE(end.stopped);
    EXPECT_EQ(server_->RequestCount(), 1u);
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_EQ(run.Rows()[0], (KeywordRow{"a", "2", "2", today_}));
    EXPECT_EQ(run.Rows()[1], rows[1]);
    EXPECT_EQ(run.Rows()[2], rows[2]);
    // A stopped check asked for no page: it is no point of the history.
    EXPECT_EQ(Checks("a").size(), 1u);
    EXPECT_TRUE(Checks("b").empty());
}

TEST_F(TrackingRunAlone, AFailedKeywordEndsTheRunOrIsPassedWhereTheRunGoesOn) {
    const std::vector<KeywordRow> rows = {{"bad", "4", "2", "d"}, {"good", "", "", ""}};
    for (bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "going on" : "ending");
        reported_.clear();
        for (int i = 0; i < 3; ++i) server_->Enqueue(Page(ResultPage({}), 503));
        if (goOn) server_->Enqueue(SitePage(6));
        const std::size_t before = server_->RequestCount();
        checking::TrackingRun run = MakeRun(rows);
        run.goOnPastFailure = goOn;
        const checking::ScanOutcome end = Run(run);
        EXPECT_EQ(run.Rows()[0], rows[0]);  // a failed keyword keeps its row
        if (!goOn) {
            EXPECT_TRUE(end.Failed());
            EXPECT_EQ(end.failure,
                      "the server answered with HTTP status 503 (Service Unavailable)");
            EXPECT_TRUE(reported_.empty());
            EXPECT_EQ(server_->RequestCount() - before, 3u);
            EXPECT_EQ(run.Rows()[1], rows[1]);
            continue;
        }
        EXPECT_TRUE(end.Finished());
        ASSERT_EQ(reported_.size(), 2u);
        EXPECT_FALSE(reported_[0].result.Checked());
        EXPECT_EQ(reported_[0].result.position, "4");
        EXPECT_EQ(reported_[0].result.outcome.failure,
                  "the server answered with HTTP status 503 (Service Unavailable)");
        EXPECT_TRUE(reported_[1].result.Checked());
        EXPECT_EQ(run.Rows()[1], (KeywordRow{"good", "6", "6", today_}));
    }
    // Each failure is kept with its reason, never as "not found".
    const std::vector<history::CheckRecord> bad = Checks("bad");
    ASSERT_EQ(bad.size(), 2u);
    for (const history::CheckRecord& check : bad) {
        EXPECT_TRUE(check.failed);
        EXPECT_EQ(check.failure, "the server answered with HTTP status 503 (Service Unavailable)");
    }
    EXPECT_TRUE(dialogs_.Messages().empty());  // nobody looks: the run says nothing in a box
}

TEST_F(TrackingRunAlone, AChallengeNobodyCanAnswerEndsTheRunWithoutAnotherRequest) {
    server_->Enqueue(Page(ChallengePage()));
    server_->SetDefault(SitePage(1));
    checking::TrackingRun run = MakeRun({{"a", "3", "3", "d"}, {"b", "", "", ""}});
    run.goOnPastFailure = true;
    const checking::ScanOutcome end = Run(run);
    EXPECT_TRUE(end.Failed());
    EXPECT_TRUE(end.askedForPerson);
    EXPECT_TRUE(end.refused);
    EXPECT_EQ(server_->RequestCount(), 1u);
    EXPECT_TRUE(reported_.empty());
    EXPECT_EQ(run.Rows()[0], (KeywordRow{"a", "3", "3", "d"}));
    const std::vector<history::CheckRecord> a = Checks("a");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(a[0].failed);
    EXPECT_FALSE(a[0].failure.empty());
}

TEST_F(TrackingRunAlone, TheWindowShowsTheSameCellsAsTheRunAlone) {
    const std::vector<KeywordRow> rows = {
        {"k1", "", "", ""}, {"k2", "7", "7", "d"}, {"k3", "5", "", "d"}, {"k4", "3", " 7", "d"}};
    const std::vector<Response> answers = {SitePage(7), SitePage(9), SitePage(0, 3), SitePage(2)};
    for (const Response& answer : answers) server_->Enqueue(answer);
    checking::TrackingRun run = MakeRun(rows);
    ASSERT_TRUE(Run(run).Finished());

    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    dialogs_.AnswerInput(kSite);
    Click(*form.Button10);
    TURLKeywords& site = *static_cast<TURLKeywords*>(form.ComboBox3->Object(0));
    tracking::StoreKeywordRows(rows, site);
    PickWithKeyboard(*form.ComboBox3, 0);
    form.Edit2->SetText("1");
    for (const Response& answer : answers) server_->Enqueue(answer);
    Click(*form.Button7);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Process finished."});
    std::vector<KeywordRow> shown;
    for (int r = 0; r < form.ListView2->Count(); ++r)
        shown.push_back({form.ListView2->Caption(r), form.ListView2->SubItem(r, 0),
                         form.ListView2->SubItem(r, 1), form.ListView2->SubItem(r, 2)});
    EXPECT_EQ(shown, run.Rows());
    // And the site keeps them, as the run's rows store them.
    TURLKeywords alone;
    tracking::StoreKeywordRows(run.Rows(), alone);
    EXPECT_EQ(site.Positions, alone.Positions);
    EXPECT_EQ(site.Bests, alone.Bests);
}

}  // namespace
