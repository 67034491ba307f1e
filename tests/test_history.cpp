// The position history in the running program: what the checks leave in it, the History window
// the lists' pop-up menus open, its export, and a history file that cannot be used.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableView>
#include <QTest>
#include <QValueAxis>
#include <functional>
#include <map>

#include "history/HistoryStore.h"
#include "base/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/ShownText.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"

using namespace testsupport;

namespace {

constexpr const char* kSite = "tracked.example";

// A page of `links` links whose link at 1-based position `at` is on the tracked site (0: none).
Response SitePage(int at, int links = 10, int first = 1) {
    std::vector<std::string> page = NumberedLinks(first, links);
    if (at > 0)
        page[static_cast<std::size_t>(at - 1)] =
            "http://tracked.example/p" + std::to_string(first + at - 1);
    return Page(ResultPage(page));
}

QWidget* OpenHistoryWindow() {
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("historyWindow") && w->isVisible()) found = w;
    return found;
}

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

std::string LocalShortDateTime(const std::string& iso) {
    return QLocale::system()
        .toString(QDateTime::fromSecsSinceEpoch(history::ParseUtcIso(iso)).toLocalTime(),
                  QLocale::ShortFormat)
        .toStdString();
}

const char* const kStateFiles[] = {"log.dat", "cb1.dat", "cb2.dat", "Placewatch.ini", "mode2.dat"};

}  // namespace

class History : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        history::SetClockForTesting([this] { return clock_++; });
    }
    void TearDown() override {
        history::SetClockForTesting(nullptr);
        WindowTest::TearDown();
    }

    std::vector<history::CheckRecord> Stored(const std::string& site, const std::string& keyword) {
        history::HistoryStore store(HistoryPath());
        std::vector<history::CheckRecord> checks;
        EXPECT_TRUE(store.Checks(site, keyword, 1252, checks, true)) << store.Error();
        return checks;
    }
    std::string HistoryPath() const { return StatePath("Placewatch.history"); }

    TForm1& StartWithKeywords(const std::vector<std::string>& keywords) {
        TForm1& form = Start();
        ClickTab(*form.PageControl1, 1);
        dialogs_.AnswerInput(kSite);
        Click(*form.Button10);
        for (const std::string& k : keywords) {
            dialogs_.AnswerInput(k);
            Click(*form.Button8);
        }
        form.Edit2->SetText("2");
        return form;
    }

    void CheckModeOne(TForm1& form, const std::string& keyword, int pages) {
        form.ComboBox2->SetText(kSite);
        form.ComboBox1->SetText(keyword);
        form.Edit1->SetText(std::to_string(pages));
        ClickTab(*form.PageControl1, 0);
        Click(*form.Button1);
    }
    static void RunModeTwo(TForm1& form) {
        ClickTab(*form.PageControl1, 1);
        Click(*form.Button7);
    }

    std::int64_t clock_ = history::ParseUtcIso("2026-06-01T08:00:00Z");
};

TEST_F(History, ModeOneKeepsAChecksEveryLinkOnlyWhenItRanToItsEnd) {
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
    EXPECT_EQ(dialogs_.Messages(),
              (std::vector<std::string>{"Process finished. Your position is 15.",
                                        "Process finished. Your URL is not found.",
                                        "Process finished. Your URL is not found.", "Error!",
                                        "Process finished. Your URL is not found."}));

    const auto checks = Stored(kSite, "widgets");
    ASSERT_EQ(checks.size(), 2u);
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
    EXPECT_TRUE(dialogs_.Errors().empty());
}

TEST_F(History, ModeOneKeepsACheckUnderWhatWasCheckedNotWhatIsTypedDuringIt) {
    TForm1& form = Start();
    // The boxes stay usable during a check; the user starts typing the next one.
    server_->Enqueue(Delayed(WithHook(SitePage(4),
                                      [&] {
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

TEST_F(History, ModeTwoKeepsEachKeywordCheckedThroughAndNoFailedOne) {
    TForm1& form = StartWithKeywords({"found", "absent", "failing", "never"});
    server_->Enqueue(SitePage(3));
    server_->Enqueue(SitePage(0, 6));
    for (int i = 0; i < 3; ++i) server_->Enqueue(Reset());
    RunModeTwo(form);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Error!"});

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
    EXPECT_TRUE(Stored(kSite, "failing").empty());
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
              (std::vector<std::string>{"Export", "History...", "Search settings..."}));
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
        {"2026-05-04T10:00:00Z", "alpha", "9", "7", "http://tracked.example/9"},
        {"2026-05-03T10:00:09Z", "beta", "4", "4", "http://tracked.example/4"},
        {"2026-05-03T10:00:00Z", "alpha", "7", "7", "http://tracked.example/7"},
        {"2026-05-02T10:00:00Z", "alpha", "n/a", "12", ""},
        {"2026-05-01T10:00:05Z", "beta", "n/a", "", ""},
        {"2026-05-01T10:00:00Z", "alpha", "12", "12", "http://tracked.example/12"},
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
            r.links = {{3, "http://tracked.example/3"}};
            ASSERT_TRUE(store.Add(r));
        }
    }
    WriteBytes(StatePath("mode2.dat"), std::string("1\r\n1\r\n") + kSite +
                                           "\r\n2\r\n3\r\nalpha\r\nbeta\r\nalpha\r\n"
                                           "3\r\n\r\n3\r\n3\r\n\r\n3\r\n\r\n\r\n\r\n");
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    ASSERT_EQ(form.ListView2->Count(), 3);

    const std::string csv = StatePath("history.csv");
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
        dialogs_.AnswerSave(csv);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("historyExport")),
                          Qt::LeftButton);
        EXPECT_EQ(ReadBytes(csv),
                  "\"2026-05-01T10:00:00Z\",\"alpha\",\"3\",\"http://tracked.example/3\",\"\"\r\n"
                  "\"2026-05-02T10:00:00Z\",\"alpha\",\"3\",\"http://tracked.example/3\",\"\"\r\n");
        window->close();
    }
}

TEST_F(History, ItsExportOverTheHistoryItselfIsRefusedAndLosesNothing) {
    TForm1& form = Start();
    server_->Enqueue(SitePage(2, 3));
    CheckModeOne(form, "k", 1);
    ChooseFromContextMenu(*form.ListView1, -1, {"History..."});
    QWidget* window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    dialogs_.ClearShown();
    dialogs_.AnswerSave(HistoryPath());
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("historyExport")),
                      Qt::LeftButton);
    EXPECT_EQ(dialogs_.Errors(),
              std::vector<std::string>{"Cannot create file " + HistoryPath() + "."});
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
    for (const auto& [column, whole] : {std::pair{1, &keyword}, std::pair{4, &link}}) {
        SCOPED_TRACE(column);
        const QString shown = model->index(0, column).data().toString();
        EXPECT_LE(static_cast<std::size_t>(shown.size()), platform::kMaxShownChars + 1);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_EQ(shown.chopped(1).toStdString(), whole->substr(0, platform::kMaxShownChars));
    }
    EXPECT_LE(static_cast<std::size_t>(ChartOf(window)->series().value(0)->name().size()),
              platform::kMaxShownChars + 1);

    const std::string csv = StatePath("long.csv");
    dialogs_.AnswerSave(csv);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("historyExport")),
                      Qt::LeftButton);
    EXPECT_EQ(ReadBytes(csv),
              "\"2026-05-01T10:00:00Z\",\"" + keyword + "\",\"1\",\"" + link + "\",\"*\"\r\n");
    window->close();
}

TEST_F(History, AKeywordIsShownInItsCodePageAndFoundOnlyUnderIt) {
    platform::SetActiveCodePage(1251);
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
    platform::SetActiveCodePage(1252);
    ChooseFromContextMenu(*form.ListView1, -1, {"History..."});
    window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(TableText(window).empty());
}

TEST_F(History, ALegendShowsAKeywordOnceAndAsTypedThoughItsLineBreaks) {
    TForm1& form = Start();
    const std::string keyword = "vector<int> & <b>list</b>";
    // Found, missed, found: two pieces of line and the misses, still one keyword.
    for (int at : {2, 0, 1}) {
        server_->Enqueue(SitePage(at, 3));
        CheckModeOne(form, keyword, 1);
    }
    ChooseFromContextMenu(*form.ListView1, -1, {"History..."});
    QWidget* window = OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::processEvents();
    QStringList texts;
    for (QGraphicsItem* item : ChartOf(window)->legend()->childItems()) {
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
    };
    const std::vector<Case> cases = {
        {{3, 17, 9, 11}, 19, 1, {4}, 0},
        {{4, 0, 6, 5, 0}, 7, 2, {1, 2}, 2},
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
        EXPECT_EQ(y->min(), 1) << c;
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
    EXPECT_EQ(
        ReadBytes(path),
        "\"2026-06-01T08:00:00Z\",\"say \"\"x\"\"\",\"1\",\"http://site1.example/page\",\"\"\r\n"
        "\"2026-06-01T08:00:00Z\",\"say \"\"x\"\"\",\"2\",\"http://tracked.example/p2\",\"*\"\r\n"
        "\"2026-06-01T08:00:00Z\",\"say \"\"x\"\"\",\"3\",\"http://site3.example/page\",\"\"\r\n"
        "\"2026-06-01T08:00:01Z\",\"say \"\"x\"\"\",\"1\",\"http://site1.example/page\",\"\"\r\n"
        "\"2026-06-01T08:00:01Z\",\"say \"\"x\"\"\",\"2\",\"http://site2.example/page\",\"\"\r\n");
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
    void RunChecks(TForm1& form) {
        server_->SetDefault(SitePage(3));
        CheckModeOne(form, "k", 1);
        RunModeTwo(form);
    }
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
    const auto stateFiles = StateFiles();
    ASSERT_FALSE(stateFiles.at("mode2.dat").empty());
    std::remove(HistoryPath().c_str());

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
             for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = '\x5A';
             WriteBytes(HistoryPath(), bytes);
         },
         "Cannot write the history file " + HistoryPath() + ": database disk image is malformed",
         After::MovedAside},
        {"newer schema",
         [&] {
             history::HistoryStore store(HistoryPath());
             ASSERT_TRUE(store.Open());
             store.Close();
             // Written by a later version: the same file with its schema version raised.
             std::string bytes = ReadBytes(HistoryPath());
             bytes[63] = 9;  // user_version, the big-endian word at offset 60
             WriteBytes(HistoryPath(), bytes);
         },
         "Cannot open the history file " + HistoryPath() +
             ": it was written by a newer version of Placewatch (schema 9)",
         After::Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : FolderEntries(folder_))
            if (name.rfind("Placewatch.history", 0) == 0) std::remove(StatePath(name).c_str());
        c.plant();
        const std::string planted = ReadBytes(HistoryPath());
        dialogs_.ClearShown();

        TForm1& form = StartAgain();
        RunChecks(form);
        RunChecks(form);
        EXPECT_EQ(dialogs_.Messages(),
                  (std::vector<std::string>{
                      "Process finished. Your position is 3.", "Process finished.",
                      "Process finished. Your position is 3.", "Process finished."}));
        ASSERT_EQ(dialogs_.Errors().size(), 1u);  // once per run
        EXPECT_EQ(dialogs_.Errors()[0], platform::WithFullStop(c.error));
        EXPECT_EQ(form.ListView2->SubItem(1, 0), "3");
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
        ASSERT_TRUE(readOnly.Active());
        RunChecks(form);
        RunChecks(form);
    }
    EXPECT_EQ(dialogs_.Messages().size(), 4u);
    EXPECT_EQ(dialogs_.Errors(),
              std::vector<std::string>{"Cannot open the history file " + HistoryPath() +
                                       ": unable to open database file."});
    EXPECT_FALSE(Exists(HistoryPath()));

    // The folder writable again: the next check is kept, and the error is not said again.
    RunChecks(form);
    EXPECT_EQ(Stored(kSite, "k").size(), 1u);

    // A disk that fills up loses the check being written and nothing already kept.
    auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = ReadBytes(HistoryPath() + "-wal").size() + 512;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::vector<std::string> longLinks;
    for (int i = 0; i < 9; ++i)
        longLinks.push_back("http://" + std::string(900, 'x') + ".example/");
    longLinks.push_back("http://tracked.example/");
    server_->SetDefault(Page(ResultPage(longLinks)));
    CheckModeOne(form, "k", 1);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(dialogs_.Messages().back(), "Process finished. Your position is 10.");
    EXPECT_EQ(dialogs_.Errors().size(), 1u);
    const auto kept = Stored(kSite, "k");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].position, 3);
    CheckModeOne(form, "k", 1);
    EXPECT_EQ(Stored(kSite, "k").size(), 2u);
}
