// The position history without a window: the store's records, its file and its faults, what the
// window shows worked out from the records, and the export of the stored result pages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "history/HistoryExport.h"
#include "history/HistoryStore.h"
#include "history/HistoryView.h"
#include "support/ScratchFolder.h"
#include "support/WindowFixture.h"

using namespace history;
using namespace testsupport;

namespace {

CheckRecord Check(std::string time, std::string keyword, int position,
                  std::vector<ResultLink> links = {}, std::string site = "site.example") {
    CheckRecord r;
    r.time = std::move(time);
    r.site = std::move(site);
    r.keyword = std::move(keyword);
    r.pages = 10;
    r.position = position;
    r.links = std::move(links);
    for (const ResultLink& l : r.links)
        if (l.rank == position) {
            r.matchLink = l.link;
            break;
        }
    return r;
}

std::vector<ResultLink> Links(int n, const std::string& prefix = "http://r") {
    std::vector<ResultLink> links;
    for (int i = 1; i <= n; ++i) links.push_back({i, prefix + std::to_string(i) + ".example/"});
    return links;
}

// Runs a statement on the file with SQLite's own API, apart from the store.
std::string Query(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            if (!result.empty()) result += "|";
            const unsigned char* text = sqlite3_column_text(s, 0);
            result += text != nullptr ? reinterpret_cast<const char*>(text) : "";
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return result;
}

class HistoryFile : public ::testing::Test {
protected:
    ScratchFolder scratch_;
    std::string path_ = scratch_.Path("Placewatch.history");
};

}  // namespace

TEST_F(HistoryFile, ChecksComeBackWholeOldestFirstAndOnlyForTheirKey) {
    HistoryStore store(path_);
    // Bytes of two code pages, empty texts, quotes, and ranks repeated after a long page.
    std::vector<ResultLink> longPage = Links(12);
    longPage.push_back({11, "http://site.example/x\"y"});
    const std::vector<CheckRecord> added = {
        Check("2026-03-02T10:00:00Z", "caf\xE9", 11, longPage),
        Check("2026-03-01T09:00:00Z", "caf\xE9", 0, Links(4)),
        Check("2026-03-02T10:00:00Z", "caf\xE9", 0, {}),
        Check("2026-03-03T08:00:00Z", "", 1, {{1, ""}}),
    };
    for (const CheckRecord& r : added) ASSERT_TRUE(store.Add(r)) << store.Error();
    CheckRecord otherSite = Check("2026-03-04T00:00:00Z", "caf\xE9", 0, {}, "other.example");
    CheckRecord otherPage = Check("2026-03-04T00:00:00Z", "caf\xE9", 0, {});
    otherPage.codePage = 1251;  // the same bytes typed under another code page are another text
    ASSERT_TRUE(store.Add(otherSite));
    ASSERT_TRUE(store.Add(otherPage));

    std::vector<CheckRecord> read;
    ASSERT_TRUE(store.Checks("site.example", "caf\xE9", 1252, read, true));
    ASSERT_EQ(read.size(), 3u);
    // Oldest first; two of one second in the order they were stored.
    const std::vector<const CheckRecord*> expected = {&added[1], &added[0], &added[2]};
    for (std::size_t i = 0; i < read.size(); ++i) {
        CheckRecord want = *expected[i];
        want.id = read[i].id;
        EXPECT_EQ(read[i], want) << i;
    }
    EXPECT_LT(read[1].id, read[2].id);
    EXPECT_EQ(read[1].matchLink, "http://r11.example/");

    read.clear();
    ASSERT_TRUE(store.Checks("site.example", "", 1252, read, true));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].links, (std::vector<ResultLink>{{1, ""}}));
    // Without links asked for, none are read.
    read.clear();
    ASSERT_TRUE(store.Checks("site.example", "caf\xE9", 1252, read));
    EXPECT_TRUE(read[1].links.empty());
}

TEST_F(HistoryFile, SchemaVersionJournalAndIndex) {
    {
        HistoryStore store(path_);
        ASSERT_TRUE(store.Add(Check("2026-01-01T00:00:00Z", "k", 1, Links(1))));
        EXPECT_EQ(Query(path_, "PRAGMA journal_mode"), "wal");
    }
    EXPECT_EQ(Query(path_, "PRAGMA user_version"), "1");
    EXPECT_EQ(Query(path_, "SELECT name FROM pragma_index_info('checks_by_site_keyword_time')"),
              "site|keyword|time");
    // Opening a history of our own version again changes nothing and keeps what it holds.
    HistoryStore again(path_);
    std::vector<CheckRecord> read;
    ASSERT_TRUE(again.Checks("site.example", "k", 1252, read));
    EXPECT_EQ(read.size(), 1u);
}

TEST_F(HistoryFile, FilesItCannotUseAreLeftAsTheyAre) {
    std::string newer;
    {
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE future(x); PRAGMA user_version=7", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
        newer = ReadBytes(path_);
    }
    std::string corrupt;
    {
        const std::string p = scratch_.Path("corrupt");
        HistoryStore store(p);
        for (int i = 0; i < 40; ++i) store.Add(Check("2026-01-01T00:00:00Z", "k", 0, Links(10)));
        store.Close();
        corrupt = ReadBytes(p);
        // Every page after the first: the header still reads, the tables do not.
        for (std::size_t i = 4096; i < corrupt.size(); ++i) corrupt[i] = '\x5A';
    }
    struct Case {
        const char* name;
        std::string bytes;
        bool refused, unreadable;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"newer schema", newer, true, false, "written by a newer version of Placewatch (schema 7)"},
        {"not a database", std::string("notes\r\n", 7) + std::string(600, 'x'), false, true,
         "file is not a database"},
        {"corrupt", corrupt, false, true, "malformed"},
        {"somebody else's database", "", false, true, "it holds no Placewatch history"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes;
        if (bytes.empty()) {
            std::remove(path_.c_str());
            sqlite3* db = nullptr;
            sqlite3_open(path_.c_str(), &db);
            sqlite3_exec(db, "CREATE TABLE notes(x)", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            bytes = ReadBytes(path_);
        } else {
            WriteBytes(path_, bytes);
        }
        HistoryStore store(path_);
        std::vector<CheckRecord> read;
        const bool opened = store.Open() && store.Checks("site.example", "k", 1252, read);
        EXPECT_FALSE(opened && store.Add(Check("2026-01-01T00:00:00Z", "k", 1, Links(3))));
        EXPECT_FALSE(store.Open());  // refused for good, not tried again
        EXPECT_EQ(store.Refused(), c.refused);
        EXPECT_EQ(store.Unreadable(), c.unreadable);
        EXPECT_NE(store.Error().find(path_), std::string::npos) << store.Error();
        EXPECT_NE(store.Error().find(c.reason), std::string::npos) << store.Error();
        store.Close();
        EXPECT_EQ(ReadBytes(path_), bytes);
    }
}

TEST_F(HistoryFile, AReadOnlyFolderFailsWithTheReasonAndIsTriedAgainLater) {
    HistoryStore store(path_);
    {
        ReadOnlyFolder readOnly(scratch_.Dir());
        ASSERT_TRUE(readOnly.Active());
        EXPECT_FALSE(store.Add(Check("2026-01-01T00:00:00Z", "k", 1, Links(1))));
    }
    EXPECT_EQ(store.Error(),
              "Cannot open the history file " + path_ + ": unable to open database file");
    EXPECT_FALSE(store.Unreadable());
    EXPECT_TRUE(scratch_.Entries().empty());
    EXPECT_TRUE(store.Add(Check("2026-01-01T00:00:00Z", "k", 1, Links(1))));
}

TEST_F(HistoryFile, AFullDiskLosesOnlyTheCheckBeingWritten) {
    HistoryStore store(path_);
    ASSERT_TRUE(store.Add(Check("2026-01-01T00:00:00Z", "k", 2, Links(10))));
    const std::size_t journal = ReadBytes(path_ + "-wal").size();
    ASSERT_GT(journal, 0u);

    // Writes past the limit fail (with EFBIG rather than the signal) as on a full disk.
    auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = journal + 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::vector<ResultLink> big;
    for (int i = 1; i <= 100; ++i) big.push_back({i, std::string(200, 'a') + std::to_string(i)});
    const bool added = store.Add(Check("2026-01-02T00:00:00Z", "k", 0, big));
    const std::string error = store.Error();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(added);
    EXPECT_NE(error.find("Cannot write the history file " + path_), std::string::npos) << error;
    EXPECT_FALSE(store.Unreadable());
    std::vector<CheckRecord> read;
    ASSERT_TRUE(store.Checks("site.example", "k", 1252, read, true));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].links.size(), 10u);
    EXPECT_TRUE(store.Add(Check("2026-01-03T00:00:00Z", "k", 0, big)));
}

TEST_F(HistoryFile, ACheckIsStoredWholeOrNotAtAll) {
    HistoryStore store(path_);
    ASSERT_TRUE(store.Add(Check("2026-01-01T00:00:00Z", "k", 1, Links(3))));
    // A link the database refuses half-way through the check's links.
    Query(path_,
          "CREATE TRIGGER refuse BEFORE INSERT ON links WHEN CAST(NEW.link AS TEXT) = 'refused' "
          "BEGIN SELECT RAISE(ABORT, 'refused link'); END");
    std::vector<ResultLink> links = Links(8);
    links[5].link = "refused";
    EXPECT_FALSE(store.Add(Check("2026-01-02T00:00:00Z", "k", 2, links)));
    EXPECT_NE(store.Error().find("refused link"), std::string::npos) << store.Error();
    std::vector<CheckRecord> read;
    ASSERT_TRUE(store.Checks("site.example", "k", 1252, read, true));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM links"), "3");
    // The store goes on with the next check.
    EXPECT_TRUE(store.Add(Check("2026-01-03T00:00:00Z", "k", 3, Links(3))));
}

TEST(HistoryTime, IsoTextsRoundTripAndOthersAreRefused) {
    EXPECT_EQ(FormatUtcIso(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(FormatUtcIso(1798000000), "2026-12-23T04:26:40Z");
    EXPECT_EQ(ParseUtcIso("2026-12-23T04:26:40Z"), 1798000000);
    for (const char* bad :
         {"", "2026-12-23 07:06:40Z", "2026-12-23T07:06:40", "2026-12-23T07:06:40Zx"})
        EXPECT_EQ(ParseUtcIso(bad), -1) << bad;
    SetClockForTesting([] { return std::int64_t(86400); });
    EXPECT_EQ(UtcNowIso(), "1970-01-02T00:00:00Z");
    SetClockForTesting(nullptr);
    EXPECT_EQ(ParseUtcIso(UtcNowIso()) > 1700000000, true);
}

TEST(HistoryView, TableIsNewestFirstWithTheBestSoFarPerKeyword) {
    std::vector<CheckRecord> checks = {
        Check("2026-01-01T00:00:00Z", "a", 9, Links(10)),
        Check("2026-01-02T00:00:00Z", "b", 0, Links(3)),
        Check("2026-01-03T00:00:00Z", "a", 0, Links(3)),
        Check("2026-01-04T00:00:00Z", "a", 4, Links(10)),
        Check("2026-01-04T00:00:00Z", "a", 6, Links(10)),
        Check("2026-01-05T00:00:00Z", "b", 5, Links(10)),
    };
    for (std::size_t i = 0; i < checks.size(); ++i) checks[i].id = static_cast<int>(i) + 1;
    // Stored order is not the shown order: a keyword's checks come in one after the other.
    std::swap(checks[1], checks[4]);
    const std::vector<TableRow> rows = TableRows(checks);
    ASSERT_EQ(rows.size(), 6u);
    struct Want {
        const char* keyword;
        int position, best;
    };
    const Want want[] = {{"b", 5, 5}, {"a", 6, 4}, {"a", 4, 4},
                         {"a", 0, 9}, {"b", 0, 0}, {"a", 9, 9}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].keyword, want[i].keyword) << i;
        EXPECT_EQ(rows[i].position, want[i].position) << i;
        EXPECT_EQ(rows[i].best, want[i].best) << i;
    }
    EXPECT_EQ(rows[0].link, "http://r5.example/");
    EXPECT_EQ(rows[0].time, ParseUtcIso("2026-01-05T00:00:00Z"));
}

TEST(HistoryView, AxisSpansTheDataAndMissesBreakTheLine) {
    const std::vector<std::pair<int, int>> axis = {{0, 10},  {1, 2},     {9, 10},   {10, 11},
                                                   {17, 19}, {100, 110}, {250, 275}};
    for (auto [worst, max] : axis) EXPECT_EQ(AxisMaximum(worst), max) << worst;

    std::vector<std::vector<CheckRecord>> byKeyword(2);
    const int positions[] = {3, 17, 8, 5};
    for (int i = 0; i < 4; ++i)
        byKeyword[0].push_back(
            Check("2026-01-0" + std::to_string(i + 1) + "T00:00:00Z", "a", positions[i]));
    const int gapped[] = {4, 0, 0, 6, 7, 0};
    for (int i = 0; i < 6; ++i)
        byKeyword[1].push_back(
            Check("2026-02-0" + std::to_string(i + 1) + "T00:00:00Z", "b", gapped[i]));
    const ChartData chart = BuildChart(byKeyword);
    EXPECT_EQ(chart.axisMin, 1);
    EXPECT_EQ(chart.axisMax, 19);
    EXPECT_EQ(chart.firstTime, ParseUtcIso("2026-01-01T00:00:00Z"));
    EXPECT_EQ(chart.lastTime, ParseUtcIso("2026-02-06T00:00:00Z"));
    ASSERT_EQ(chart.series.size(), 2u);
    EXPECT_EQ(chart.series[0].segments.size(), 1u);
    EXPECT_EQ(chart.series[0].segments[0].size(), 4u);
    EXPECT_TRUE(chart.series[0].misses.empty());
    const ChartSeries& b = chart.series[1];
    EXPECT_EQ(b.keyword, "b");
    ASSERT_EQ(b.segments.size(), 2u);
    EXPECT_EQ(b.segments[0].size(), 1u);
    EXPECT_EQ(b.segments[1].size(), 2u);
    EXPECT_EQ(b.segments[1][1].position, 7);
    EXPECT_EQ(b.misses.size(), 3u);
}

TEST(HistoryView, AChartWithoutChecksSpansToday) {
    // Not 1970: a site checked never yet still shows the dates of now.
    const std::int64_t now = ParseUtcIso("2026-12-22T07:00:00Z");
    SetClockForTesting([now] { return now; });
    for (const auto& byKeyword :
         {std::vector<std::vector<CheckRecord>>{}, std::vector<std::vector<CheckRecord>>(2)}) {
        const ChartData chart = BuildChart(byKeyword);
        EXPECT_EQ(chart.firstTime, now);
        EXPECT_EQ(chart.lastTime, now);
        EXPECT_EQ(chart.axisMax, 10);
    }
    SetClockForTesting(nullptr);
}

TEST_F(HistoryFile, ExportWritesEveryStoredLinkAndMarksTheMatch) {
    HistoryStore store(path_);
    // The 11th link of the first page has rank 11 like the first of the second; only the one
    // that matched is marked.
    std::vector<ResultLink> links = Links(11);
    links.push_back({11, "http://site.example/\"q\""});
    links.push_back({12, "http://site.example/again"});
    CheckRecord found = Check("2026-05-02T12:00:00Z", "say \"hi\"", 11, links);
    found.matchLink = "http://site.example/\"q\"";
    ASSERT_TRUE(store.Add(Check("2026-05-01T12:00:00Z", "say \"hi\"", 0, Links(2, "http://a,"))));
    ASSERT_TRUE(store.Add(found));
    ASSERT_TRUE(
        store.Add(Check("2026-05-01T13:00:00Z", "other", 1, {{1, "http://site.example/"}})));
    ASSERT_TRUE(store.Add(Check("2026-05-01T14:00:00Z", "other", 0, {})));

    std::string csv;
    ASSERT_TRUE(
        ResultPagesCsv(store, "site.example", {"say \"hi\"", "other", "absent"}, 1252, csv));
    std::string want =
        "\"2026-05-01T12:00:00Z\",\"say \"\"hi\"\"\",\"1\",\"http://a,1.example/\",\"\"\r\n"
        "\"2026-05-01T12:00:00Z\",\"say \"\"hi\"\"\",\"2\",\"http://a,2.example/\",\"\"\r\n";
    for (int i = 1; i <= 11; ++i)
        want += "\"2026-05-02T12:00:00Z\",\"say \"\"hi\"\"\",\"" + std::to_string(i) +
                "\",\"http://r" + std::to_string(i) + ".example/\",\"\"\r\n";
    want +=
        "\"2026-05-02T12:00:00Z\",\"say \"\"hi\"\"\",\"11\",\"http://site.example/\"\"q\"\"\","
        "\"*\"\r\n"
        "\"2026-05-02T12:00:00Z\",\"say \"\"hi\"\"\",\"12\",\"http://site.example/again\",\"\"\r\n"
        "\"2026-05-01T13:00:00Z\",\"other\",\"1\",\"http://site.example/\",\"*\"\r\n";
    EXPECT_EQ(csv, want);
}
