// The position history in the running program: what the checks leave in it, the History window
// the lists' pop-up menus open, its export, and a history file that cannot be used.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSet>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "base/CodePage.h"
#include "history/HistoryChart.h"
#include "history/HistoryStore.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/ShownText.h"
#include "support/FileSizeLimit.h"
#include "support/ProgramFiles.h"
#include "support/ScopedEnv.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"

using namespace testsupport;

namespace {

// The pages built below, the stored links and the expected strings spell this host out as
// literals, so a change here must be made in each of them too.
constexpr const char* kSite = "tracked.example";

// A page of `links` links whose link at 1-based position `at` is on the tracked site (0: none).
Response SitePage(int at, int links = 10, int first = 1) {
    std::vector<std::string> page = NumberedLinks(first, links);
    // The position counts within this page and is used as an index unchecked, so it must not
    // exceed the number of links.
    if (at > 0)
        page[static_cast<std::size_t>(at - 1)] =
            "http://tracked.example/p" + std::to_string(first + at - 1);
    return Page(ResultPage(page));
}

// Only visible windows count, so a null result means that none is open, even if a closed one still
// exists. With several open the last one listed is returned, which is why tests close one window
// before they open the next.
QWidget* OpenHistoryWindow() {
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("historyWindow") && w->isVisible()) found = w;
    return found;
}

// Reads the model that the view itself uses, so the rows come in the order shown, after sorting
// and filtering. The table must exist: the lookup is not checked for null.
std::vector<std::vector<std::string>> TableText(QWidget* window) {
    auto* model = window->findChild<QTableView*>(QStringLiteral("historyTable"))->model();
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < model->columnCount(); ++c)
            row.push_back(model->index(r, c).data().toString().toStdString());
        rows.push_back(row);
    }
    return rows;
}

QChart* ChartOf(QWidget* window) {
    return window->findChild<QChartView*>(QStringLiteral("historyChart"))->chart();
}

// Expected dates go through the system's own locale and short format, so a comparison with the
// table holds whatever locale the tests run under.
std::string LocalShortDateTime(const std::string& iso) {
    return QLocale::system()
        .toString(QDateTime::fromSecsSinceEpoch(history::ParseUtcIso(iso)).toLocalTime(),
                  QLocale::ShortFormat)
        .toStdString();
}

const std::string kExportHeader =
    "\"Site\",\"Country\",\"Language\",\"Device\",\"Location\",\"Local time\",\"UTC time\","
    "\"Keyword\",\"Rank\",\"Link\",\"Match\",\"Features\"\r\n";

// A row of the window's export for a check of kSite with the default settings; the tests run in
// UTC, so the local time is the UTC time with its offset.
std::string ExportRow(const std::string& utc, const std::string& keyword, int rank,
                      const std::string& link, bool match = false,
                      const std::string& features = "") {
    return "\"" + std::string(kSite) + "\",\"\",\"en\",\"desktop\",\"\",\"" + utc.substr(0, 19) +
           "+00:00\",\"" + utc + "\",\"" + keyword + "\",\"" + std::to_string(rank) + "\",\"" +
           link + "\",\"" + (match ? "*" : "") + "\",\"" + features + "\"\r\n";
}

// Compared as whole files before and after a run with an unusable history. The history file itself
// is left out, since the checks change it.
const char* const kStateFiles[] = {"log.dat", "cb1.dat", "cb2.dat", "Placewatch.ini", "mode2.dat"};

}  // namespace

class History : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        history::SetClockForTesting([this] { return clock_++; });
        // The chart linked in, as a test program has no chart library beside it.
        history::SetChartForTesting(&history::LinkedChartTable());
    }
    void TearDown() override {
        history::SetChartForTesting(nullptr);
        history::SetClockForTesting(nullptr);
        WindowTest::TearDown();
    }

    // Opens its own store on the file, so it sees what was really written. It looks keywords up
    // under code page 1252; the test that types under another page checks through the window
    // instead. A read that fails fails the test but still returns, so callers assert the size
    // before they index.
    std::vector<history::CheckRecord> Stored(const std::string& site, const std::string& keyword) {
        history::HistoryStore store(HistoryPath());
        std::vector<history::CheckRecord> checks;
        EXPECT_TRUE(store.Checks(site, keyword, 1252, checks, true)) << store.Error();
        return checks;
    }
    std::string HistoryPath() const { return StatePath("Placewatch.history"); }

    // Fills the Mode 2 table as a user would: Button10 asks for the site and Button8 for one
    // keyword. Each answer is queued before its click, because the click itself opens the box.
    // Rows get the order of the keywords given, which tests rely on when they select by index.
    TForm1& StartWithKeywords(const std::vector<std::string>& keywords) {
        TForm1& form = Start();
        ClickTab(*form.PageControl1, 1);
        dialogs_.AnswerInput(kSite);
        Click(*form.Button10);
        for (const std::string& k : keywords) {
            dialogs_.AnswerInput(k);
            Click(*form.Button8);
        }
        // This is the page limit of the Mode 2 checks; the records of a run hold it as pages == 2.
        form.Edit2->SetText("2");
        return form;
    }

    // ComboBox2 takes the site and ComboBox1 the keyword. Answers must be queued on the server
    // before this is called, for tests read messages and records right after it returns, when the
    // check is over.
    void CheckModeOne(TForm1& form, const std::string& keyword, int pages) {
        form.ComboBox2->SetText(kSite);
        form.ComboBox1->SetText(keyword);
        form.Edit1->SetText(std::to_string(pages));
        ClickTab(*form.PageControl1, 0);
        Click(*form.Button1);
    }
    // Checks the table's keywords in order. As in Mode 1, the answers must be queued beforehand
    // and the run has ended when this returns.
    static void RunModeTwo(TForm1& form) {
        ClickTab(*form.PageControl1, 1);
        Click(*form.Button7);
    }

    std::int64_t clock_ = history::ParseUtcIso("2026-06-01T08:00:00Z");
    // Being a member, it takes effect when the fixture is constructed, before the program starts,
    // and lasts until the fixture is gone. The +00:00 in the expected exports depends on it.
    ScopedTimeZone zone_{"UTC0"};
};

TEST_F(History, ModeOneKeepsAFinishedChecksEveryLinkAndAFailedOnesReasonButNoStoppedOne) {
    TForm1& form = Start();
    server_->Enqueue(SitePage(0, 10, 1));
    server_->Enqueue(SitePage(5, 10, 11));
    CheckModeOne(form, "widgets", 3);
    server_->Enqueue(SitePage(0, 4));
    CheckModeOne(form, "widgets", 3);
    // Stopped while its first full page is fetched, so it would need another: not a data point.
    server_->Enqueue(
        Delayed(WithHook(SitePage(0), [&] { OnUi([&] { Click(*form.Button13); }); }), 50));
    CheckModeOne(form, "widgets", 3);
    for (int i = 0; i < 3; ++i) server_->Enqueue(Reset());
    CheckModeOne(form, "widgets", 3);
    // Stopped in the pause between two attempts: nothing more is asked, and it is a stop.
    server_->Enqueue(Reset());
    const std::size_t asked = server_->RequestCount();
    platform::SetSleepForTesting([&](unsigned) { Click(*form.Button13); });
    CheckModeOne(form, "widgets", 3);
    platform::SetSleepForTesting([this](unsigned ms) { pauses_.push_back(ms); });
    EXPECT_EQ(server_->RequestCount(), asked + 1);
    EXPECT_EQ(FirstLines(dialogs_.Messages()),
              (std::vector<std::string>{"Process finished. Your position is 15.",
                                        "Process finished. Your URL is not found.",
                                        "Process finished. Your URL is not found.", "Error!",
                                        "Process finished. Your URL is not found.",
                                        "Process finished. Your URL is not found."}));

    const auto checks = Stored(kSite, "widgets");
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0].time, "2026-06-01T08:00:00Z");
    EXPECT_EQ(checks[0].pages, 3);
    EXPECT_EQ(checks[0].position, 15);
    EXPECT_EQ(checks[0].matchLink, "http://tracked.example/p15");
    ASSERT_EQ(checks[0].links.size(), 20u);  // the match's page is seen whole
    for (int i = 0; i < 20; ++i) EXPECT_EQ(checks[0].links[i].rank, i + 1);
    EXPECT_EQ(checks[0].links[14].link, "http://tracked.example/p15");
    EXPECT_EQ(checks[0].links[19].link, "http://site20.example/page");
    EXPECT_EQ(checks[1].position, 0);
    EXPECT_EQ(checks[1].matchLink, "");
    EXPECT_EQ(checks[1].links.size(), 4u);
    EXPECT_FALSE(checks[1].failed);
    // Our pages show no block beside their results, which a check that read them knows.
    EXPECT_EQ(checks[0].features, text::PageFeatures{});
    EXPECT_EQ(checks[1].features, text::PageFeatures{});
    // "Error!": kept as a failure with its reason, never as "not found".
    EXPECT_TRUE(checks[2].failed);
    EXPECT_EQ(checks[2].failure, "the connection was reset before an answer arrived");
    EXPECT_EQ(checks[2].position, 0);
    EXPECT_TRUE(checks[2].links.empty());
    EXPECT_FALSE(checks[2].features.has_value());
    EXPECT_TRUE(dialogs_.Errors().empty());
}

TEST_F(History, ModeOneKeepsACheckUnderWhatWasCheckedNotWhatIsTypedDuringIt) {
    TForm1& form = Start();
    // The boxes stay usable during a check; the user starts typing the next one.
    server_->Enqueue(Delayed(WithHook(SitePage(4),
                                      [&] {
                                          // The server holds its answer back for 50 ms after the
                                          // hook has put the new texts in the boxes. A check that
                                          // read its site or keyword from the boxes only when the
                                          // answer came would be stored under the wrong ones.
                                          OnUi([&] {
                                              form.ComboBox1->SetText("next keyword");
                                              form.ComboBox2->SetText("next.example");
                                          });
                                      }),
                             50));
    CheckModeOne(form, "widgets", 1);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 4."});

    const auto checks = Stored(kSite, "widgets");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].position, 4);
    EXPECT_TRUE(Stored("next.example", "next keyword").empty());
}

TEST_F(History, ModeTwoKeepsEachKeywordCheckedThroughAndTheFailedOneWithItsReason) {
    TForm1& form = StartWithKeywords({"found", "absent", "failing", "never"});
    server_->Enqueue(SitePage(3));
    server_->Enqueue(SitePage(0, 6));
    for (int i = 0; i < 3; ++i) server_->Enqueue(Reset());
    RunModeTwo(form);
    EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});

    // A stop during the first keyword's only page still finishes that keyword, and no other.
    server_->Enqueue(
        Delayed(WithHook(SitePage(2), [&] { OnUi([&] { Click(*form.Button12); }); }), 50));
    RunModeTwo(form);

    const auto found = Stored(kSite, "found");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].position, 3);
    EXPECT_EQ(found[0].pages, 2);
    EXPECT_EQ(found[0].links.size(), 10u);
    EXPECT_EQ(found[1].position, 2);
    const auto absent = Stored(kSite, "absent");
    ASSERT_EQ(absent.size(), 1u);
    EXPECT_EQ(absent[0].position, 0);
    EXPECT_EQ(absent[0].links.size(), 6u);
    const auto failing = Stored(kSite, "failing");
    ASSERT_EQ(failing.size(), 1u);
    EXPECT_TRUE(failing[0].failed);
    EXPECT_EQ(failing[0].failure, "the connection was reset before an answer arrived");
    EXPECT_TRUE(Stored(kSite, "never").empty());
}

TEST_F(History, PopupMenusOfferHistoryAfterExport) {
    TForm1& form = Start();
    auto captions = [](const platform::TPopupMenu& menu) {
        std::vector<std::string> c;
        for (const auto& item : menu.MenuItems()) c.push_back(item->Caption);
        return c;
    };
    EXPECT_EQ(
        captions(*form.PopupMenu1),
        (std::vector<std::string>{"Visit URL", "Export", "History...", "Search settings..."}));
    EXPECT_EQ(captions(*form.PopupMenu2),
              (std::vector<std::string>{"Export", "History...", "Search settings...",
                                        "Add keywords...", "Schedule daily checks..."}));
    // Without a site the Mode 2 item does nothing.
    ClickTab(*form.PageControl1, 1);
    ChooseFromContextMenu(*form.ListView2, -1, {"History..."});
    EXPECT_EQ(OpenHistoryWindow(), nullptr);
}

TEST_F(History, WindowTableOfTwoKeywordsNewestFirst) {
    {
        history::HistoryStore store(HistoryPath());
        auto add = [&](const char* time, const char* keyword, int position) {
            history::CheckRecord r;
            r.time = time;
            r.site = kSite;
            r.keyword = keyword;
            r.position = position;
            if (position > 0) r.matchLink = "http://tracked.example/" + std::to_string(position);
            ASSERT_TRUE(store.Add(r));
        };
        add("2026-05-01T10:00:00Z", "alpha", 12);
        add("2026-05-01T10:00:05Z", "beta", 0);
        add("2026-05-02T10:00:00Z", "alpha", 0);
        add("2026-05-03T10:00:00Z", "alpha", 7);
        add("2026-05-03T10:00:09Z", "beta", 4);
        add("2026-05-04T10:00:00Z", "gamma", 1);
        add("2026-05-04T10:00:00Z", "alpha", 9);
    }
    TForm1& form = StartWithKeywords({"alpha", "gamma", "beta"});
    form.ListView2->SetSelected(0, true);
    form.ListView2->SetSelected(2, true);
    ChooseFromContextMenu(*form.ListView2, -1, {"History..."});
    QWidget* window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "History - tracked.example");
    EXPECT_FALSE(window->isModal());
    EXPECT_TRUE(form.IsShown());

    using Row = std::vector<std::string>;
    const std::vector<Row> want = {
        {"2026-05-04T10:00:00Z", "alpha", "9", "\u2193 2", "7", "http://tracked.example/9", ""},
        {"2026-05-03T10:00:09Z", "beta", "4", "new", "4", "http://tracked.example/4", ""},
        {"2026-05-03T10:00:00Z", "alpha", "7", "new", "7", "http://tracked.example/7", ""},
        {"2026-05-02T10:00:00Z", "alpha", "n/a", "lost", "12", "", ""},
        {"2026-05-01T10:00:05Z", "beta", "n/a", "", "", "", ""},
        {"2026-05-01T10:00:00Z", "alpha", "12", "new", "12", "http://tracked.example/12", ""},
    };
    std::vector<Row> expected;
    for (Row r : want) {
        r[0] = LocalShortDateTime(r[0]);
        expected.push_back(r);
    }
    EXPECT_EQ(TableText(window), expected);
    window->close();

    // None selected: every keyword of the table.
    form.ListView2->ClearSelection();
    ChooseFromContextMenu(*form.ListView2, -1, {"History..."});
    window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(TableText(window).size(), 7u);
    // Of two checks of one second, the one stored last is the newer.
    EXPECT_EQ(TableText(window)[0][1], "alpha");
    EXPECT_EQ(TableText(window)[1][1], "gamma");
}

TEST_F(History, AKeywordListedTwiceInAHandMadeTableIsShownAndExportedOnce) {
    {
        history::HistoryStore store(HistoryPath());
        for (const char* time : {"2026-05-01T10:00:00Z", "2026-05-02T10:00:00Z"}) {
            history::CheckRecord r;
            r.time = time;
            r.site = kSite;
            r.keyword = "alpha";
            r.position = 3;
            // The match link is left empty, so the export doesn't star this row although the link
            // is on the tracked site and stands at the stored position. The expected rows below
            // have an empty last field for that reason.
            r.links = {{3, "http://tracked.example/3"}};
            ASSERT_TRUE(store.Add(r));
        }
    }
    // Written before the start, which loads the table from it. It lists alpha twice, with beta
    // between; beta has no stored checks and so adds no rows to either view.
    WriteBytes(StatePath("mode2.dat"), std::string("1\r\n1\r\n") + kSite +
                                           "\r\n2\r\n3\r\nalpha\r\nbeta\r\nalpha\r\n"
                                           "3\r\n\r\n3\r\n3\r\n\r\n3\r\n\r\n\r\n\r\n");
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    ASSERT_EQ(form.ListView2->Count(), 3);

    const std::string csv = StatePath("history.csv");
    // With nothing selected all three rows are taken, otherwise rows 0 and 2, both alpha. Either
    // way the two stored checks must appear once each: two rows, not four.
    for (const bool selectBoth : {false, true}) {
        SCOPED_TRACE(selectBoth ? "both rows selected" : "none selected");
        form.ListView2->ClearSelection();
        if (selectBoth) {
            form.ListView2->SetSelected(0, true);
            form.ListView2->SetSelected(2, true);
        }
        ChooseFromContextMenu(*form.ListView2, -1, {"History..."});
        QWidget* window = OpenHistoryWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(TableText(window).size(), 2u);
        // The path is queued before the click, which opens the save dialog.
        dialogs_.AnswerSave(csv);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("historyExport")),
                          Qt::LeftButton);
        // The export runs from the oldest check to the newest, the reverse of the table's first
        // order. Both passes save to the same path, so the equal contents also show that a second
        // export replaces the file instead of adding to it.
        EXPECT_EQ(ReadBytes(csv),
                  kExportHeader +
                      ExportRow("2026-05-01T10:00:00Z", "alpha", 3, "http://tracked.example/3") +
                      ExportRow("2026-05-02T10:00:00Z", "alpha", 3, "http://tracked.example/3"));
        window->close();
    }
}

// Over the history itself, or its -shm that SQLite maps, an export would lose it; onto a full
// disk it names the file and why.
// Pages of our own with blocks beside their results, through the service: the check keeps the
// blocks of its first page, the one a user sees, with a featured snippet whose source is the
// site as holding it, and the window's export of positions says so in its last column.
TEST_F(History, TheBlocksOfACheckFirstPageAreKeptAndExportedWithTheSitesStar) {
    auto column = [](const std::string& body, bool next) {
        return "<!doctype html><html><head><title>k</title></head><body><div id=\"rcnt\">"
               "<div id=\"center_col\"><div id=\"res\"><div id=\"search\"><div id=\"rso\">" +
               body + "</div></div></div></div>" +
               (next ? "<a id=\"pnnext\" href=\"/search?q=k&amp;start=10\">Next</a>" : "") +
               "</div></body></html>";
    };
    auto result = [](const std::string& link) {
        return "<div class=\"g\"><div><a href=\"" + link +
               "\"><h3>Title</h3></a></div><div>A snippet.</div></div>";
    };
    auto snippet = [](const std::string& source) {
        return "<div><block-component><div class=\"g\"><h2>Featured snippet</h2><div "
               "role=\"heading\" aria-level=\"3\">The answer.</div><div class=\"g\"><div><a "
               "href=\"" +
               source + "\"><h3>Source</h3></a></div></div></div></block-component></div>";
    };
    const std::string questions =
        "<div data-initq=\"k\"><div role=\"heading\">People also ask</div><div><div "
        "role=\"button\">Why?</div></div></div>";
    const std::string site = "http://tracked.example/answer";
    struct Case {
        const char* keyword;
        std::vector<std::string> pages;
        std::string position;
        std::string features;
    };
    const std::vector<Case> cases = {
        // The snippet's source stands as the first result, and again where it repeats.
        {"held",
         {column(snippet(site) + result("http://one.example/") + questions + result(site), false)},
         "1",
         "featured-snippet*;people-also-ask"},
        {"another's",
         {column(snippet("http://other.example/") + result("http://one.example/") + result(site),
                 false)},
         "3",
         "featured-snippet"},
        // The site on the second page in a snippet of its own: the first page's blocks stand.
        {"second page",
         {column(questions + result("http://one.example/"), true),
          column(snippet(site) + result("http://two.example/"), false)},
         "2",
         "people-also-ask"},
    };
    TForm1& form = Start();
    for (const Case& c : cases)
        for (const std::string& page : c.pages) server_->Enqueue(Page(page));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        CheckModeOne(form, c.keyword, 2);
        const auto checks = Stored(kSite, c.keyword);
        ASSERT_EQ(checks.size(), 1u);
        ASSERT_TRUE(checks[0].features.has_value());
        EXPECT_EQ(text::FeaturesText(*checks[0].features), c.features);
        EXPECT_EQ(std::to_string(checks[0].position), c.position);
    }

    form.ComboBox1->SetText("held");
    ChooseFromContextMenu(*form.ListView1, -1, {"History..."});
    QWidget* window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    const std::string path = StatePath("positions.csv");
    dialogs_.AnswerSave(path);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("historyExportPositions")),
                      Qt::LeftButton);
    const std::string csv = ReadBytes(path);
    EXPECT_NE(csv.find(",\"held\",\"1\",\"new\",\"" + site +
                       "\",\"featured-snippet*;people-also-ask\"\r\n"),
              std::string::npos)
        << csv;
}

TEST_F(History, ItsExportOverTheHistoryOrOntoAFullDiskSaysWhyAndLosesNothing) {
    TForm1& form = Start();
    server_->Enqueue(SitePage(2, 3));
    CheckModeOne(form, "k", 1);
    ChooseFromContextMenu(*form.ListView1, -1, {"History..."});
    QWidget* window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {HistoryPath(), "Cannot create file " + HistoryPath() + "."},
        {HistoryPath() + "-shm", "Cannot create file " + HistoryPath() + "-shm."},
        {"/dev/full", "Unable to write to /dev/full: " + std::string(std::strerror(ENOSPC)) + "."},
    };
    for (const auto& [path, error] : cases) {
        dialogs_.ClearShown();
        dialogs_.AnswerSave(path);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("historyExport")),
                          Qt::LeftButton);
        EXPECT_EQ(dialogs_.Errors(), std::vector<std::string>{error});
    }
    window->close();
    Exit();
    ASSERT_EQ(Stored(kSite, "k").size(), 1u);
    EXPECT_EQ(Stored(kSite, "k")[0].position, 2);
}

TEST_F(History, ALongLinkOrKeywordIsShownCutButExportedWhole) {
    // A result link of megabytes is kept whole; drawing all of it would measure it on every paint.
    const std::string link = "http://tracked.example/" + std::string(1 << 18, 'a');
    const std::string keyword = std::string(1 << 16, 'k');
    {
        history::HistoryStore store(HistoryPath());
        history::CheckRecord r;
        r.time = "2026-05-01T10:00:00Z";
        r.site = kSite;
        r.keyword = keyword;
        r.position = 1;
        r.matchLink = link;
        r.links = {{1, link}};
        ASSERT_TRUE(store.Add(r));
    }
    TForm1& form = Start();
    form.ComboBox2->SetText(kSite);
    form.ComboBox1->SetText(keyword);
    ChooseFromContextMenu(*form.ListView1, -1, {"History..."});
    QWidget* window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    auto* model = window->findChild<QTableView*>(QStringLiteral("historyTable"))->model();
    ASSERT_EQ(model->rowCount(), 1);
    // Columns 1 and 5 are the keyword and the link. A cut text is the first kMaxShownChars
    // characters and one ellipsis, hence the + 1 in the limit and the chopped(1) before comparing.
    // The texts are plain ASCII, so bytes of the string and characters of the QString count the
    // same.
    for (const auto& [column, whole] : {std::pair{1, &keyword}, std::pair{5, &link}}) {
        SCOPED_TRACE(column);
        const QString shown = model->index(0, column).data().toString();
        EXPECT_LE(static_cast<std::size_t>(shown.size()), platform::kMaxShownChars + 1);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_EQ(shown.chopped(1).toStdString(), whole->substr(0, platform::kMaxShownChars));
    }
    // The series name, which the legend draws, is cut by the same limit.
    EXPECT_LE(static_cast<std::size_t>(ChartOf(window)->series().value(0)->name().size()),
              platform::kMaxShownChars + 1);

    const std::string csv = StatePath("long.csv");
    dialogs_.AnswerSave(csv);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("historyExport")),
                      Qt::LeftButton);
    EXPECT_EQ(ReadBytes(csv),
              kExportHeader + ExportRow("2026-05-01T10:00:00Z", keyword, 1, link, true));
    window->close();
}

TEST_F(History, AKeywordIsShownInItsCodePageAndFoundOnlyUnderIt) {
    base::SetActiveCodePage(1251);
    TForm1& form = Start();
    const std::string coffee = "\xEA\xEE\xF4\xE5";  // as typed under Windows-1251
    server_->Enqueue(SitePage(2, 3));
    CheckModeOne(form, coffee, 1);
    ChooseFromContextMenu(*form.ListView1, -1, {"History..."});
    QWidget* window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(TableText(window).size(), 1u);
    EXPECT_EQ(TableText(window)[0][1], "\u043A\u043E\u0444\u0435");
    EXPECT_EQ(ChartOf(window)->series().value(0)->name().toStdString(), "\u043A\u043E\u0444\u0435");
    window->close();

    // The same bytes typed under another code page are another keyword.
    base::SetActiveCodePage(1252);
    ChooseFromContextMenu(*form.ListView1, -1, {"History..."});
    window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(TableText(window).empty());
}

TEST_F(History, ALegendShowsAKeywordOnceAndAsTypedThoughItsLineBreaks) {
    TForm1& form = Start();
    // Brackets, tags and an ampersand: if the legend took the name as rich text, the tags would
    // vanish from what is drawn.
    const std::string keyword = "vector<int> & <b>list</b>";
    // Found, missed, found: two pieces of line and the misses, still one keyword.
    for (int at : {2, 0, 1}) {
        server_->Enqueue(SitePage(at, 3));
        CheckModeOne(form, keyword, 1);
    }
    ChooseFromContextMenu(*form.ListView1, -1, {"History..."});
    QWidget* window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    // The legend is laid out as the window is shown, so its items are read only after the window
    // is exposed and the waiting events have run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::processEvents();
    QStringList texts;
    for (QGraphicsItem* item : ChartOf(window)->legend()->childItems()) {
        // Walks the legend's item tree with a stack of its own, as the texts lie at different
        // depths. Hidden texts are passed over: the extra series of the same keyword may keep a
        // marker, but it must not be seen.
        std::vector<QGraphicsItem*> pending{item};
        while (!pending.empty()) {
            QGraphicsItem* i = pending.back();
            pending.pop_back();
            if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(i);
                text != nullptr && text->isVisible())
                texts << text->toPlainText();
            for (QGraphicsItem* c : i->childItems()) pending.push_back(c);
        }
    }
    EXPECT_EQ(texts, QStringList{QString::fromStdString(keyword)})
        << texts.join(QStringLiteral("|")).toStdString();
    window->close();
}

TEST_F(History, ItsWindowsCloseBeforeTheHistoryDoesAtExit) {
    TForm1& form = Start();
    server_->Enqueue(SitePage(1, 3));
    CheckModeOne(form, "k", 1);
    ChooseFromContextMenu(*form.ListView1, -1, {"History..."});
    ASSERT_NE(OpenHistoryWindow(), nullptr);
    // The exit's own boxes may run events: no export may reach a closed history by then.
    form.FormDestroy();
    EXPECT_EQ(OpenHistoryWindow(), nullptr);
    Exit();
    EXPECT_EQ(Stored(kSite, "k").size(), 1u);
}

TEST_F(History, ChartSpansThePositionsAndDrawsMissesAtTheBottomEdge) {
    struct Case {
        std::vector<int> positions;
        double axisMax;
        std::size_t lines;
        std::vector<std::size_t> lineSizes;
        std::size_t misses;
        int stretches;  // drawn apart, broken at each miss
    };
    const std::vector<Case> cases = {
        {{3, 17, 9, 11}, 19, 1, {4}, 0, 1},
        {{4, 0, 6, 5, 0}, 7, 2, {3}, 2, 2},
        {{0, 2, 0, 3, 0, 5, 6}, 7, 3, {4}, 3, 3},
    };
    TForm1& form = Start();
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const std::string keyword = "case" + std::to_string(c);
        {
            history::HistoryStore store(HistoryPath());
            for (int p : cases[c].positions) {
                history::CheckRecord r;
                r.time = history::UtcNowIso();
                r.site = kSite;
                r.keyword = keyword;
                r.position = p;
                ASSERT_TRUE(store.Add(r));
            }
        }
        form.ComboBox2->SetText(kSite);
        form.ComboBox1->SetText(keyword);
        ChooseFromContextMenu(*form.ListView1, -1, {"History..."});
        QWidget* window = OpenHistoryWindow();
        ASSERT_NE(window, nullptr);
        QChart* chart = ChartOf(window);
        auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
        ASSERT_NE(y, nullptr);
        EXPECT_LT(y->min(), 1) << c;  // room above position 1
        EXPECT_EQ(y->max(), cases[c].axisMax) << c;
        EXPECT_TRUE(y->isReverse());  // position 1 at the top
        std::vector<std::size_t> lineSizes;
        std::size_t misses = 0;
        for (QAbstractSeries* series : chart->series()) {
            if (auto* scatter = qobject_cast<QScatterSeries*>(series)) {
                for (const QPointF& p : scatter->points()) EXPECT_EQ(p.y(), cases[c].axisMax);
                misses += static_cast<std::size_t>(scatter->count());
            } else if (auto* line = qobject_cast<QLineSeries*>(series)) {
                lineSizes.push_back(static_cast<std::size_t>(line->count()));
                for (const QPointF& p : line->points()) EXPECT_GT(p.y(), 0);
            }
        }
        EXPECT_EQ(lineSizes, cases[c].lineSizes) << c;
        EXPECT_EQ(misses, cases[c].misses) << c;
        // One series a keyword, its line drawn in a stretch per run of found checks.
        int stretches = 0;
        for (QGraphicsItem* item : chart->scene()->items()) {
            if (item->data(0).toString() != QStringLiteral("historyLine")) continue;
            std::vector<QGraphicsItem*> drawn = {item};
            for (QGraphicsItem* child : item->childItems()) drawn.push_back(child);
            for (QGraphicsItem* d : drawn) {
                const QPainterPath path = static_cast<QGraphicsPathItem*>(d)->path();
                for (int e = 0; e < path.elementCount(); ++e)
                    stretches += path.elementAt(e).isMoveTo();
            }
        }
        EXPECT_EQ(stretches, cases[c].stretches) << c;
        window->close();
    }
}

TEST_F(History, ExportWritesTheShownKeywordsStoredPagesThroughTheSaveDialog) {
    TForm1& form = Start();
    server_->Enqueue(SitePage(2, 3));
    CheckModeOne(form, "say \"x\"", 1);
    server_->Enqueue(SitePage(0, 2));
    CheckModeOne(form, "say \"x\"", 1);
    ChooseFromContextMenu(*form.ListView1, -1, {"History..."});
    QWidget* window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    auto* button = window->findChild<QPushButton*>(QStringLiteral("historyExport"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), "Export...");

    dialogs_.CancelSave();
    QTest::mouseClick(button, Qt::LeftButton);
    const std::string path = StatePath("pages.csv");
    dialogs_.AnswerSave(path);
    QTest::mouseClick(button, Qt::LeftButton);
    // Quotes in the keyword doubled, the local time in the zone of the test (UTC).
    const std::string first =
        "\"tracked.example\",\"\",\"en\",\"desktop\",\"\","
        "\"2026-06-01T08:00:00+00:00\",\"2026-06-01T08:00:00Z\",\"say \"\"x\"\"\",";
    const std::string second =
        "\"tracked.example\",\"\",\"en\",\"desktop\",\"\","
        "\"2026-06-01T08:00:01+00:00\",\"2026-06-01T08:00:01Z\",\"say \"\"x\"\"\",";
    // Our pages show no block beside their results.
    EXPECT_EQ(ReadBytes(path),
              kExportHeader + first + "\"1\",\"http://site1.example/page\",\"\",\"none\"\r\n" +
                  first + "\"2\",\"http://tracked.example/p2\",\"*\",\"none\"\r\n" + first +
                  "\"3\",\"http://site3.example/page\",\"\",\"none\"\r\n" + second +
                  "\"1\",\"http://site1.example/page\",\"\",\"none\"\r\n" + second +
                  "\"2\",\"http://site2.example/page\",\"\",\"none\"\r\n");
    const auto options = dialogs_.SaveOptions();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[1].Title, "Export");
    EXPECT_EQ(options[1].Filter, "Excel files (*.csv)|*.csv");
    // The list export offers the path the history export chose last.
    dialogs_.CancelSave();
    form.File1Click();
    EXPECT_EQ(dialogs_.SaveOptions().back().FileName, path);

    // A file that cannot be made is the usual error box; the window stays.
    WriteBytes(StatePath("plain"), "");
    dialogs_.AnswerSave(StatePath("plain/pages.csv"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(dialogs_.Errors(),
              std::vector<std::string>{"Cannot create file " + StatePath("plain/pages.csv") + "."});
    EXPECT_EQ(OpenHistoryWindow(), window);
}

// The checks of one run: a Mode 1 check and a Mode 2 run of two keywords, each found.
class HistoryFaults : public History {
protected:
    // The default page answers every request, so nothing has to be queued and the number of
    // requests doesn't matter. One call shows two messages, one for Mode 1 and one for the whole
    // Mode 2 run, and needs a table with a chosen site already in place.
    void RunChecks(TForm1& form) {
        server_->SetDefault(SitePage(3));
        CheckModeOne(form, "k", 1);
        RunModeTwo(form);
    }
    // The table comes back from the state files of an earlier run, so the site is only picked from
    // the list. Typing the keywords again would change the very files that are compared.
    TForm1& StartAgain() {
        TForm1& form = Start();
        ClickTab(*form.PageControl1, 1);
        PickWithKeyboard(*form.ComboBox3, 0);
        return form;
    }
    std::map<std::string, std::string> StateFiles() const {
        std::map<std::string, std::string> files;
        for (const char* name : kStateFiles) files[name] = ReadBytes(StatePath(name));
        return files;
    }
};

TEST_F(HistoryFaults, AHistoryThatCannotBeUsedNeverStopsACheckNorTouchesTheStateFiles) {
    // A first run with a working history leaves the state files as every later run will.
    TForm1& first = StartWithKeywords({"a", "b"});
    RunChecks(first);
    Exit();
    // Taken after the exit, so that what the program writes on its way out is included. Each later
    // run must end with exactly these bytes.
    const auto stateFiles = StateFiles();
    // Without this the comparisons could pass on files that were empty all along.
    ASSERT_FALSE(stateFiles.at("mode2.dat").empty());
    std::remove(HistoryPath().c_str());

    // What the exit does with an unusable file: one that can't be read is renamed with .unread
    // added, while one from a newer version stays in place under its own name.
    enum class After { Kept, MovedAside };
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string error;
        After after;
    };
    const std::string notADatabase = "just some notes\r\n" + std::string(1000, 'n');
    const std::vector<Case> cases = {
        {"not a database", [&] { WriteBytes(HistoryPath(), notADatabase); },
         "Cannot open the history file " + HistoryPath() + ": file is not a database",
         After::MovedAside},
        {"corrupt",
         [&] {
             {
                 // The store must be closed before the bytes are read back, hence the inner block.
                 // Each record carries 6000 letters of links and is added 20 times, so the data
                 // reaches far past the first 4096 bytes.
                 history::HistoryStore store(HistoryPath());
                 history::CheckRecord r;
                 r.time = "2026-01-01T00:00:00Z";
                 r.site = kSite;
                 r.keyword = "k";
                 r.links = {{1, std::string(3000, 'l')}, {2, std::string(3000, 'm')}};
                 for (int i = 0; i < 20; ++i) ASSERT_TRUE(store.Add(r));
             }
             // The header and the schema still read; the tables behind them do not.
             std::string bytes = ReadBytes(HistoryPath());
             // Everything after the first 4096 bytes is overwritten. Opening still succeeds and
             // the damage shows only at the first write, so the expected text is "Cannot write"
             // and not "Cannot open".
             for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = '\x5A';
             WriteBytes(HistoryPath(), bytes);
         },
         "Cannot write the history file " + HistoryPath() + ": database disk image is malformed",
         After::MovedAside},
        {"newer schema",
         [&] {
             // Opening an absent file creates it with the current schema, and closing it puts that
             // on disk, where the version can be changed.
             history::HistoryStore store(HistoryPath());
             ASSERT_TRUE(store.Open());
             store.Close();
             // Written by a later version: the same file with its schema version raised.
             std::string bytes = ReadBytes(HistoryPath());
             // Byte 63 is the lowest of the four bytes from offset 60, so with the upper three at
             // zero the version reads as 9, the number in the expected message.
             bytes[63] = 9;  // user_version, the big-endian word at offset 60
             WriteBytes(HistoryPath(), bytes);
         },
         "Cannot open the history file " + HistoryPath() +
             ": it was written by a newer version of Placewatch (schema 9)",
         After::Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes by the start of the name to take the files beside the history as well. A .unread
        // file or a journal left by one case would otherwise decide the outcome of the next.
        for (const std::string& name : FolderEntries(folder_))
            if (name.rfind("Placewatch.history", 0) == 0) std::remove(StatePath(name).c_str());
        c.plant();
        const std::string planted = ReadBytes(HistoryPath());
        dialogs_.ClearShown();

        TForm1& form = StartAgain();
        // Run twice in one program run, to show that the second failure to store adds no second
        // error box.
        RunChecks(form);
        RunChecks(form);
        EXPECT_EQ(dialogs_.Messages(),
                  (std::vector<std::string>{
                      "Process finished. Your position is 3.", "Process finished.",
                      "Process finished. Your position is 3.", "Process finished."}));
        ASSERT_EQ(dialogs_.Errors().size(), 1u);  // once per run
        EXPECT_EQ(dialogs_.Errors()[0], platform::WithFullStop(c.error));
        // Row 1 is the last keyword, so its result shows that the Mode 2 run went on to the end.
        EXPECT_EQ(form.ListView2->SubItem(1, 0), "3");
        // While the program runs the file stays as it was found, in all three cases; it is moved
        // aside only during the exit.
        EXPECT_EQ(ReadBytes(HistoryPath()), planted);
        Exit();

        EXPECT_EQ(StateFiles(), stateFiles);
        if (c.after == After::MovedAside) {
            EXPECT_FALSE(Exists(HistoryPath()));
            EXPECT_EQ(ReadBytes(HistoryPath() + ".unread"), planted);
        } else {
            EXPECT_EQ(ReadBytes(HistoryPath()), planted);
            EXPECT_FALSE(Exists(HistoryPath() + ".unread"));
        }
    }
}

TEST_F(HistoryFaults, AReadOnlyFolderOrAFullDiskIsSaidOnceAndTheChecksGoOn) {
    TForm1& form = StartWithKeywords({"a", "b"});
    {
        ReadOnlyFolder readOnly(folder_);
        // Guards the test itself: if the folder could still be written, as for a user whom
        // permissions don't bind, the checks below would prove nothing.
        ASSERT_TRUE(readOnly.Active());
        RunChecks(form);
        RunChecks(form);
    }
    // Two runs of two messages each: all the checks finished although none could be stored.
    EXPECT_EQ(dialogs_.Messages().size(), 4u);
    EXPECT_EQ(dialogs_.Errors(),
              std::vector<std::string>{"Cannot open the history file " + HistoryPath() +
                                       ": unable to open database file."});
    EXPECT_FALSE(Exists(HistoryPath()));

    // The folder writable again: the next check is kept, and the error is not said again.
    RunChecks(form);
    EXPECT_EQ(Stored(kSite, "k").size(), 1u);

    // A disk that fills up loses the check being written and nothing already kept.
    {
        // New records go to the -wal file first, which exists while the program has the history
        // open. The limit leaves it 512 bytes to grow, but the next check has nine links of over
        // 900 characters, so its write can't fit.
        testsupport::ScopedFileSizeLimit limit(ReadBytes(HistoryPath() + "-wal").size() + 512);
        std::vector<std::string> longLinks;
        for (int i = 0; i < 9; ++i)
            longLinks.push_back("http://" + std::string(900, 'x') + ".example/");
        // The tracked site comes 10th, a position unlike the 3 stored before. If the failed check
        // had been kept or had replaced the other, the position read below would show it.
        longLinks.push_back("http://tracked.example/");
        server_->SetDefault(Page(ResultPage(longLinks)));
        CheckModeOne(form, "k", 1);
    }

    EXPECT_EQ(dialogs_.Messages().back(), "Process finished. Your position is 10.");
    // Still the one error from the read-only folder: this is another fault, but it is the same run
    // of the program, so no new box is shown.
    EXPECT_EQ(dialogs_.Errors().size(), 1u);
    const auto kept = Stored(kSite, "k");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].position, 3);
    // The limit ended with its block, so the same check now fits: the failed write has not left
    // the store unusable.
    CheckModeOne(form, "k", 1);
    EXPECT_EQ(Stored(kSite, "k").size(), 2u);
}

// The window of some keywords whose checks are stored beforehand, as the Mode 2 menu opens it.
class HistoryWindowTest : public History {
protected:
    struct Stored {
        const char* time;
        const char* keyword;
        int position;  // -1: a failed check
        text::SearchSettings settings = {};
        std::vector<history::ResultLink> links = {};
        std::optional<text::PageFeatures> features = std::nullopt;
    };
    void Store(const std::vector<Stored>& checks) {
        history::HistoryStore store(HistoryPath());
        for (const Stored& c : checks) {
            history::CheckRecord r;
            r.time = c.time;
            r.site = kSite;
            r.keyword = c.keyword;
            r.settings = c.settings;
            r.pages = 1;
            r.links = c.links;
            r.features = c.features;
            if (c.position < 0) {
                r.failed = true;
                r.failure = "the search service refused the search";
            } else {
                r.position = c.position;
            }
            if (c.position > 0)
                r.matchLink = "http://tracked.example/" + std::to_string(c.position);
            ASSERT_TRUE(store.Add(r)) << store.Error();
        }
    }
    QWidget* Open(const std::vector<std::string>& keywords) {
        TForm1& form = StartWithKeywords(keywords);
        form.ListView2->ClearSelection();
        ChooseFromContextMenu(*form.ListView2, -1, {"History..."});
        QWidget* window = OpenHistoryWindow();
        if (window != nullptr) {
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        }
        return window;
    }
    static QTableView* TableOf(QWidget* window) {
        return window->findChild<QTableView*>(QStringLiteral("historyTable"));
    }
    static std::vector<std::string> ColumnOf(QWidget* window, int column) {
        std::vector<std::string> texts;
        for (const auto& row : TableText(window))
            texts.push_back(row[static_cast<std::size_t>(column)]);
        return texts;
    }
    static void ClickHeader(QWidget* window, int column) {
        QHeaderView* header = TableOf(window)->horizontalHeader();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                   header->height() / 2));
    }
    // The texts the chart draws below its plot: the time axis' labels.
    static QStringList TimeLabels(QWidget* window) {
        QChart* chart = ChartOf(window);
        QStringList labels;
        const QList<QGraphicsItem*> children = chart->childItems();
        std::vector<QGraphicsItem*> pending(children.begin(), children.end());
        while (!pending.empty()) {
            QGraphicsItem* i = pending.back();
            pending.pop_back();
            for (QGraphicsItem* c : i->childItems()) pending.push_back(c);
            auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(i);
            if (text == nullptr || !text->isVisible() || text->toPlainText().isEmpty()) continue;
            if (text->sceneBoundingRect().top() >= chart->plotArea().bottom())
                labels << text->toPlainText();
        }
        return labels;
    }
};

TEST_F(HistoryWindowTest, AFailedCheckIsARowWithItsReasonAMarkerAndNoPosition) {
    Store({{"2026-05-01T10:00:00Z", "alpha", 5},
           {"2026-05-02T10:00:00Z", "alpha", -1},
           {"2026-05-03T10:00:00Z", "alpha", 3}});
    QWidget* window = Open({"alpha"});
    ASSERT_NE(window, nullptr);
    using Row = std::vector<std::string>;
    EXPECT_EQ(TableText(window),
              (std::vector<Row>{{LocalShortDateTime("2026-05-03T10:00:00Z"), "alpha", "3",
                                 "\u2191 2", "3", "http://tracked.example/3", ""},
                                {LocalShortDateTime("2026-05-02T10:00:00Z"), "alpha",
                                 "failed: the search service refused the search", "", "5", "", ""},
                                {LocalShortDateTime("2026-05-01T10:00:00Z"), "alpha", "5", "new",
                                 "5", "http://tracked.example/5", ""}}));
    // Its own marker at the bottom edge; the line goes on over it, and no miss is drawn.
    QChart* chart = ChartOf(window);
    std::size_t lines = 0, failures = 0, misses = 0;
    for (QAbstractSeries* series : chart->series()) {
        if (series->objectName() == QStringLiteral("failures"))
            failures += static_cast<std::size_t>(qobject_cast<QScatterSeries*>(series)->count());
        else if (series->objectName() == QStringLiteral("misses"))
            ++misses;
        else if (auto* line = qobject_cast<QLineSeries*>(series))
            lines += static_cast<std::size_t>(line->count());
    }
    EXPECT_EQ(failures, 1u);
    EXPECT_EQ(misses, 0u);
    EXPECT_EQ(lines, 2u);
}

TEST_F(HistoryWindowTest, TheTableSortsByEachColumnAndFiltersByKeyword) {
    Store({{"2026-05-01T10:00:00Z", "alpha", 12},
           {"2026-05-01T11:00:00Z", "Beta", 0},
           {"2026-05-02T10:00:00Z", "alpha", 4},
           {"2026-05-02T11:00:00Z", "Beta", -1},
           {"2026-05-03T10:00:00Z", "alpha", 9},
           {"2026-05-03T11:00:00Z", "Beta", 2}});
    QWidget* window = Open({"alpha", "Beta"});
    ASSERT_NE(window, nullptr);
    using Texts = std::vector<std::string>;
    const std::string failed = "failed: the search service refused the search";
    EXPECT_EQ(ColumnOf(window, 2), (Texts{"2", "9", failed, "4", "n/a", "12"}));
    struct Case {
        int column;
        Texts ascending;  // the column's texts after one click; a second click reverses them
        int shownColumn;
    };
    // The position column sorts by number, as 12 comes after 9, and the keyword column ignores
    // case, as alpha comes before Beta. For the changes, alpha goes 12, 4, 9: new, eight better,
    // five worse. Beta goes from a miss to a failure to 2: empty, empty, new.
    const std::vector<Case> cases = {
        // Positions before misses, misses before failures.
        {2, {"2", "4", "9", "12", "n/a", failed}, 2},
        {1, {"alpha", "alpha", "alpha", "Beta", "Beta", "Beta"}, 1},
        // lost and nothing to compare first, then worse, unchanged, better and new.
        {3, {"", "", "\u2193 5", "\u2191 8", "new", "new"}, 3},
        {0,
         {"2026-05-01T10:00:00Z", "2026-05-01T11:00:00Z", "2026-05-02T10:00:00Z",
          "2026-05-02T11:00:00Z", "2026-05-03T10:00:00Z", "2026-05-03T11:00:00Z"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        Texts want = c.ascending;
        if (c.column == 0)
            for (std::string& t : want) t = LocalShortDateTime(t);
        // A new column sorts ascending first; the date column starts descending, so it needs two.
        ClickHeader(window, c.column);
        if (c.column == 0 && ColumnOf(window, 0) != want) ClickHeader(window, c.column);
        EXPECT_EQ(ColumnOf(window, c.shownColumn), want);
        ClickHeader(window, c.column);
        std::reverse(want.begin(), want.end());
        if (c.column != 1) {
            EXPECT_EQ(ColumnOf(window, c.shownColumn), want);
        }
    }

    auto* filter = window->findChild<QLineEdit*>(QStringLiteral("historyFilter"));
    ASSERT_NE(filter, nullptr);
    // Part of a keyword is enough and case doesn't count. The keys add up in the field, so the
    // next one makes it "betx", which fits nothing, and clearing the field brings all six rows
    // back.
    QTest::keyClicks(filter, QStringLiteral("bet"));
    EXPECT_EQ(ColumnOf(window, 1), (Texts{"Beta", "Beta", "Beta"}));
    QTest::keyClicks(filter, QStringLiteral("x"));
    EXPECT_TRUE(TableText(window).empty());
    filter->selectAll();
    QTest::keyClick(filter, Qt::Key_Backspace);
    EXPECT_EQ(TableText(window).size(), 6u);
}

// What the user picked stays picked, whichever column the rows are sorted by next.
TEST_F(HistoryWindowTest, TheSelectedCheckStaysSelectedWhenTheTableIsSorted) {
    Store({{"2026-05-01T10:00:00Z", "alpha", 12},
           {"2026-05-02T10:00:00Z", "alpha", 4},
           {"2026-05-03T10:00:00Z", "alpha", 9}});
    QWidget* window = Open({"alpha"});
    ASSERT_NE(window, nullptr);
    auto* table = window->findChild<QTableView*>(QStringLiteral("historyTable"));
    ASSERT_NE(table, nullptr);
    // Newest first: 9, 4, 12; the middle row is the check of position 4.
    const QRect row = table->visualRect(table->model()->index(1, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
    auto selected = [&] {
        const QModelIndexList rows = table->selectionModel()->selectedRows(2);
        return rows.size() == 1 ? rows.front().data().toString().toStdString() : std::string();
    };
    ASSERT_EQ(selected(), "4");
    for (int column : {2, 2, 4, 0}) {
        SCOPED_TRACE(column);
        ClickHeader(window, column);
        EXPECT_EQ(selected(), "4");
        EXPECT_EQ(table->currentIndex().siblingAtColumn(2).data().toString().toStdString(), "4");
    }
}

TEST_F(HistoryWindowTest, EachPointTellsItsCheckInATooltip) {
    Store({{"2026-05-01T10:00:00Z", "vector<int>", 7},
           {"2026-05-02T10:00:00Z", "vector<int>", 4},
           {"2026-05-03T10:00:00Z", "vector<int>", -1},
           {"2026-05-04T10:00:00Z", "vector<int>", 0}});
    QWidget* window = Open({"vector<int>"});
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<QChartView*>(QStringLiteral("historyChart"));
    QChart* chart = view->chart();
    QApplication::processEvents();
    // The old tip is hidden and waited out first, or it could be taken for the new one. A tip that
    // doesn't come within the wait gives an empty text, which then fails the comparison. Points of
    // a series are counted from the oldest.
    auto tipAt = [&](QXYSeries* series, int index) {
        QToolTip::hideText();
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); })) return QString();
        const QPointF at = chart->mapToPosition(series->at(index), series);
        // Through the window, not the cursor: the offscreen screen gives the cursor's moves to
        // whichever window lies there, and the main window lies under this one.
        const QPoint pos = view->viewport()->mapTo(window, view->mapFromScene(at));
        // A little off the point on purpose: the tip has to appear near a point, not only exactly
        // on it.
        QTest::mouseMove(window->windowHandle(), pos + QPoint(2, 3));
        if (!QTest::qWaitFor([] { return QToolTip::isVisible(); })) return QString();
        // The tip is HTML, so it is turned back to plain text before comparing. The <int> in the
        // keyword survives this only if it was escaped when the tip was made.
        QTextDocument text;
        text.setHtml(QToolTip::text());
        return text.toPlainText();
    };
    QXYSeries* line = nullptr;
    QXYSeries* failures = nullptr;
    QXYSeries* misses = nullptr;
    // Whatever is neither failures nor misses is the line. There is just one piece of it, because
    // the only miss comes after both positions, so index 1 is the check at position 4, three
    // better than 7.
    for (QAbstractSeries* s : chart->series()) {
        if (s->objectName() == QStringLiteral("failures"))
            failures = qobject_cast<QXYSeries*>(s);
        else if (s->objectName() == QStringLiteral("misses"))
            misses = qobject_cast<QXYSeries*>(s);
        else
            line = qobject_cast<QXYSeries*>(s);
    }
    ASSERT_TRUE(line != nullptr && failures != nullptr && misses != nullptr);
    const QString when = QString::fromStdString(LocalShortDateTime("2026-05-02T10:00:00Z"));
    EXPECT_EQ(tipAt(line, 1), when + QStringLiteral("\nvector<int>\nPosition: 4\nChange: ") +
                                  QChar(0x2191) + QStringLiteral(" 3\nhttp://tracked.example/4"));
    EXPECT_EQ(tipAt(failures, 0),
              QString::fromStdString(LocalShortDateTime("2026-05-03T10:00:00Z")) +
                  QStringLiteral("\nvector<int>\nfailed: the search service refused the search"));
    // The check just before this one failed and is passed over: "lost" is measured against the
    // position 4 from two days earlier.
    EXPECT_EQ(tipAt(misses, 0), QString::fromStdString(LocalShortDateTime("2026-05-04T10:00:00Z")) +
                                    QStringLiteral("\nvector<int>\nPosition: n/a\nChange: lost"));
}

TEST_F(HistoryWindowTest, EscapeAndTheCloseKeysCloseItAndItOpensAtTheSizeItHad) {
    Store({{"2026-05-01T10:00:00Z", "alpha", 5}});
    QWidget* window = Open({"alpha"});
    ASSERT_NE(window, nullptr);
    const QSize first = window->size();
    // Sent to the table and not to the window, since the focus is usually on a control inside it
    // and the key must work from there.
    QTest::keyClick(TableOf(window), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return OpenHistoryWindow() == nullptr; }));

    ChooseFromContextMenu(*form_->ListView2, -1, {"History..."});
    window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), first);
    window->resize(first + QSize(90, 70));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const QKeySequence close(QKeySequence::Close);
    ASSERT_FALSE(close.isEmpty());
    // The platform's own close keys, sent from the filter field: a text field must not swallow
    // them. The window has to be active for this, hence the wait above.
    QTest::keySequence(window->findChild<QLineEdit*>(QStringLiteral("historyFilter")), close);
    EXPECT_TRUE(QTest::qWaitFor([] { return OpenHistoryWindow() == nullptr; }));

    // Kept in the history, so it holds across a restart too.
    Exit();
    TForm1& form = Start();
    // Goes through the menu directly, as the keywords are back from the state files; Open would
    // add alpha to the table a second time.
    ClickTab(*form.PageControl1, 1);
    ChooseFromContextMenu(*form.ListView2, -1, {"History..."});
    window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), first + QSize(90, 70));
}

TEST_F(HistoryWindowTest, ASeriesForEachKeywordAndSettingNamedByBoth) {
    // The settings are country, language, device and location in that order; an empty one is the
    // default. The five checks thus make three series, one of them with a single check.
    Store({{"2026-05-01T10:00:00Z", "kw one", 5},
           {"2026-05-01T10:01:00Z", "kw one", 3, {"de", "", "mobile", ""}},
           {"2026-05-02T10:00:00Z", "kw one", 4},
           {"2026-05-02T10:01:00Z", "kw one", 2, {"de", "", "mobile", ""}},
           {"2026-05-02T10:02:00Z", "kw one", 8, {"", "fr", "", "Lyon,France"}}});
    QWidget* window = Open({"kw one"});
    ASSERT_NE(window, nullptr);
    QStringList names;
    for (QLegendMarker* m : ChartOf(window)->legend()->markers())
        if (m->isVisible()) names << m->label();
    const QString dot = QStringLiteral(" ") + QChar(0x00B7) + QStringLiteral(" ");
    // Only settings that differ from the default are added to the keyword, so the first name is
    // the bare keyword. The stored "de" is shown in capitals, and the other settings as they are
    // stored.
    EXPECT_EQ(names, (QStringList{QStringLiteral("kw one"),
                                  QStringLiteral("kw one") + dot + QStringLiteral("DE") + dot +
                                      QStringLiteral("mobile"),
                                  QStringLiteral("kw one") + dot + QStringLiteral("fr") + dot +
                                      QStringLiteral("Lyon,France")}));
    // The table names each check's series, and each moves against its own.
    const auto rows = TableText(window);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1][1], (QStringLiteral("kw one") + dot + QStringLiteral("DE") + dot +
                           QStringLiteral("mobile"))
                              .toStdString());
    // Each series is compared with itself: 3 to 2 here and 5 to 4 in the next row, one better in
    // both. Taken as one series, 5, 3, 4, 2 would make this two better and the next one worse.
    EXPECT_EQ(rows[1][3], "\u2191 1");
    EXPECT_EQ(rows[2][3], "\u2191 1");
    EXPECT_EQ(rows[0][3], "new");
}

TEST_F(HistoryWindowTest, CompareWithChartsAnotherSiteFromTheStoredPagesOnly) {
    auto page = [](std::vector<const char*> links) {
        std::vector<history::ResultLink> l;
        for (std::size_t i = 0; i < links.size(); ++i)
            l.push_back({static_cast<int>(i) + 1, links[i]});
        return l;
    };
    // The rival on the first page, then beyond what the scan kept, then lower again.
    Store({{"2026-05-01T10:00:00Z",
            "alpha",
            2,
            {},
            page({"http://rival.example/a", "http://tracked.example/2"})},
           {"2026-05-02T10:00:00Z", "alpha", 1, {}, page({"http://tracked.example/1"})},
           {"2026-05-03T10:00:00Z", "alpha", -1},
           {"2026-05-04T10:00:00Z",
            "alpha",
            3,
            {},
            page({"http://x.example/", "http://y.example/", "http://tracked.example/3",
                  "http://www.RIVAL.example/b"})}});
    QWidget* window = Open({"alpha"});
    ASSERT_NE(window, nullptr);
    // Noted before the comparison, so that any search sent for the other site would show as a
    // higher count.
    const std::size_t requests = server_->RequestCount();
    auto* button = window->findChild<QPushButton*>(QStringLiteral("historyCompare"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), "Compare with...");
    dialogs_.AnswerInput("Rival.Example");
    QTest::mouseClick(button, Qt::LeftButton);

    QChart* chart = ChartOf(window);
    std::vector<std::pair<double, double>> rival;
    std::size_t rivalMisses = 0;
    for (QAbstractSeries* s : chart->series()) {
        if (!s->name().startsWith(QStringLiteral("Rival.Example: "))) continue;
        EXPECT_EQ(s->name().toStdString(), "Rival.Example: alpha");
        auto* xy = qobject_cast<QXYSeries*>(s);
        if (s->objectName() == QStringLiteral("misses")) {
            // The second check kept a page without the rival, so it counts as a miss. The failed
            // check kept no page and gives neither a point nor a miss.
            rivalMisses += static_cast<std::size_t>(xy->count());
            continue;
        }
        EXPECT_EQ(s->objectName(), QString());  // a failed check holds no page to read
        // The time axis is in milliseconds, the parsed times in seconds. The miss splits the
        // rival's line, so its points are gathered over all the pieces: first on the first page,
        // fourth on the last.
        for (const QPointF& p : xy->points()) rival.emplace_back(p.x() / 1000, p.y());
    }
    EXPECT_EQ(rival, (std::vector<std::pair<double, double>>{
                         {double(history::ParseUtcIso("2026-05-01T10:00:00Z")), 1},
                         {double(history::ParseUtcIso("2026-05-04T10:00:00Z")), 4}}));
    EXPECT_EQ(rivalMisses, 1u);
    EXPECT_EQ(server_->RequestCount(), requests);  // no new request
    EXPECT_EQ(TableText(window).size(), 4u);       // the table stays ours

    // An empty text takes the comparison away.
    dialogs_.AnswerInput("");
    QTest::mouseClick(button, Qt::LeftButton);
    for (QAbstractSeries* s : ChartOf(window)->series())
        EXPECT_FALSE(s->name().startsWith(QStringLiteral("Rival")));
}

TEST_F(HistoryWindowTest, ChecksOfOneDayStandApartAndNoTimeLabelRepeats) {
    Store({{"2026-05-01T06:00:00Z", "alpha", 5},
           {"2026-05-01T09:00:00Z", "alpha", 4},
           {"2026-05-01T12:00:00Z", "alpha", 6},
           {"2026-05-01T15:00:00Z", "alpha", 6}});
    QWidget* window = Open({"alpha"});
    ASSERT_NE(window, nullptr);
    QApplication::processEvents();
    QChart* chart = ChartOf(window);
    const QStringList labels = TimeLabels(window);
    EXPECT_GE(labels.size(), 3) << labels.join(QStringLiteral("|")).toStdString();
    EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size())
        << labels.join(QStringLiteral("|")).toStdString();
    for (const QString& l : labels) EXPECT_TRUE(l.contains(QLatin1Char(':'))) << l.toStdString();
    // The four points lie apart along the axis, each at its own time.
    auto* line = qobject_cast<QLineSeries*>(chart->series().value(0));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->count(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(chart->mapToPosition(line->at(i), line).x(),
                  chart->mapToPosition(line->at(i - 1), line).x() + 20);
    // The position axis steps roundly.
    auto* y = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Vertical).value(0));
    ASSERT_NE(y, nullptr);
    const QStringList steps = y->categoriesLabels();
    ASSERT_FALSE(steps.isEmpty());
    for (qsizetype i = 0; i < steps.size(); ++i)
        EXPECT_EQ(y->endValue(steps[i]), i + 1) << steps[i].toStdString();
}

TEST_F(History, AChecksSettingsAreKeptWithItAndNameItsSeries) {
    WriteBytes(StatePath("Placewatch.ini"), "[Search]\nCountry=DE\nLanguage=fr\n");
    TForm1& form = Start();
    server_->Enqueue(SitePage(2, 3));
    CheckModeOne(form, "k", 1);
    const auto checks = Stored(kSite, "k");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].settings, (text::SearchSettings{"de", "fr", "", ""}));
    EXPECT_EQ(checks[0].position, 2);

    ChooseFromContextMenu(*form.ListView1, -1, {"History..."});
    QWidget* window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    const QString name = QStringLiteral("k ") + QChar(0x00B7) + QStringLiteral(" DE ") +
                         QChar(0x00B7) + QStringLiteral(" fr");
    EXPECT_EQ(ChartOf(window)->series().value(0)->name(), name);
    EXPECT_EQ(TableText(window)[0][1], name.toStdString());
}

// ---- The chart's axis, markers and colours, the table's copy, the positions export ------------

// Position 1 is drawn a little below the plot's top edge, under a label of its own, whatever the
// worst position.
TEST_F(HistoryWindowTest, PositionOneLiesInsideThePlot) {
    for (int worst : {3, 40, 250}) {
        SCOPED_TRACE(worst);
        const std::string keyword = "k" + std::to_string(worst);
        Store({{"2026-05-01T10:00:00Z", keyword.c_str(), 1},
               {"2026-05-02T10:00:00Z", keyword.c_str(), worst}});
        QWidget* window = Open({keyword});
        ASSERT_NE(window, nullptr);
        QChart* chart = ChartOf(window);
        auto* y = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Vertical).value(0));
        ASSERT_NE(y, nullptr);
        ASSERT_FALSE(y->categoriesLabels().isEmpty());
        EXPECT_EQ(y->categoriesLabels().front(), QStringLiteral("1"));
        auto* line = qobject_cast<QLineSeries*>(chart->series().value(0));
        ASSERT_NE(line, nullptr);
        const double top = chart->mapToPosition(line->at(0), line).y();
        EXPECT_GE(top - chart->plotArea().top(), 4) << "position 1 sits on the top edge";
        // The drawn line starts where its first point is.
        bool drawn = false;
        for (QGraphicsItem* item : chart->scene()->items()) {
            if (item->data(0).toString() != QStringLiteral("historyLine")) continue;
            const QPainterPath path = static_cast<QGraphicsPathItem*>(item)->path();
            ASSERT_GT(path.elementCount(), 0);
            EXPECT_NEAR(path.elementAt(0).y, top, 1);
            drawn = true;
        }
        EXPECT_TRUE(drawn);
        EXPECT_LT(chart->mapToPosition(line->at(1), line).y(), chart->plotArea().bottom());
        window->close();
    }
}

namespace {

// The colour as a viewer without red (protanopia) or green (deuteranopia) cones sees it
// (Vienot, Brettel and Mollon 1999), in sRGB from 0 to 255.
std::array<double, 3> AsSeenWithout(const QColor& color, bool red) {
    auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    auto back = [](double c) {
        c = std::clamp(c, 0.0, 1.0);
        return 255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
    };
    const double r = linear(color.redF()), g = linear(color.greenF()), b = linear(color.blueF());
    const double a = red ? 0.11238 : 0.29275;
    const double blue = red ? 0.00401 : -0.02234;
    const double rg = a * r + (1 - a) * g;
    return {back(rg), back(rg), back(blue * (r - g) + b)};
}

}  // namespace

// Each keyword's line has a shape and a colour of its own; the colours stay apart for a viewer
// blind to red or to green, and the legend shows the shape.
TEST_F(HistoryWindowTest, SeriesDifferInShapeAsWellAsInAColourBlindSafeColour) {
    const std::vector<std::string> keywords = {"k1", "k2", "k3", "k4", "k5", "k6"};
    for (const std::string& k : keywords)
        Store({{"2026-05-01T10:00:00Z", k.c_str(), 2},
               {"2026-05-02T10:00:00Z", k.c_str(), 0},
               {"2026-05-03T10:00:00Z", k.c_str(), 3}});
    QWidget* window = Open(keywords);
    ASSERT_NE(window, nullptr);
    QChart* chart = ChartOf(window);
    EXPECT_EQ(chart->legend()->markerShape(), QLegend::MarkerShapeFromSeries);
    std::vector<QColor> colours;
    std::vector<QImage> markers;
    std::vector<QScatterSeries::MarkerShape> missShapes;
    QString last;
    for (QAbstractSeries* s : chart->series()) {
        if (auto* scatter = qobject_cast<QScatterSeries*>(s)) {
            EXPECT_EQ(scatter->color(), colours.back());
            missShapes.push_back(scatter->markerShape());
            continue;
        }
        auto* line = qobject_cast<QLineSeries*>(s);
        ASSERT_NE(line, nullptr);
        if (line->name() == last) continue;  // the same series after a miss
        last = line->name();
        EXPECT_TRUE(line->pointsVisible());
        EXPECT_FALSE(line->lightMarker().isNull());
        colours.push_back(line->color());
        markers.push_back(line->lightMarker());
    }
    ASSERT_EQ(colours.size(), keywords.size());
    ASSERT_EQ(missShapes.size(), keywords.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        for (std::size_t j = i + 1; j < colours.size(); ++j) {
            SCOPED_TRACE(std::to_string(i) + " and " + std::to_string(j));
            for (bool red : {true, false}) {
                const auto a = AsSeenWithout(colours[i], red), b = AsSeenWithout(colours[j], red);
                EXPECT_GT(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 30)
                    << (red ? "without red" : "without green");
            }
            // Five shapes: the first five series differ in shape, their misses too.
            if (j < 5) {
                EXPECT_NE(markers[i].convertToFormat(QImage::Format_Alpha8),
                          markers[j].convertToFormat(QImage::Format_Alpha8));
                EXPECT_NE(missShapes[i], missShapes[j]);
            }
        }
    }
    // The failure's triangle stays a failure's.
    for (QScatterSeries::MarkerShape shape : missShapes)
        EXPECT_NE(shape, QScatterSeries::MarkerShapeTriangle);
}

// The blocks of each check's first page: a column of the table, with its words in a tooltip, and a
// mark above each check whose page had the site in one, named in the legend.
TEST_F(HistoryWindowTest, TheTableAndTheChartShowTheBlocksOfEachChecksFirstPage) {
    const std::uint16_t snippet = text::FeatureBit(text::PageFeature::FeaturedSnippet);
    const std::uint16_t pack = text::FeatureBit(text::PageFeature::LocalPack);
    const std::uint16_t questions = text::FeatureBit(text::PageFeature::PeopleAlsoAsk);
    Store({{"2026-05-01T10:00:00Z", "alpha", 3},
           {"2026-05-02T10:00:00Z",
            "alpha",
            2,
            {},
            {},
            text::PageFeatures{std::uint16_t(snippet | questions), snippet, 3, {}}},
           {"2026-05-03T10:00:00Z", "alpha", 0, {}, {}, text::PageFeatures{pack, pack, 0, {}}},
           {"2026-05-04T10:00:00Z", "alpha", -1},
           {"2026-05-05T10:00:00Z", "alpha", 4, {}, {}, text::PageFeatures{}},
           // The site in the snippet, not in the pack: only the one it holds is marked.
           {"2026-05-06T10:00:00Z",
            "alpha",
            1,
            {},
            {},
            text::PageFeatures{std::uint16_t(snippet | pack), snippet, 0, {}}}});
    QWidget* window = Open({"alpha"});
    ASSERT_NE(window, nullptr);
    QTableView* table = TableOf(window);
    ASSERT_EQ(table->model()->headerData(6, Qt::Horizontal).toString().toStdString(), "Features");
    using Texts = std::vector<std::string>;
    // Newest first; not known (kept before, or failed) apart from none.
    EXPECT_EQ(ColumnOf(window, 6), (Texts{"featured-snippet*;local-pack", "none", "", "local-pack*",
                                          "featured-snippet*;people-also-ask;ads=3", ""}));
    auto tip = [&](int row) {
        return table->model()->index(row, 6).data(Qt::ToolTipRole).toString().toStdString();
    };
    EXPECT_EQ(tip(4), "First page: featured snippet (holds the site), People also ask, 3 ads");
    EXPECT_EQ(tip(1), "The first page showed none of the blocks, no ads");
    EXPECT_EQ(tip(5),
              "Not known: the check was kept before Placewatch noted the blocks of a "
              "result page");
    EXPECT_EQ(tip(2), "");
    ClickHeader(window, 6);
    EXPECT_EQ(ColumnOf(window, 6),
              (Texts{"", "", "featured-snippet*;local-pack",
                     "featured-snippet*;people-also-ask;ads=3", "local-pack*", "none"}));

    QChart* chart = ChartOf(window);
    QApplication::processEvents();
    QStringList legend;
    for (QLegendMarker* m : chart->legend()->markers())
        if (m->isVisible()) legend << m->label();
    EXPECT_EQ(legend,
              (QStringList{QStringLiteral("alpha"), QStringLiteral("Site in the featured snippet"),
                           QStringLiteral("Site in the local pack")}));
    // Each mark right above the point of its check: the found ones on the line, the miss on the
    // bottom edge.
    QXYSeries* line = nullptr;
    QXYSeries* misses = nullptr;
    for (QAbstractSeries* s : chart->series()) {
        if (s->objectName() == QStringLiteral("misses")) misses = qobject_cast<QXYSeries*>(s);
        if (qobject_cast<QLineSeries*>(s) != nullptr) line = qobject_cast<QXYSeries*>(s);
    }
    ASSERT_TRUE(line != nullptr && misses != nullptr);
    ASSERT_EQ(line->count(), 4);
    QGraphicsItem* marks = nullptr;
    for (QGraphicsItem* item : chart->scene()->items())
        if (item->data(0).toString() == QStringLiteral("heldMarks")) marks = item;
    ASSERT_NE(marks, nullptr);
    const QVariantList boxes = marks->data(1).toList();
    const QString letters = marks->data(2).toString();
    ASSERT_EQ(boxes.size(), 3);
    ASSERT_EQ(letters.size(), 3);
    const std::pair<QPointF, QChar> expected[] = {
        {chart->mapToPosition(line->at(1), line), QLatin1Char('F')},
        {chart->mapToPosition(misses->at(0), misses), QLatin1Char('L')},
        {chart->mapToPosition(line->at(3), line), QLatin1Char('F')}};
    for (const auto& [point, letter] : expected) {
        SCOPED_TRACE(QString(letter).toStdString() + " at " + std::to_string(point.x()));
        int found = -1;
        for (int i = 0; i < 3; ++i)
            if (letters[i] == letter && std::abs(boxes[i].toRectF().center().x() - point.x()) < 1)
                found = i;
        ASSERT_NE(found, -1);
        const QRectF box = boxes[found].toRectF();
        EXPECT_LT(box.bottom(), point.y());
        EXPECT_GT(box.bottom(), point.y() - 12);
    }
    // The point's tooltip says it in words.
    auto* view = window->findChild<QChartView*>(QStringLiteral("historyChart"));
    const QPoint at = view->viewport()->mapTo(
        window, view->mapFromScene(chart->mapToPosition(line->at(1), line)));
    QTest::mouseMove(window->windowHandle(), at + QPoint(2, 3));
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }));
    QTextDocument text;
    text.setHtml(QToolTip::text());
    EXPECT_NE(text.toPlainText().indexOf(QStringLiteral("\nSite in the featured snippet\n")), -1)
        << text.toPlainText().toStdString();
}

// "Copy" in the table's pop-up menu: the rows selected, or all that are shown, with the titles,
// tab-separated as a spreadsheet pastes them.
TEST_F(HistoryWindowTest, CopyPutsTheTablesRowsWithItsTitlesOnTheClipboard) {
    Store({{"2026-05-01T10:00:00Z", "alpha", 3},
           {"2026-05-02T10:00:00Z", "alpha", 1},
           {"2026-05-03T10:00:00Z", "alpha", 0}});
    QWidget* window = Open({"alpha"});
    ASSERT_NE(window, nullptr);
    QTableView* table = TableOf(window);
    const std::string titles = "Date\tKeyword\tPosition\tChange\tBest\tLink\tFeatures\r\n";
    auto row = [](const char* iso, const char* position, const char* change, const char* best,
                  const char* link) {
        return LocalShortDateTime(iso) + "\talpha\t" + position + "\t" + change + "\t" + best +
               "\t" + link + "\t\r\n";
    };
    const std::string newest = row("2026-05-03T10:00:00Z", "n/a", "lost", "1", "");
    const std::string middle =
        row("2026-05-02T10:00:00Z", "1", "\xE2\x86\x91 2", "1", "http://tracked.example/1");
    const std::string oldest =
        row("2026-05-01T10:00:00Z", "3", "new", "3", "http://tracked.example/3");
    auto copy = [&] {
        EXPECT_EQ(
            ChooseFromContextMenu(table->viewport(), table->viewport()->rect().center(), {"Copy"}),
            (std::vector<MenuEntry>{{"Copy", {}}}));
        return QGuiApplication::clipboard()->text().toStdString();
    };
    EXPECT_EQ(copy(), titles + newest + middle + oldest);
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(copy(), titles + newest + oldest);
    // Ctrl+C copies the same.
    QGuiApplication::clipboard()->clear();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), titles + newest + oldest);
}

// "Export positions...": a row per check of the shown keywords, through the save dialog, written
// through a new file.
TEST_F(HistoryWindowTest, ExportPositionsWritesARowPerCheckByteForByte) {
    Store({{"2026-05-01T10:00:00Z", "alpha", 3},
           {"2026-05-02T10:00:00Z", "alpha", -1},
           {"2026-05-03T10:00:00Z", "alpha", 5, text::SearchSettings{"de", "", "mobile", ""}},
           {"2026-05-04T10:00:00Z", "alpha", 1},
           {"2026-05-04T11:00:00Z", "say \"b\"", 0}});
    WriteBytes(StatePath("Placewatch.ini"), "[Main]\r\n");
    QWidget* window = Open({"alpha", "say \"b\""});
    ASSERT_NE(window, nullptr);
    auto* button = window->findChild<QPushButton*>(QStringLiteral("historyExportPositions"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), "Export positions...");
    const std::string path = StatePath("positions.csv");
    WriteBytes(path, std::string(5000, 'x'));
    dialogs_.CancelSave();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(ReadBytes(path), std::string(5000, 'x'));
    dialogs_.AnswerSave(path);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(ReadBytes(path),
              "\"Date\",\"Site\",\"Settings\",\"Keyword\",\"Position\",\"Change\",\"Link\","
              "\"Features\"\r\n"
              "\"2026-05-01 10:00:00\",\"tracked.example\",\"\",\"alpha\",\"3\",\"new\","
              "\"http://tracked.example/3\",\"\"\r\n"
              "\"2026-05-02 10:00:00\",\"tracked.example\",\"\",\"alpha\","
              "\"failed: the search service refused the search\",\"\",\"\",\"\"\r\n"
              "\"2026-05-03 10:00:00\",\"tracked.example\",\"country de; mobile\",\"alpha\",\"5\","
              "\"new\",\"http://tracked.example/5\",\"\"\r\n"
              "\"2026-05-04 10:00:00\",\"tracked.example\",\"\",\"alpha\",\"1\",\"+2\","
              "\"http://tracked.example/1\",\"\"\r\n"
              "\"2026-05-04 11:00:00\",\"tracked.example\",\"\",\"say \"\"b\"\"\",\"n/a\",\"\","
              "\"\",\"\"\r\n");
    EXPECT_EQ(dialogs_.SaveOptions().back().Title, "Export");
    // One of the program's own files is refused, as by the other export.
    const std::string ini = ReadBytes(StatePath("Placewatch.ini"));
    dialogs_.ClearShown();
    dialogs_.AnswerSave(StatePath("Placewatch.ini"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(dialogs_.Errors().size(), 1u);
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.ini")), ini);
}

// ---- The chart's library, loaded when a History window first shows a chart -----------------

// As the engine helper is found.
TEST(ChartModule, FoundBesideTheProgramFirstThenInItsPrivateFolder) {
    ExpectFoundBesideTheProgramFirst("placewatch-chart.so", history::FindChartModule);
}

// Without its chart the window still shows its checks, compares and exports, and says where the
// chart would be why it is not.
TEST_F(HistoryWindowTest, AChartLibraryThatCannotBeLoadedLeavesTheRestOfTheWindowWorking) {
    Store({{"2026-05-01T10:00:00Z", "alpha", 3, {}, {{1, "http://rival.example/"}}},
           {"2026-05-02T10:00:00Z", "alpha", -1}});
    struct Case {
        const char* what;
        std::string path;
        std::string reason;  // in the line shown
    };
    const std::string missing = StatePath("nowhere/placewatch-chart.so");
    const Case cases[] = {
        {"missing", missing, missing},
        {"without the entry", PLACEWATCH_NOT_CHART_FILE,
         std::string(PLACEWATCH_NOT_CHART_FILE) +
             " is not a chart library of Placewatch: it has no placewatch_chart_table"},
    };
    TForm1& form = StartWithKeywords({"alpha"});
    auto open = [&] {
        form.ListView2->ClearSelection();
        ChooseFromContextMenu(*form.ListView2, -1, {"History..."});
        return OpenHistoryWindow();
    };
    auto lineOf = [](QWidget* window) {
        auto* line = window->findChild<QLabel*>(QStringLiteral("historyChartMissing"));
        return line != nullptr && line->isVisible() ? line->text().toStdString() : "";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        history::SetChartForTesting(nullptr, c.path);
        QWidget* window = open();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->findChild<QChartView*>(), nullptr);
        const std::string shown = lineOf(window);
        EXPECT_EQ(shown.rfind("The chart cannot be shown: ", 0), 0u) << shown;
        EXPECT_NE(shown.find(c.reason), std::string::npos) << shown;
        EXPECT_EQ(TableText(window).size(), 2u);

        dialogs_.AnswerInput("rival.example");
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("historyCompare")),
                          Qt::LeftButton);
        EXPECT_TRUE(dialogs_.Errors().empty());
        const std::string path = StatePath("positions.csv");
        dialogs_.AnswerSave(path);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("historyExportPositions")),
                          Qt::LeftButton);
        EXPECT_NE(ReadBytes(path).find("\"failed: the search service refused the search\""),
                  std::string::npos);

        // Tried once a run; every window says why.
        window->close();
        QWidget* again = open();
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, window);
        EXPECT_EQ(lineOf(again), shown);
        again->close();
    }
}

// The library as the build makes it, loaded by its path: its chart is the one linked in.
TEST_F(HistoryWindowTest, TheBuiltChartLibraryShowsTheChart) {
    Store({{"2026-05-01T10:00:00Z", "alpha", 3}, {"2026-05-02T10:00:00Z", "alpha", 0}});
    history::SetChartForTesting(nullptr, PLACEWATCH_CHART_MODULE_FILE);
    QWidget* window = Open({"alpha"});
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("historyChartMissing")), nullptr);
    ASSERT_NE(window->findChild<QChartView*>(QStringLiteral("historyChart")), nullptr);
    std::map<std::string, qsizetype> points;
    for (QAbstractSeries* s : ChartOf(window)->series())
        points[s->objectName().toStdString() + " " + s->name().toStdString()] +=
            qobject_cast<QXYSeries*>(s)->count();
    EXPECT_EQ(points, (std::map<std::string, qsizetype>{{" alpha", 1}, {"misses alpha", 1}}));
}
