// What the history window shows, worked out without Qt: each check's movement, the table's rows,
// the chart's series and axes, and another site's positions on the stored pages.
#include <gtest/gtest.h>

#include "base/CodePage.h"
#include "history/HistoryView.h"

using namespace history;

namespace {

// A position above 0 also sets matchLink, with the position as the link's path, so a test can tell
// from a row's or a point's link which check it came from. Position 0 stands for a finished check
// that did not find the site and leaves matchLink empty.
CheckRecord Check(std::string time, std::string keyword, int position, std::int64_t id = 0,
                  std::vector<ResultLink> links = {}) {
    CheckRecord r;
    r.time = std::move(time);
    r.site = "site.example";
    r.keyword = std::move(keyword);
    r.position = position;
    r.id = id;
    r.links = std::move(links);
    if (position > 0) r.matchLink = "http://site.example/" + std::to_string(position);
    return r;
}

// The position is 0 here, the same as for a miss, so the failed flag alone tells the two apart.
// Code under test that looks at the position first would take a failure for a lost place.
CheckRecord Failed(std::string time, std::string keyword, std::int64_t id = 0) {
    CheckRecord r = Check(std::move(time), std::move(keyword), 0, id);
    r.failed = true;
    r.failure = "refused";
    return r;
}

// Day and hour are padded to two digits, so comparing the texts orders them as the times do. The
// month is fixed, which limits d to 1 to 31.
std::string Day(int d, int hour = 0) {
    char text[32];
    std::snprintf(text, sizeof text, "2026-01-%02dT%02d:00:00Z", d, hour);
    return text;
}

}  // namespace

TEST(HistoryMovement, AgainstThePreviousFinishedCheckOfTheSameSeries) {
    // Each case: a keyword's checks in time order, and what each one's change reads.
    struct Case {
        const char* name;
        std::vector<int> positions;  // -1: a failed check
        std::vector<std::string> moves;
    };
    // Position 1 is the best, so a smaller number is a rise: 9 then 4 reads "+5", 4 then 6 reads
    // "-2". In the failure case 4 is measured against 7 across the failed check (+3), and the
    // final 0 against 4 across two failures (lost). A second miss in a row reads as empty, because
    // there was no place left to lose.
    const std::vector<Case> cases = {
        {"up, down and the same", {9, 4, 6, 6}, {"new", "+5", "-2", "0"}},
        {"lost and found again", {3, 0, 0, 2}, {"new", "lost", "", "new"}},
        {"a first check that finds nothing", {0, 5}, {"", "new"}},
        {"a failure is no position and is skipped",
         {7, -1, 4, -1, -1, 0},
         {"new", "", "+3", "", "", "lost"}},
        {"only failures", {-1, -1}, {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CheckRecord> checks;
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            const int day = static_cast<int>(i) + 1;
            checks.push_back(c.positions[i] < 0 ? Failed(Day(day), "k")
                                                : Check(Day(day), "k", c.positions[i]));
        }
        // Given newest first: the time decides, not the order given.
        std::reverse(checks.begin(), checks.end());
        const std::vector<Movement> moves = Movements(checks);
        std::vector<std::string> texts;
        // Movements answers in the order of its input, which was reversed above, so walking the
        // result backwards brings it into the time order of c.moves.
        for (auto it = moves.rbegin(); it != moves.rend(); ++it) texts.push_back(MovementText(*it));
        EXPECT_EQ(texts, c.moves);
    }
}

TEST(HistoryMovement, EachSettingAndKeywordIsASeriesOfItsOwn) {
    CheckRecord mobile = Check(Day(2), "k", 3);
    mobile.settings.device = "mobile";
    CheckRecord german = Check(Day(3), "k", 8);
    german.settings.country = "de";
    CheckRecord otherSite = Check(Day(4), "k", 1);
    otherSite.site = "other.example";
    CheckRecord otherPage = Check(Day(4), "k", 2);
    otherPage.codePage = 1251;
    CheckRecord french = Check(Day(4), "k", 4);
    french.settings.language = "fr";
    CheckRecord berlin = Check(Day(4), "k", 9);
    berlin.settings.location = "Berlin,Berlin,Germany";
    const std::vector<CheckRecord> checks = {
        Check(Day(1), "k", 5),
        mobile,
        german,
        otherSite,
        otherPage,
        french,
        berlin,
        Check(Day(5), "k", 6),
        Check(Day(5), "other keyword", 6),
    };
    std::vector<std::string> texts;
    for (const Movement& m : Movements(checks)) texts.push_back(MovementText(m));
    EXPECT_EQ(texts, (std::vector<std::string>{"new", "new", "new", "new", "new", "new", "new",
                                               "-1", "new"}));
    EXPECT_EQ(MovementOf(Check(Day(1), "k", 2), 12), (Movement{Movement::Up, 10}));
    EXPECT_EQ(MovementOf(Check(Day(1), "k", 2), std::nullopt), (Movement{Movement::New, 0}));
}

TEST(HistoryView, SeriesAreNamedByTheSettingsThatDifferFromTheDefaults) {
    using Parts = std::vector<std::string>;
    EXPECT_EQ(SettingsParts({}), Parts{});
    // "en" and "desktop" are defaults and leave no part. The first value is shown in capitals and
    // the second as it stands, which keeps "FR" and "fr" apart when both are set to the same
    // letters.
    EXPECT_EQ(SettingsParts({"de", "en", "desktop", ""}), Parts{"DE"});
    EXPECT_EQ(SettingsParts({"", "de", "mobile", ""}), (Parts{"de", "mobile"}));
    EXPECT_EQ(SettingsParts({"fr", "fr", "mobile", "Lyon,France"}),
              (Parts{"FR", "fr", "mobile", "Lyon,France"}));
}

TEST(HistoryView, TableIsNewestFirstWithTheBestSoFarPerSeries) {
    CheckRecord mobile = Check(Day(6), "a", 2, 8);
    mobile.settings.device = "mobile";
    std::vector<CheckRecord> checks = {
        Check(Day(1), "a", 9, 1), Check(Day(2), "b", 0, 2),
        Check(Day(3), "a", 0, 3), Check(Day(4), "a", 4, 4),
        Check(Day(4), "a", 6, 5), Check(Day(5), "b", 5, 6),
        Failed(Day(6), "a", 7),   mobile,
    };
    // Stored order is not the shown order: a keyword's checks come in one after the other.
    std::swap(checks[1], checks[4]);
    const std::vector<TableRow> rows = TableRows(checks);
    ASSERT_EQ(rows.size(), 8u);
    struct Want {
        const char* keyword;
        int position, best;
        const char* move;
        bool failed;
    };
    // The best is taken over the series up to that row, not over the whole history: keyword "a"
    // has 9 on day 1, still 9 at the miss on day 3, then 4. A failed row keeps the best so far, a
    // series with nothing found yet has 0, and the mobile check starts a best of its own.
    const Want want[] = {{"a", 2, 2, "new", false}, {"a", 0, 4, "", true},
                         {"b", 5, 5, "new", false}, {"a", 6, 4, "-2", false},
                         {"a", 4, 4, "new", false}, {"a", 0, 9, "lost", false},
                         {"b", 0, 0, "", false},    {"a", 9, 9, "new", false}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].keyword, want[i].keyword);
        EXPECT_EQ(rows[i].position, want[i].position);
        EXPECT_EQ(rows[i].best, want[i].best);
        EXPECT_EQ(MovementText(rows[i].movement), want[i].move);
        EXPECT_EQ(rows[i].failed, want[i].failed);
    }
    EXPECT_EQ(rows[0].settings.device, "mobile");
    EXPECT_EQ(rows[1].failure, "refused");
    EXPECT_EQ(rows[2].link, "http://site.example/5");
    EXPECT_EQ(rows[2].time, ParseUtcIso(Day(5)));
}

// Two cities' checks of one keyword are two series: neither's best, movement or line takes the
// other's positions.
TEST(HistoryView, EachLocationIsASeriesOfItsOwnInTheTableAndTheChart) {
    auto in = [](CheckRecord check, const char* location) {
        check.settings.location = location;
        return check;
    };
    const std::vector<CheckRecord> checks = {
        in(Check(Day(1), "k", 8, 1), "Berlin,Berlin,Germany"),
        in(Check(Day(2), "k", 2, 2), "Hamburg,Hamburg,Germany"),
        in(Check(Day(3), "k", 6, 3), "Berlin,Berlin,Germany"),
        Check(Day(4), "k", 9, 4),
    };
    const std::vector<TableRow> rows = TableRows(checks);
    ASSERT_EQ(rows.size(), 4u);
    struct Want {
        int best;
        const char* move;
    };
    const Want want[] = {{9, "new"}, {6, "+2"}, {2, "new"}, {8, "new"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].best, want[i].best);
        EXPECT_EQ(MovementText(rows[i].movement), want[i].move);
    }
    const ChartData chart = BuildChart({checks});
    ASSERT_EQ(chart.series.size(), 3u);
    std::vector<std::pair<std::string, std::size_t>> lines;
    for (const ChartSeries& series : chart.series)
        lines.emplace_back(series.settings.location, series.segments.at(0).size());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::size_t>>{
                         {"", 1}, {"Berlin,Berlin,Germany", 2}, {"Hamburg,Hamburg,Germany", 1}}));
}

TEST(HistoryView, AxisSpansTheDataAndMissesAndFailuresBreakOrKeepTheLine) {
    const std::vector<std::pair<int, int>> axis = {{0, 10},  {1, 2},     {9, 10},   {10, 11},
                                                   {17, 19}, {100, 110}, {250, 275}};
    for (auto [worst, max] : axis) EXPECT_EQ(AxisMaximum(worst), max) << worst;

    std::vector<std::vector<CheckRecord>> byKeyword(2);
    const int positions[] = {3, 17, 8, 5};
    for (int i = 0; i < 4; ++i) byKeyword[0].push_back(Check(Day(i + 1), "a", positions[i]));
    // -1: a failure, which neither breaks the line nor counts as a miss.
    const int gapped[] = {4, 0, 0, 6, -1, 7, 0};
    for (int i = 0; i < 7; ++i)
        byKeyword[1].push_back(gapped[i] < 0 ? Failed(Day(10 + i), "b")
                                             : Check(Day(10 + i), "b", gapped[i]));
    CheckRecord mobile = Check(Day(20), "b", 30);
    mobile.settings.device = "mobile";
    byKeyword[1].push_back(mobile);
    const ChartData chart = BuildChart(byKeyword);
    EXPECT_EQ(chart.axisMin, 1);
    EXPECT_EQ(chart.axisMax, 33);
    EXPECT_EQ(chart.firstTime, ParseUtcIso(Day(1)));
    EXPECT_EQ(chart.lastTime, ParseUtcIso(Day(20)));
    ASSERT_EQ(chart.series.size(), 3u);
    EXPECT_EQ(chart.series[0].segments.size(), 1u);
    EXPECT_EQ(chart.series[0].segments[0].size(), 4u);
    EXPECT_TRUE(chart.series[0].misses.empty());
    const ChartSeries& b = chart.series[1];
    EXPECT_EQ(b.keyword, "b");
    EXPECT_EQ(b.settings, text::SearchSettings{});
    ASSERT_EQ(b.segments.size(), 2u);
    EXPECT_EQ(b.segments[0].size(), 1u);
    ASSERT_EQ(b.segments[1].size(), 2u);
    EXPECT_EQ(b.segments[1][1].position, 7);
    EXPECT_EQ(MovementText(b.segments[1][1].movement), "-1");
    EXPECT_EQ(b.segments[1][1].link, "http://site.example/7");
    EXPECT_EQ(b.misses.size(), 3u);
    ASSERT_EQ(b.failures.size(), 1u);
    EXPECT_TRUE(b.failures[0].failed);
    EXPECT_EQ(b.failures[0].failure, "refused");
    EXPECT_EQ(chart.series[2].settings.device, "mobile");
    EXPECT_EQ(MovementText(chart.series[2].segments[0][0].movement), "new");
}

TEST(HistoryView, AChartWithoutChecksSpansToday) {
    // Not 1970: a site checked never yet still shows the dates of now.
    const std::int64_t now = ParseUtcIso("2026-12-22T07:00:00Z");
    // The clock is shared by the whole test program, so it has to be reset at the end of this
    // test, or later tests would run at this fixed time.
    SetClockForTesting([now] { return now; });
    // Both kinds of nothing are covered: no keywords at all, and two keywords that have no checks.
    for (const auto& byKeyword :
         {std::vector<std::vector<CheckRecord>>{}, std::vector<std::vector<CheckRecord>>(2)}) {
        const ChartData chart = BuildChart(byKeyword);
        EXPECT_EQ(chart.firstTime, now);
        EXPECT_EQ(chart.lastTime, now);
        EXPECT_EQ(chart.axisMax, 10);
    }
    SetClockForTesting(nullptr);
}

TEST(HistoryView, AxesStepRoundlyAndTimeLabelsNeverRepeat) {
    // The steps are 1, 2 or 5 times a power of ten. From 1 to 33 a step of 5 gives between six and
    // seven intervals, where a step of 2 would give sixteen.
    const std::vector<std::tuple<int, int, int>> steps = {
        {1, 2, 1},   {1, 10, 2},   {1, 11, 2},   {1, 19, 5},     {1, 33, 5},
        {1, 55, 10}, {1, 110, 20}, {1, 275, 50}, {1, 1100, 200},
    };
    for (auto [min, max, step] : steps) EXPECT_EQ(PositionStep(min, max), step) << max;

    const std::int64_t t = ParseUtcIso("2026-03-01T09:00:00Z");
    struct Case {
        const char* name;
        std::int64_t first, last;
        TimeAxis::Unit unit;
        int labels;
    };
    // Six labels leave five gaps. Thirty days give gaps of 6 days, so dates are enough; four days
    // give 19.2 hours, less than a day, so the labels need the time as well. One second cannot
    // hold four different labels, so that axis has to grow to at least 3 seconds, and a single
    // moment has to grow too.
    const std::vector<Case> cases = {
        {"a month", t, t + 30 * 86400, TimeAxis::Days, 6},
        {"four checks of one day", t, t + 9 * 3600, TimeAxis::Minutes, 6},
        {"four days: a day apart would repeat a date where the clock goes back", t, t + 4 * 86400,
         TimeAxis::Minutes, 6},
        {"a minute", t, t + 60, TimeAxis::Seconds, 6},
        {"a second", t, t + 1, TimeAxis::Seconds, 4},
        {"one moment", t, t, TimeAxis::Minutes, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimeAxis axis = ChooseTimeAxis(c.first, c.last);
        EXPECT_EQ(axis.unit, c.unit);
        EXPECT_EQ(axis.labels, c.labels);
        EXPECT_LE(axis.first, c.first);
        EXPECT_GE(axis.last, c.last);
        EXPECT_LT(axis.first, axis.last);
        // The labels are at least their unit apart, so no two read the same.
        const std::int64_t unit = c.unit == TimeAxis::Days      ? 86400
                                  : c.unit == TimeAxis::Minutes ? 60
                                                                : 1;
        EXPECT_GE((axis.last - axis.first) / (axis.labels - 1), unit);
    }
}

TEST(HistoryCompare, AnotherSitesPositionsComeFromTheStoredPages) {
    base::SetActiveCodePage(1252);
    auto page = [](std::vector<std::string> links) {
        std::vector<ResultLink> l;
        for (std::size_t i = 0; i < links.size(); ++i)
            l.push_back({static_cast<int>(i) + 1, links[i]});
        return l;
    };
    std::vector<CheckRecord> checks = {
        Check(Day(1), "k", 3, 1,
              page({"http://a.example/", "http://Rival.EXAMPLE/caf\xC9", "http://site.example/3",
                    "http://rival.example/again"})),
        // The scan stopped at our site before the rival's page: a miss, as far as is known.
        Check(Day(2), "k", 1, 2, page({"http://site.example/1"})),
        Failed(Day(3), "k", 3),
        Check(Day(4), "k", 0, 4, page({"http://b.example/", "http://www.rival.example/x"})),
    };
    const std::vector<CheckRecord> compared = ComparedChecks(checks, "rival.example/CAF\xE9");
    ASSERT_EQ(compared.size(), 3u);
    EXPECT_EQ(compared[0].position, 2);
    EXPECT_EQ(compared[0].matchLink, "http://Rival.EXAMPLE/caf\xC9");
    EXPECT_EQ(compared[1].position, 0);
    EXPECT_EQ(compared[2].position, 0);
    EXPECT_TRUE(compared[2].links.empty());

    const std::vector<CheckRecord> domain = ComparedChecks(checks, "RIVAL.example");
    EXPECT_EQ(domain[0].position, 2);
    EXPECT_EQ(domain[1].position, 0);
    EXPECT_EQ(domain[2].position, 2);
    EXPECT_EQ(domain[2].matchLink, "http://www.rival.example/x");
    // An empty text would be in every link.
    for (const CheckRecord& c : ComparedChecks(checks, "")) EXPECT_EQ(c.position, 0);

    const ChartData chart = BuildChart({checks}, {domain}, "rival.example");
    ASSERT_EQ(chart.series.size(), 2u);
    EXPECT_EQ(chart.series[0].compared, "");
    EXPECT_EQ(chart.series[1].compared, "rival.example");
    EXPECT_EQ(chart.series[1].segments.size(), 2u);
    EXPECT_EQ(chart.series[1].misses.size(), 1u);
    EXPECT_TRUE(chart.series[1].failures.empty());
}
