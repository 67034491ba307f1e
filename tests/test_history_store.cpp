// The position history without a window: the store's records, its file, its upgrade from the
// first version and its faults, the compact ranks, and the export of the stored result pages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <tuple>

#include "base/CodePage.h"
#include "history/HistoryExport.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedEnv.h"
#include "support/ScratchFolder.h"
#include "support/WindowFixture.h"

using namespace history;
using namespace testsupport;

namespace {

// Drives the history store on real files in a scratch folder and judges it from two sides: by what
// the store reads back, and by separate connections that query the file directly. Small builders
// make the records to store; before a whole record is compared, it takes over the id the store
// gave it. Faults are brought about for real, with a read-only folder, a file-size limit, a
// trigger that refuses a row, or damaged bytes, and files that must stay untouched are compared
// byte for byte. The rank encoding, the time texts and the CSV export are tested last, with the
// clock or time zone replaced where the result depends on it.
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

CheckRecord Failed(std::string time, std::string keyword, std::string reason) {
    // Position 0 and no links are what the store gives back for a failed check, so such a record
    // can be compared whole.
    CheckRecord r = Check(std::move(time), std::move(keyword), 0);
    r.failed = true;
    r.failure = std::move(reason);
    return r;
}

std::vector<ResultLink> Links(int n, const std::string& prefix = "http://r") {
    std::vector<ResultLink> links;
    for (int i = 1; i <= n; ++i) links.push_back({i, prefix + std::to_string(i) + ".example/"});
    return links;
}

// Runs a statement on the file apart from the store, through the thin wrapper alone; the rows'
// first column, "|" between them.
std::string Query(const std::string& path, const char* sql) {
    // A connection of its own sees what the store has committed and nothing of a transaction still
    // open. Statements that give no rows, such as an UPDATE or CREATE TRIGGER, run here too and
    // return an empty text.
    sqlite::Database db;
    db.Open(path, false, 0);
    sqlite::Statement s(db, sql);
    std::string result;
    while (s.Step()) {
        if (!result.empty()) result += "|";
        result += s.View(0);
    }
    return result;
}

// A database that is none of ours, made with sql (any number of statements).
void MakeDatabase(const std::string& path, const char* sql) {
    sqlite::Database db;
    db.Open(path, true, 0);
    db.Exec(sql);
}

// Every check of a version-1 file as its own tables hold them, read apart from the store.
std::vector<CheckRecord> ReadVersionOne(const std::string& path) {
    sqlite::Database db;
    db.Open(path, false, 0);
    sqlite::Statement c(db,
                        "SELECT id, time, site, keyword, code_page, pages, position, match_link"
                        " FROM checks ORDER BY id");
    // Ordered by seq and not by rank, because a rank may occur twice within a check and the page's
    // own order has to survive.
    sqlite::Statement l(db, "SELECT rank, link FROM links WHERE check_id = ? ORDER BY seq");
    std::vector<CheckRecord> checks;
    while (c.Step()) {
        // Settings and failure keep their defaults, as they are not among the columns read. The
        // upgrade test relies on this when it compares whole records.
        CheckRecord r;
        r.id = c.Int64(0);
        r.time = c.Bytes(1);
        r.site = c.Bytes(2);
        r.keyword = c.Bytes(3);
        r.codePage = c.Int(4);
        r.pages = c.Int(5);
        r.position = c.Int(6);
        r.matchLink = c.Bytes(7);
        // Made anew for each check, so that the one prepared statement is reset before the next id
        // is bound to it.
        sqlite::Use links(l);
        links->Bind(1, r.id);
        while (links->Step()) r.links.push_back({links->Int(0), links->Bytes(1)});
        checks.push_back(std::move(r));
    }
    return checks;
}

// Every check of a version-2 file as its own tables hold them, read apart from the store.
std::vector<CheckRecord> ReadVersionTwo(const std::string& path) {
    sqlite::Database db;
    db.Open(path, false, 0);
    sqlite::Statement c(db,
                        "SELECT c.id, c.time, s.site, s.keyword, s.code_page, s.country,"
                        " s.language, s.device, s.location, c.pages, c.position, m.link,"
                        " c.failure, c.ranks FROM checks c JOIN series s ON s.id = c.series"
                        " LEFT JOIN links m ON m.id = c.match_link ORDER BY c.id");
    sqlite::Statement l(db, "SELECT link FROM links WHERE id = ?");
    std::vector<CheckRecord> checks;
    while (c.Step()) {
        CheckRecord r;
        r.id = c.Int64(0);
        r.time = FormatUtcIso(c.Int64(1));
        r.site = c.Bytes(2);
        r.keyword = c.Bytes(3);
        r.codePage = c.Int(4);
        r.settings = {c.Bytes(5), c.Bytes(6), c.Bytes(7), c.Bytes(8)};
        r.pages = c.Int(9);
        r.position = c.Int(10);
        r.matchLink = c.Bytes(11);
        r.failed = !c.IsNull(12);
        r.failure = c.Bytes(12);
        std::vector<std::pair<int, std::int64_t>> ranks;
        EXPECT_TRUE(DecodeRanks(c.View(13), ranks)) << r.id;
        for (const auto& [rank, id] : ranks) {
            sqlite::Use link(l);
            link->Bind(1, id);
            EXPECT_TRUE(link->Step()) << id;
            r.links.push_back({rank, link->Bytes(0)});
        }
        checks.push_back(std::move(r));
    }
    return checks;
}

// Every check of the keys, with its links, by its id.
void ReadEveryCheck(HistoryStore& store, const std::vector<KeywordKey>& keys,
                    std::map<std::int64_t, CheckRecord>& into) {
    for (const KeywordKey& k : keys) {
        std::vector<CheckRecord> read;
        ASSERT_TRUE(store.Checks(k.site, k.keyword, k.codePage, read, true)) << store.Error();
        for (CheckRecord& r : read) into[r.id] = std::move(r);
    }
}

class HistoryFile : public ::testing::Test {
protected:
    // The version-1 history kept with the tests, copied here.
    void CopyVersionOne() { CopyFixture(PLACEWATCH_FIXTURES "/history-v1.history"); }
    // The version-2 history kept with the tests: series with settings, a failed check, ranks
    // repeated after a long page, and keywords of two code pages.
    void CopyVersionTwo() { CopyFixture(PLACEWATCH_FIXTURES "/history-v2.history"); }
    void CopyFixture(const char* fixture) {
        for (const char* part : {"-wal", "-shm"}) std::remove((path_ + part).c_str());
        const std::string bytes = ReadBytes(fixture);
        ASSERT_GT(bytes.size(), 4096u);
        ASSERT_EQ(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
        WriteBytes(path_, bytes);
    }

    // Must stay above path_, whose initializer uses it.
    ScratchFolder scratch_;
    std::string path_ = scratch_.Path("Placewatch.history");
};

}  // namespace

TEST_F(HistoryFile, ChecksComeBackWholeOldestFirstAndOnlyForTheirKey) {
    HistoryStore store(path_);
    // Bytes of two code pages, empty texts, quotes, and ranks repeated after a long page.
    std::vector<ResultLink> longPage = Links(12);
    longPage.push_back({11, "http://site.example/x\"y"});
    CheckRecord mobile = Check("2026-03-02T11:00:00Z", "caf\xE9", 2, Links(3));
    mobile.settings = {"de", "de", "mobile", "M\xFCnchen,Bavaria,Germany"};
    const std::vector<CheckRecord> added = {
        Check("2026-03-02T10:00:00Z", "caf\xE9", 11, longPage),
        Check("2026-03-01T09:00:00Z", "caf\xE9", 0, Links(4)),
        Check("2026-03-02T10:00:00Z", "caf\xE9", 0, {}),
        Check("2026-03-03T08:00:00Z", "", 1, {{1, ""}}),
        mobile,
        Failed("2026-03-02T12:00:00Z", "caf\xE9", "the search service refused the search"),
    };
    for (const CheckRecord& r : added) ASSERT_TRUE(store.Add(r)) << store.Error();
    CheckRecord otherSite = Check("2026-03-04T00:00:00Z", "caf\xE9", 0, {}, "other.example");
    CheckRecord otherPage = Check("2026-03-04T00:00:00Z", "caf\xE9", 0, {});
    otherPage.codePage = 1251;  // the same bytes typed under another code page are another text
    ASSERT_TRUE(store.Add(otherSite));
    ASSERT_TRUE(store.Add(otherPage));

    std::vector<CheckRecord> read;
    ASSERT_TRUE(store.Checks("site.example", "caf\xE9", 1252, read, true));
    ASSERT_EQ(read.size(), 5u);
    // Oldest first, every setting; two of one second in the order they were stored.
    const std::vector<const CheckRecord*> expected = {&added[1], &added[0], &added[2], &added[4],
                                                      &added[5]};
    for (std::size_t i = 0; i < read.size(); ++i) {
        CheckRecord want = *expected[i];
        want.id = read[i].id;
        EXPECT_EQ(read[i], want) << i;
    }
    EXPECT_LT(read[1].id, read[2].id);
    EXPECT_EQ(read[1].matchLink, "http://r11.example/");
    EXPECT_EQ(read[0].settings, text::SearchSettings{});

    read.clear();
    ASSERT_TRUE(store.Checks("site.example", "", 1252, read, true));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].links, (std::vector<ResultLink>{{1, ""}}));
    // Without links asked for, none are read.
    read.clear();
    ASSERT_TRUE(store.Checks("site.example", "caf\xE9", 1252, read));
    EXPECT_TRUE(read[1].links.empty());

    std::vector<KeywordKey> keys;
    ASSERT_TRUE(store.Keywords(keys));
    EXPECT_EQ(keys, (std::vector<KeywordKey>{{"site.example", "caf\xE9", 1252},
                                             {"site.example", "", 1252},
                                             {"site.example", "caf\xE9", 1251},
                                             {"other.example", "caf\xE9", 1252}}));
}

// The window's read of the few columns it shows, its texts each held once, says what the whole
// read says: every setting in one time order, ties as stored, the matching link and the reason.
TEST_F(HistoryFile, TheCompactReadOfAKeywordSaysWhatTheWholeReadSays) {
    HistoryStore store(path_);
    CheckRecord mobile = Check("2026-03-02T10:00:00Z", "kw", 2, Links(3, "http://m"));
    mobile.settings = {"de", "de", "mobile", "M\xFCnchen,Bavaria,Germany"};
    CheckRecord mobileLater = mobile;
    mobileLater.time = "2026-03-04T10:00:00Z";
    const std::vector<CheckRecord> added = {
        Check("2026-03-03T10:00:00Z", "kw", 3, Links(5)),
        mobile,
        Check("2026-03-02T10:00:00Z", "kw", 0, Links(5)),
        Failed("2026-03-02T10:00:00Z", "kw", "the connection was reset"),
        Check("2026-03-01T10:00:00Z", "kw", 1, {{1, ""}}),
        mobileLater,
        Check("2026-03-05T10:00:00Z", "kw", 3, Links(5)),
        Failed("2026-03-06T10:00:00Z", "kw", "the connection was reset"),
        Check("2026-03-07T10:00:00Z", "other", 1, Links(2)),
    };
    for (const CheckRecord& r : added) ASSERT_TRUE(store.Add(r)) << store.Error();

    std::vector<CheckRecord> whole;
    ASSERT_TRUE(store.Checks("site.example", "kw", 1252, whole));
    CompactChecks compact;
    ASSERT_TRUE(store.CompactChecksOf("site.example", "kw", 1252, compact));
    ASSERT_EQ(compact.checks.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(i);
        const CompactCheck& c = compact.checks[i];
        EXPECT_EQ(c.id, whole[i].id);
        EXPECT_EQ(FormatUtcIso(c.time), whole[i].time);
        EXPECT_EQ(c.position, whole[i].position);
        EXPECT_EQ(c.failed, whole[i].failed);
        EXPECT_EQ(compact.Text(c.link), whole[i].matchLink);
        EXPECT_EQ(compact.Text(c.failure), whole[i].failure);
        EXPECT_EQ(compact.SeriesOf(c).settings, whole[i].settings);
        EXPECT_EQ(compact.SeriesOf(c).keyword, "kw");
    }
    // Each text once, the empty one first.
    ASSERT_FALSE(compact.texts.empty());
    EXPECT_EQ(compact.texts[0], "");
    std::vector<std::string> texts = compact.texts;
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"", "http://m2.example/", "http://r3.example/",
                                               "the connection was reset"}));
    EXPECT_EQ(compact.series.size(), 2u);

    CompactChecks none;
    ASSERT_TRUE(store.CompactChecksOf("site.example", "never checked", 1252, none));
    EXPECT_TRUE(none.checks.empty());
    EXPECT_TRUE(none.series.empty());
}

TEST_F(HistoryFile, AFailedCheckKeepsItsReasonAndNeitherAPositionNorLinks) {
    HistoryStore store(path_);
    // The record goes in with position 3, its match and five links, so the empty values read back
    // show that the store dropped them.
    CheckRecord failed = Check("2026-03-01T09:00:00Z", "k", 3, Links(5));
    failed.failed = true;
    failed.failure = "no result page could be fetched";
    ASSERT_TRUE(store.Add(failed));
    std::vector<CheckRecord> read;
    ASSERT_TRUE(store.Checks("site.example", "k", 1252, read, true));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].failed);
    EXPECT_EQ(read[0].failure, "no result page could be fetched");
    EXPECT_EQ(read[0].position, 0);
    EXPECT_EQ(read[0].matchLink, "");
    EXPECT_TRUE(read[0].links.empty());
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM links"), "0");
}

TEST_F(HistoryFile, TheLastFinishedCheckOfASeriesSkipsFailuresAndOtherSettings) {
    HistoryStore store(path_);
    // The position of the last finished check of "k" under settings; 99 where it does not read.
    auto lastOf = [&store](const text::SearchSettings& settings) {
        std::optional<int> last = 99;
        EXPECT_TRUE(store.LastFinished({"site.example", "k", 1252, settings}, last));
        return last;
    };
    const text::SearchSettings phone{"", "", "mobile", ""};
    const text::SearchSettings berlin{"", "", "", "Berlin,Berlin,Germany"};
    EXPECT_FALSE(lastOf({}).has_value());
    CheckRecord mobile = Check("2026-03-03T00:00:00Z", "k", 2);
    mobile.settings = phone;
    for (const CheckRecord& r :
         {Check("2026-03-01T00:00:00Z", "k", 7), Check("2026-03-02T00:00:00Z", "k", 0), mobile,
          Failed("2026-03-04T00:00:00Z", "k", "refused")})
        ASSERT_TRUE(store.Add(r));
    EXPECT_EQ(lastOf({}), 0);
    EXPECT_EQ(lastOf(phone), 2);
    // Stored later but checked earlier: the time decides, not the order of storing.
    ASSERT_TRUE(store.Add(Check("2026-02-01T00:00:00Z", "k", 5)));
    EXPECT_EQ(lastOf({}), 0);
    // A location is a setting like the others: a check in Berlin is no check of the defaults,
    // nor of another city.
    CheckRecord inBerlin = Check("2026-03-05T00:00:00Z", "k", 4);
    inBerlin.settings = berlin;
    ASSERT_TRUE(store.Add(inBerlin));
    EXPECT_EQ(lastOf({}), 0);
    EXPECT_EQ(lastOf(berlin), 4);
    EXPECT_FALSE(lastOf({"", "", "", "Hamburg,Hamburg,Germany"}).has_value());
}

// Once the program speaks UTF-8, a keyword of ASCII letters goes on in the series it had under the
// language's code page; one of other letters has other bytes now, and a series of its own.
TEST_F(HistoryFile, UnderUtf8AnAsciiKeywordGoesOnInItsSeriesFromBefore) {
    HistoryStore store(path_);
    CheckRecord shoes = Check("2026-03-01T00:00:00Z", "shoes", 7);
    CheckRecord coffee = Check("2026-03-01T00:00:00Z", "\xEA\xEE\xF4\xE5", 3);
    shoes.codePage = coffee.codePage = 1251;
    ASSERT_TRUE(store.Add(shoes));
    ASSERT_TRUE(store.Add(coffee));

    base::SetActiveCodePage(base::kUtf8CodePage, 1251);
    std::optional<int> previous;
    shoes = Check("2026-03-02T00:00:00Z", "shoes", 4);
    coffee = Check("2026-03-02T00:00:00Z", "\xD0\xBA\xD0\xBE\xD1\x84\xD0\xB5", 2);
    shoes.codePage = coffee.codePage = base::kUtf8CodePage;
    ASSERT_TRUE(store.Add(shoes, &previous));
    EXPECT_EQ(previous, 7);
    ASSERT_TRUE(store.Add(coffee, &previous));
    EXPECT_EQ(previous, std::nullopt);
    std::vector<CheckRecord> checks;
    ASSERT_TRUE(store.Checks("site.example", "shoes", base::kUtf8CodePage, checks));
    EXPECT_EQ(checks.size(), 2u);
    base::SetActiveCodePage(1252);
}

TEST_F(HistoryFile, SchemaVersionJournalAndEachDistinctLinkOnce) {
    {
        HistoryStore store(path_);
        // A day's page repeating most of the day before's, and a rank repeated within a page.
        ASSERT_TRUE(store.Add(Check("2026-01-01T00:00:00Z", "k", 1, Links(10))));
        std::vector<ResultLink> next = Links(9);
        next.push_back({10, "http://new.example/"});
        next.push_back({10, "http://r1.example/"});
        ASSERT_TRUE(store.Add(Check("2026-01-02T00:00:00Z", "k", 0, next)));
        EXPECT_EQ(Query(path_, "PRAGMA journal_mode"), "wal");
    }
    EXPECT_EQ(Query(path_, "PRAGMA user_version"), "3");
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM links"), "11");
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM series"), "1");
    EXPECT_EQ(Query(path_, "SELECT name FROM pragma_index_info('checks_by_series_time')"),
              "series|time");
    // Opening a history of our own version again changes nothing and keeps what it holds.
    HistoryStore again(path_);
    std::vector<CheckRecord> read;
    ASSERT_TRUE(again.Checks("site.example", "k", 1252, read, true));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].links.back(), (ResultLink{10, "http://r1.example/"}));
}

TEST_F(HistoryFile, TwoLinksOfOneShortHashStayTwoLinks) {
    // These two share their 32-bit hash, by which the store finds a link again.
    const std::vector<ResultLink> links = {{1, "http://r770149.example/"},
                                           {2, "http://r1036196.example/"}};
    HistoryStore store(path_);
    ASSERT_TRUE(store.Add(Check("2026-01-01T00:00:00Z", "k", 0, links)));
    // The second check holds the same two links the other way round, so each has to be found again
    // by more than its hash. A mix-up would show in the order read back.
    ASSERT_TRUE(store.Add(Check("2026-01-02T00:00:00Z", "k", 0, {links[1], links[0]})));
    // One distinct hash over two rows proves that the two links really collide and are still kept
    // apart.
    EXPECT_EQ(Query(path_, "SELECT count(DISTINCT hash) || ' ' || count(*) FROM links"), "1 2");
    std::vector<CheckRecord> read;
    ASSERT_TRUE(store.Checks("site.example", "k", 1252, read, true));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].links, links);
    EXPECT_EQ(read[1].links, (std::vector<ResultLink>{links[1], links[0]}));
}

TEST_F(HistoryFile, AVersionOneHistoryIsUpgradedInPlaceLosingNothing) {
    CopyVersionOne();
    const std::vector<CheckRecord> before = ReadVersionOne(path_);
    ASSERT_EQ(before.size(), 8u);
    std::size_t links = 0;
    for (const CheckRecord& c : before) links += c.links.size();
    ASSERT_EQ(links, 43u);

    HistoryStore store(path_);
    ASSERT_TRUE(store.Open()) << store.Error();
    EXPECT_EQ(Query(path_, "PRAGMA user_version"), "3");
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM sqlite_master WHERE name LIKE '%v1%'"), "0");
    // Every check under its own key, with its id, its links and the settings of its time.
    std::map<std::int64_t, CheckRecord> after;
    std::vector<KeywordKey> keys;
    ASSERT_TRUE(store.Keywords(keys));
    EXPECT_EQ(keys.size(), 5u);
    ReadEveryCheck(store, keys, after);
    ASSERT_EQ(after.size(), before.size());
    for (const CheckRecord& want : before) {
        SCOPED_TRACE(want.id);
        ASSERT_EQ(after.count(want.id), 1u);
        EXPECT_EQ(after[want.id], want);
        EXPECT_EQ(after[want.id].settings, text::SearchSettings{});
        EXPECT_EQ(text::searchsettings::LanguageSent(after[want.id].settings), "en");
        EXPECT_FALSE(text::searchsettings::IsMobile(after[want.id].settings));
    }

    // A new check goes beside them, and all of it is there again after a new open.
    CheckRecord next =
        Check("2026-03-06T08:00:00Z", "blue widgets", 2,
              {{1, "http://r1.example/page"}, {2, "http://tracked.example/p2"}}, "tracked.example");
    ASSERT_TRUE(store.Add(next));
    store.Close();
    HistoryStore again(path_);
    std::vector<CheckRecord> read;
    ASSERT_TRUE(again.Checks("tracked.example", "blue widgets", 1252, read, true));
    ASSERT_EQ(read.size(), 4u);
    next.id = read[3].id;
    EXPECT_GT(next.id, 8);
    EXPECT_EQ(read[3], next);
    EXPECT_EQ(read[0], after[before[0].id]);
}

TEST_F(HistoryFile, AVersionTwoHistoryIsUpgradedInPlaceLosingNothing) {
    CopyVersionTwo();
    const std::vector<CheckRecord> before = ReadVersionTwo(path_);
    ASSERT_EQ(before.size(), 7u);
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](const auto& c) { return c.failed; }));

    HistoryStore store(path_);
    ASSERT_TRUE(store.Open()) << store.Error();
    EXPECT_EQ(Query(path_, "PRAGMA user_version"), "3");
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM sqlite_master WHERE name LIKE '%v2%'"), "0");
    std::map<std::int64_t, CheckRecord> after;
    std::vector<KeywordKey> keys;
    ASSERT_TRUE(store.Keywords(keys));
    EXPECT_EQ(keys, (std::vector<KeywordKey>{{"tracked.example", "blue widgets", 1252},
                                             {"tracked.example", "caf\xE9 cr\xE8me", 1252},
                                             {"other.example", "blue widgets", 1252},
                                             {"other.example", "\xE0\xE8", 1251}}));
    ReadEveryCheck(store, keys, after);
    ASSERT_EQ(after.size(), before.size());
    for (const CheckRecord& want : before) {
        SCOPED_TRACE(want.id);
        EXPECT_EQ(after[want.id], want);
    }
    std::string value;
    bool found = false;
    ASSERT_TRUE(store.ReadPreference("history window size", value, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(value, "800 600");

    // A disk that fills up half-way through the same upgrade takes all of it back.
    store.Close();
    CopyVersionTwo();
    const std::string original = ReadBytes(path_);
    HistoryStore full(path_);
    {
        testsupport::ScopedFileSizeLimit limit(original.size() + 4096);
        EXPECT_FALSE(full.Open());
    }
    EXPECT_EQ(full.Error().rfind("Cannot upgrade the history file " + path_ + ": ", 0), 0u)
        << full.Error();
    EXPECT_FALSE(full.Unreadable());
    EXPECT_EQ(Query(path_, "PRAGMA user_version"), "2");
    EXPECT_EQ(ReadVersionTwo(path_).size(), before.size());
    ASSERT_TRUE(full.Open()) << full.Error();
    std::vector<CheckRecord> read;
    ASSERT_TRUE(full.Checks("tracked.example", "blue widgets", 1252, read, true));
    EXPECT_EQ(read.size(), 4u);
}

TEST_F(HistoryFile, AnUpgradeThatCannotFinishLeavesTheFileAsItWas) {
    // A folder that refuses the journal is tried again later; a check whose time does not read
    // can never be upgraded, and the whole file is kept aside as it was.
    CopyVersionOne();
    const std::string original = ReadBytes(path_);
    {
        HistoryStore store(path_);
        {
            ReadOnlyFolder readOnly(scratch_.Dir());
            ASSERT_TRUE(readOnly.Active());
            EXPECT_FALSE(store.Open());
        }
        EXPECT_FALSE(store.Unreadable()) << store.Error();
        EXPECT_EQ(ReadBytes(path_), original);

        // A disk that fills up half-way through the upgrade, with room for the journal's index
        // (32 KiB) but not for all the upgrade writes: all of it is taken back.
        bool opened = false;
        {
            testsupport::ScopedFileSizeLimit limit(36 * 1024);
            opened = store.Open();
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(store.Error().rfind("Cannot upgrade the history file " + path_ + ": ", 0), 0u)
            << store.Error();
        EXPECT_FALSE(store.Unreadable());
        EXPECT_EQ(ReadVersionOne(path_).size(), 8u);
        EXPECT_EQ(Query(path_, "PRAGMA user_version"), "1");

        ASSERT_TRUE(store.Open()) << store.Error();
    }
    EXPECT_EQ(Query(path_, "PRAGMA user_version"), "3");

    CopyVersionOne();
    for (const char* part : {"-wal", "-shm"}) std::remove((path_ + part).c_str());
    Query(path_, "UPDATE checks SET time = 'yesterday' WHERE id = 5");
    Query(path_, "PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string planted = ReadBytes(path_);
    HistoryStore store(path_);
    EXPECT_FALSE(store.Open());
    EXPECT_TRUE(store.Unreadable());
    EXPECT_FALSE(store.Open());  // refused for good
    EXPECT_EQ(store.Error(), "Cannot upgrade the history file " + path_ +
                                 ": the time \"yesterday\" is not a UTC time");
    store.Close();
    EXPECT_EQ(ReadBytes(path_), planted);
    EXPECT_EQ(Query(path_, "PRAGMA user_version"), "1");
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM links"), "43");
}

TEST_F(HistoryFile, FilesItCannotUseAreLeftAsTheyAre) {
    std::string newer;
    {
        MakeDatabase(path_, "CREATE TABLE future(x); PRAGMA user_version=7");
        newer = ReadBytes(path_);
    }
    std::string corrupt;
    {
        const std::string p = scratch_.Path("corrupt");
        HistoryStore store(p);
        // Each check has a prefix of its own, so the 400 links are all distinct and take the file
        // well past its first 4096 bytes.
        for (int i = 0; i < 40; ++i)
            store.Add(
                Check("2026-01-01T00:00:00Z", "k", 0, Links(10, "http://" + std::to_string(i))));
        store.Close();
        corrupt = ReadBytes(p);
        // Every page after the first: the header still reads, the tables do not.
        for (std::size_t i = 4096; i < corrupt.size(); ++i) corrupt[i] = '\x5A';
    }
    std::string oddVersionOne;
    {
        // Marked as our first version, but without its tables.
        const std::string p = scratch_.Path("odd");
        MakeDatabase(p, "CREATE TABLE notes(x); PRAGMA user_version=1");
        oddVersionOne = ReadBytes(p);
    }
    // In these cases a file is either refused or unreadable, not both: a newer schema is refused
    // though it reads well, and the other four are unreadable.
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
        {"a first version without its tables", oddVersionOne, false, true,
         "Cannot upgrade the history file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes;
        // The path is shared by all cases, so the journals go too; one left over could be applied
        // to the next case's file.
        for (const char* part : {"", "-wal", "-shm"}) std::remove((path_ + part).c_str());
        if (bytes.empty()) {
            MakeDatabase(path_, "CREATE TABLE notes(x)");
            bytes = ReadBytes(path_);
        } else {
            WriteBytes(path_, bytes);
        }
        HistoryStore store(path_);
        std::vector<CheckRecord> read;
        // A fault may show at different steps: the corrupt file still has a good header, so it can
        // open and fail only when its tables are read. The test asks that open, read and write do
        // not all succeed.
        const bool opened = store.Open() && store.Checks("site.example", "k", 1252, read);
        EXPECT_FALSE(opened && store.Add(Check("2026-01-01T00:00:00Z", "k", 1, Links(3))));
        EXPECT_FALSE(store.Open());  // refused for good, not tried again
        EXPECT_EQ(store.Refused(), c.refused);
        EXPECT_EQ(store.Unreadable(), c.unreadable);
        EXPECT_NE(store.Error().find(path_), std::string::npos) << store.Error();
        EXPECT_NE(store.Error().find(c.reason), std::string::npos) << store.Error();
        store.Close();
        // This rules out even a change of journal mode, which SQLite records in the file's header.
        EXPECT_EQ(ReadBytes(path_), bytes);
    }
}

TEST_F(HistoryFile, OpeningOnlyAnExistingHistoryMakesNoFile) {
    HistoryStore store(path_);
    // With true, Open takes an existing history but makes none. That the file was not there is no
    // lasting refusal: the plain Open below creates it, and Open(true) then succeeds.
    EXPECT_FALSE(store.Open(true));
    EXPECT_TRUE(store.Missing());
    EXPECT_EQ(store.Error(), "Cannot open the history file " + path_ + ": there is no history yet");
    EXPECT_TRUE(scratch_.Entries().empty());
    ASSERT_TRUE(store.Open());
    store.Close();
    EXPECT_TRUE(store.Open(true));
    EXPECT_FALSE(store.Missing());
}

TEST_F(HistoryFile, AReadOnlyFolderFailsWithTheReasonAndIsTriedAgainLater) {
    HistoryStore store(path_);
    {
        ReadOnlyFolder readOnly(scratch_.Dir());
        ASSERT_TRUE(readOnly.Active());
        // Add is called without Open before it; the store opens its file on first use, so the
        // error speaks of opening and not of writing.
        EXPECT_FALSE(store.Add(Check("2026-01-01T00:00:00Z", "k", 1, Links(1))));
    }
    EXPECT_EQ(store.Error(),
              "Cannot open the history file " + path_ + ": unable to open database file");
    EXPECT_FALSE(store.Unreadable());
    EXPECT_TRUE(scratch_.Entries().empty());
    // The same store and the same check succeed once the folder can be written again.
    EXPECT_TRUE(store.Add(Check("2026-01-01T00:00:00Z", "k", 1, Links(1))));
}

TEST_F(HistoryFile, AFullDiskLosesOnlyTheCheckBeingWritten) {
    HistoryStore store(path_);
    ASSERT_TRUE(store.Add(Check("2026-01-01T00:00:00Z", "k", 2, Links(10))));
    const std::size_t journal = ReadBytes(path_ + "-wal").size();
    ASSERT_GT(journal, 0u);

    // Writes past the limit fail (with EFBIG rather than the signal) as on a full disk.
    std::vector<ResultLink> big;
    for (int i = 1; i <= 100; ++i) big.push_back({i, std::string(200, 'a') + std::to_string(i)});
    bool added = false;
    std::string error;
    {
        testsupport::ScopedFileSizeLimit limit(journal + 1024);
        added = store.Add(Check("2026-01-02T00:00:00Z", "k", 0, big));
        error = store.Error();
    }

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
    std::vector<ResultLink> links = Links(8, "http://other");
    // The sixth of eight, so five new links have already gone in when the trigger aborts and must
    // be taken back with the rest.
    links[5].link = "refused";
    CheckRecord refused = Check("2026-01-02T00:00:00Z", "k", 2, links);
    refused.settings.country = "fr";  // a new series too, which must go with the check
    EXPECT_FALSE(store.Add(refused));
    EXPECT_NE(store.Error().find("refused link"), std::string::npos) << store.Error();
    std::vector<CheckRecord> read;
    ASSERT_TRUE(store.Checks("site.example", "k", 1252, read, true));
    ASSERT_EQ(read.size(), 1u);
    // The three links and one series of the first check: the five new links and the series for
    // "fr" left no trace.
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM links"), "3");
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM series"), "1");
    // A time that is no time is refused before anything is written.
    EXPECT_FALSE(store.Add(Check("soon", "k", 3, Links(3))));
    EXPECT_EQ(store.Error(),
              "Cannot write the history file " + path_ + ": the time \"soon\" is not a UTC time");
    // The store goes on with the next check.
    EXPECT_TRUE(store.Add(Check("2026-01-03T00:00:00Z", "k", 3, Links(3))));
}

TEST_F(HistoryFile, ABatchGoesInAtItsCommitAndAFailedCheckLeavesTheOthers) {
    {
        HistoryStore store(path_);
        ASSERT_TRUE(store.Add(Check("2026-01-01T00:00:00Z", "k", 1, Links(30))));
        Query(path_,
              "CREATE TRIGGER refuse BEFORE INSERT ON links WHEN CAST(NEW.link AS TEXT) = "
              "'refused' BEGIN SELECT RAISE(ABORT, 'refused link'); END");
        ASSERT_TRUE(store.BeginBatch()) << store.Error();
        std::vector<ResultLink> next = Links(30);
        next[4].link = "http://new.example/a/longer/path";
        std::optional<int> previous;
        ASSERT_TRUE(store.Add(Check("2026-01-02T00:00:00Z", "k", 5, next), &previous));
        EXPECT_EQ(previous, 1);
        std::vector<ResultLink> refused = Links(3, "http://other");
        refused[1].link = "refused";
        EXPECT_FALSE(store.Add(Check("2026-01-02T00:01:00Z", "k2", 0, refused)));
        ASSERT_TRUE(store.Add(Check("2026-01-02T00:02:00Z", "k3", 0, Links(20, "http://k3-"))));
        // Read within the batch: the texts not packed yet come back too.
        std::vector<CheckRecord> read;
        ASSERT_TRUE(store.Checks("site.example", "k", 1252, read, true));
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[1].links, next);
        // Nothing is in the file for another reader before the commit.
        EXPECT_EQ(Query(path_, "SELECT count(*) FROM checks"), "1");
        ASSERT_TRUE(store.CommitBatch()) << store.Error();
        EXPECT_EQ(Query(path_, "SELECT count(*) FROM checks"), "3");

        // A batch never committed is gone with the store, as after a kill.
        ASSERT_TRUE(store.BeginBatch());
        ASSERT_TRUE(store.Add(Check("2026-01-03T00:00:00Z", "k", 2, Links(30))));
    }
    HistoryStore again(path_);
    for (const auto& [keyword, checks, links] :
         std::vector<std::tuple<std::string, std::size_t, std::size_t>>{
             {"k", 2, 30}, {"k2", 0, 0}, {"k3", 1, 20}}) {
        SCOPED_TRACE(keyword);
        std::vector<CheckRecord> read;
        ASSERT_TRUE(again.Checks("site.example", keyword, 1252, read, true)) << again.Error();
        ASSERT_EQ(read.size(), checks);
        if (checks > 0) {
            EXPECT_EQ(read.back().links.size(), links);
        }
    }
}

TEST_F(HistoryFile, PreferencesAreKeptWithTheHistory) {
    {
        HistoryStore store(path_);
        // Both start with the opposite of what is expected: found must be set to false, while the
        // value has to stay as it was. A caller can thus fill in its default beforehand.
        std::string value = "untouched";
        bool found = true;
        ASSERT_TRUE(store.ReadPreference("size", value, found));
        EXPECT_FALSE(found);
        EXPECT_EQ(value, "untouched");
        ASSERT_TRUE(store.WritePreference("size", "1 2"));
        // The second write under the same name replaces the first, and the new store below reads
        // 800 600 from the file.
        ASSERT_TRUE(store.WritePreference("size", "800 600"));
    }
    HistoryStore store(path_);
    std::string value;
    bool found = false;
    ASSERT_TRUE(store.ReadPreference("size", value, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(value, "800 600");
}

TEST(HistoryRanks, ComeBackAsTheyWentInAndCostAByteALinkInOrder) {
    using List = std::vector<std::pair<int, std::int64_t>>;
    const std::vector<List> cases = {
        {},
        {{1, 1}},
        {{1, 5}, {2, 6}, {3, 7}, {4, 8}},
        {{1, 900000}, {2, 17}, {3, 900001}, {3, 18}, {11, 2}, {11, 3}, {12, 4}},
        {{0, 1}, {-5, 2}, {INT_MAX, 3}, {INT_MIN, 4}, {7, INT64_MAX}, {8, 1}},
        // Steps on each side of a byte's end: a link step of +32 is the first that needs a
        // second byte, -32 the last that does not; +4096 the first that needs a third, and a
        // rank step of 64 the first whose own number needs a second byte.
        {{1, 32}, {2, 64}, {3, 32}, {4, 64}, {5, 4160}, {70, 4161}, {71, 4097}},
    };
    for (const List& c : cases) {
        const std::string bytes = EncodeRanks(c);
        List back;
        ASSERT_TRUE(DecodeRanks(bytes, back)) << c.size();
        EXPECT_EQ(back, c);
    }
    // A day's hundred links in order, numbered one after the other, take a byte each.
    List day;
    for (int i = 1; i <= 100; ++i) day.push_back({i, 5000 + i});
    EXPECT_LE(EncodeRanks(day).size(), 103u);
    for (const std::string& bad : {std::string("\x80"), std::string("\x01"),
                                   std::string(11, '\xFF'), std::string("\x00", 1)}) {
        List back;
        EXPECT_FALSE(DecodeRanks(bad, back)) << bad.size();
    }
}

TEST(HistoryRanks, ChangesFromABaseComeBackAsTheyWentIn) {
    using List = std::vector<std::pair<int, std::int64_t>>;
    const std::vector<std::int64_t> day = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    struct Case {
        const char* name;
        std::int64_t baseId;
        std::vector<std::int64_t> base;
        List ranks;
    };
    const std::vector<Case> cases = {
        {"no base, no links", 0, {}, {}},
        {"no base", 0, {}, {{1, 7}, {2, 3}, {3, INT64_MAX}}},
        {"the base again", 4, day, {{1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15}}},
        {"a base that held nothing", 9, {}, {{1, 5}, {2, 6}}},
        {"traded places, new links, one gone",
         4,
         day,
         {{1, 12}, {2, 11}, {3, 900}, {4, 13}, {5, 20}, {6, 15}, {7, 901}, {8, 16}}},
        {"a link twice and ranks repeated after a long page",
         3,
         day,
         {{1, 11}, {2, 11}, {11, 12}, {11, 50}, {12, 13}, {0, 14}, {INT_MIN, 15}, {INT_MAX, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = EncodeRankChange(c.baseId, c.base, c.ranks);
        std::int64_t baseId = -1;
        ASSERT_TRUE(RankChangeBase(bytes, baseId));
        EXPECT_EQ(baseId, c.baseId);
        List back;
        ASSERT_TRUE(DecodeRankChange(bytes, c.base, back));
        EXPECT_EQ(back, c.ranks);
        // Against a shorter base the runs point past its end.
        if (c.baseId > 0 && !c.base.empty()) {
            const std::vector<std::int64_t> shorter(c.base.begin(), c.base.begin() + 2);
            EXPECT_FALSE(DecodeRankChange(bytes, shorter, back) && back == c.ranks);
        }
    }
    // Ninety of a hundred links kept from the day before, in their order: a few bytes for
    // those, and the ten new ones a byte or two each.
    std::vector<std::int64_t> yesterday;
    List today;
    for (int i = 0; i < 100; ++i) yesterday.push_back(1000 + i);
    for (int i = 0; i < 100; ++i)
        today.push_back({i + 1, i % 10 == 5 ? 5000 + i / 10 : yesterday[std::size_t(i)]});
    EXPECT_LE(EncodeRankChange(77, yesterday, today).size(), 50u);
    for (const std::string& bad :
         {std::string(), std::string("\x80"), std::string("\x00\x01", 2),
          std::string("\x00\x02\x00\x01\x00", 5), std::string("\x00\x01\x01\x02\x00\x00", 6)}) {
        List back;
        EXPECT_FALSE(DecodeRankChange(bad, {}, back)) << bad.size();
    }
}

TEST(HistoryPacks, TextsComeBackWholeAndOthersAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"http://r1.example/", "", std::string("\0\xFF\x80", 3), std::string(70000, 'a')},
    };
    for (const auto& texts : cases) {
        std::vector<std::string> back = {"left over"};
        ASSERT_TRUE(UnpackLinks(PackLinks(texts), back)) << texts.size();
        EXPECT_EQ(back, texts);
    }
    std::vector<std::string> day;
    for (int i = 0; i < 100; ++i)
        day.push_back("https://www.garden-shop.example/tools/page-" + std::to_string(i) + ".html");
    const std::string packed = PackLinks(day);
    EXPECT_LT(packed.size(), 100u * 20);
    std::vector<std::string> back;
    for (const std::string& bad :
         {std::string(), std::string("\x05"), packed.substr(0, packed.size() - 3), packed + "x",
          std::string("\xFF\xFF\xFF\xFF\x7F") + packed.substr(1)})
        EXPECT_FALSE(UnpackLinks(bad, back)) << bad.size();
}

TEST(HistoryTime, IsoTextsRoundTripAndOthersAreRefused) {
    EXPECT_EQ(FormatUtcIso(0), "1970-01-01T00:00:00Z");
    // 1798000000 is 20810 whole days and 16000 seconds, and 16000 seconds are 4 h 26 min 40 s.
    EXPECT_EQ(FormatUtcIso(1798000000), "2026-12-23T04:26:40Z");
    EXPECT_EQ(ParseUtcIso("2026-12-23T04:26:40Z"), 1798000000);
    // Nothing at all, a space for the T, no Z, and a character after the Z. The answer for each is
    // -1, the second before 1970, so that time cannot be told from a refusal.
    for (const char* bad :
         {"", "2026-12-23 07:06:40Z", "2026-12-23T07:06:40", "2026-12-23T07:06:40Zx"})
        EXPECT_EQ(ParseUtcIso(bad), -1) << bad;
    // One day after the epoch. The clock is shared by the whole program, so it has to be put back
    // below; the last check shows that real time runs again.
    SetClockForTesting([] { return std::int64_t(86400); });
    EXPECT_EQ(UtcNowIso(), "1970-01-02T00:00:00Z");
    SetClockForTesting(nullptr);
    EXPECT_EQ(ParseUtcIso(UtcNowIso()) > 1700000000, true);
}

TEST(HistoryTime, LocalTimesCarryTheirOffset) {
    // Berlin in winter and summer, Newfoundland half an hour off the hour, and UTC itself.
    struct Case {
        const char* zone;
        const char* utc;
        const char* local;
    };
    // POSIX zone texts count hours west of UTC, so CET-1 comes out as +01:00 and NST3:30 as
    // -03:30. Two cases change the date: 22:30 UTC plus two hours is 00:30 the next day, and 02:00
    // less three and a half is 22:30 the day before.
    const Case cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-01-15T12:00:00Z", "2026-01-15T13:00:00+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-07-15T22:30:00Z", "2026-07-16T00:30:00+02:00"},
        {"NST3:30NDT,M3.2.0,M11.1.0", "2026-01-15T02:00:00Z", "2026-01-14T22:30:00-03:30"},
        {"UTC0", "2026-01-15T02:00:00Z", "2026-01-15T02:00:00+00:00"},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(LocalIsoWithOffset(ParseUtcIso(c.utc)), c.local) << c.zone;
    }
}

TEST_F(HistoryFile, ExportWritesEveryStoredLinkAndMarksTheMatch) {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    HistoryStore store(path_);
    // The 11th link of the first page has rank 11 like the first of the second; only the one
    // that matched is marked.
    std::vector<ResultLink> links = Links(11);
    links.push_back({11, "http://site.example/\"q\""});
    links.push_back({12, "http://site.example/again"});
    CheckRecord found = Check("2026-05-02T12:00:00Z", "say \"hi\"", 11, links);
    found.matchLink = "http://site.example/\"q\"";
    found.settings = {"de", "de", "mobile", "Berlin,Germany"};
    ASSERT_TRUE(store.Add(Check("2026-03-01T12:00:00Z", "say \"hi\"", 0, Links(2, "http://a,"))));
    ASSERT_TRUE(store.Add(found));
    ASSERT_TRUE(store.Add(Failed("2026-05-03T12:00:00Z", "say \"hi\"", "refused")));
    ASSERT_TRUE(
        store.Add(Check("2026-05-01T13:00:00Z", "other", 1, {{1, "http://site.example/"}})));
    // A check without links adds no row, and neither do the failed one above and the keyword
    // "absent" asked for below.
    ASSERT_TRUE(store.Add(Check("2026-05-01T14:00:00Z", "other", 0, {})));

    std::string csv;
    ASSERT_TRUE(
        ResultPagesCsv(store, "site.example", {"say \"hi\"", "other", "absent"}, 1252, csv));
    const std::string plain = "\"site.example\",\"\",\"en\",\"desktop\",\"\",";
    const std::string mobile = "\"site.example\",\"de\",\"de\",\"mobile\",\"Berlin,Germany\",";
    // Rows follow the keywords in the order asked for, and time within each: "other" comes last
    // although its check of 1 May is older than the one of 2 May. Each field is quoted, quotes
    // within are doubled, and lines end in CRLF.
    std::string want =
        "\"Site\",\"Country\",\"Language\",\"Device\",\"Location\",\"Local time\",\"UTC time\","
        "\"Keyword\",\"Rank\",\"Link\",\"Match\"\r\n" +
        plain +
        "\"2026-03-01T13:00:00+01:00\",\"2026-03-01T12:00:00Z\",\"say \"\"hi\"\"\",\"1\","
        "\"http://a,1.example/\",\"\"\r\n" +
        plain +
        "\"2026-03-01T13:00:00+01:00\",\"2026-03-01T12:00:00Z\",\"say \"\"hi\"\"\",\"2\","
        "\"http://a,2.example/\",\"\"\r\n";
    // Summer time in May, so noon UTC is 14:00 at +02:00, while the March rows above are at
    // +01:00.
    const std::string day = "\"2026-05-02T14:00:00+02:00\",\"2026-05-02T12:00:00Z\",";
    for (int i = 1; i <= 11; ++i)
        want += mobile + day + "\"say \"\"hi\"\"\",\"" + std::to_string(i) + "\",\"http://r" +
                std::to_string(i) + ".example/\",\"\"\r\n";
    // Two rows have rank 11 and one has the star; the next link is of the same site but unmarked,
    // as it is not the match.
    want += mobile + day + "\"say \"\"hi\"\"\",\"11\",\"http://site.example/\"\"q\"\"\",\"*\"\r\n" +
            mobile + day + "\"say \"\"hi\"\"\",\"12\",\"http://site.example/again\",\"\"\r\n" +
            plain +
            "\"2026-05-01T15:00:00+02:00\",\"2026-05-01T13:00:00Z\",\"other\",\"1\","
            "\"http://site.example/\",\"*\"\r\n";
    EXPECT_EQ(csv, want);
}
