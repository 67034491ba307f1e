// "Placewatch --export-history FILE [SITE]...": the whole history or the named sites' written as
// the History window's export writes them, to a file or standard output, and its refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "base/Files.h"
#include "history/HistoryStore.h"
#include "platform/Seams.h"
#include "scheduled/CommandLine.h"
#include "scheduled/ExportHistory.h"
#include "support/ScopedEnv.h"
#include "support/ScratchFolder.h"

using namespace testsupport;
using scheduled::CommandLine;

namespace {

// Every cell is quoted and the line ends in CRLF. kShopRows already starts with this header, so it
// is added by hand only where the other site's rows stand alone.
constexpr const char* kHeader =
    "\"Site\",\"Country\",\"Language\",\"Device\",\"Location\",\"Local time\",\"UTC time\","
    "\"Keyword\",\"Rank\",\"Link\",\"Match\"\r\n";

class ExportHistoryCommand : public ::testing::Test {
protected:
    void SetUp() override { base::SetStateFolderForTesting(scratch_.Dir()); }
    void TearDown() override { base::SetStateFolderForTesting(""); }

    std::string StatePath(const std::string& name) const { return scratch_.Path(name); }

    // Two sites: one keyword in winter and in summer, found and then not; a quoted keyword on a
    // phone in Germany; another site with a failed check and one without links.
    void WriteHistory() {
        history::HistoryStore store(StatePath("Placewatch.history"));
        auto add = [&](const char* time, const char* site, const char* keyword, int position,
                       std::vector<history::ResultLink> links, text::SearchSettings settings = {},
                       bool failed = false) {
            history::CheckRecord r;
            r.time = time;
            r.site = site;
            r.keyword = keyword;
            r.settings = std::move(settings);
            r.pages = 1;
            r.position = position;
            r.links = std::move(links);
            if (position > 0) r.matchLink = r.links[static_cast<std::size_t>(position - 1)].link;
            r.failed = failed;
            if (failed) r.failure = "refused";
            ASSERT_TRUE(store.Add(r)) << store.Error();
        };
        add("2026-01-15T23:30:00Z", "shop.example", "blue widgets", 2,
            {{1, "http://a.example/"}, {2, "http://shop.example/blue"}});
        add("2026-07-01T06:00:00Z", "other.example", "k", 0, {});
        add("2026-07-01T06:00:01Z", "other.example", "k", 0, {}, {}, true);
        add("2026-07-15T10:00:00Z", "shop.example", "blue widgets", 0,
            {{1, "http://a.example/?q=1,2"}});
        add("2026-07-15T10:05:00Z", "shop.example", "say \"hi\"", 1,
            {{1, "http://shop.example/\"hi\""}}, {"de", "de", "mobile", "Berlin,Germany"});
        add("2026-07-16T10:00:00Z", "other.example", "k", 1, {{1, "http://other.example/"}});
    }

    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        const CommandLine line = scheduled::ParseCommandLine(args);
        EXPECT_EQ(line.action, args[0].rfind("--export-positions", 0) == 0
                                   ? CommandLine::Action::ExportPositions
                                   : CommandLine::Action::ExportHistory)
            << line.error;
        return scheduled::ExportHistory(line, out_, err_);
    }

    ScratchFolder scratch_;
    // A POSIX zone rule, where "-1" means one hour ahead of UTC. Summer time, two hours ahead,
    // runs from the last Sunday in March to the last Sunday in October, so 10:00Z on 15 July
    // becomes 12:00+02:00 whatever zone the machine uses.
    ScopedTimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
    std::ostringstream out_, err_;
};

// There is one row for each link, not for each check: the January check found two links and gives
// two rows with the same times, and only the matching link has "*". A quote inside a cell is
// doubled.
const std::string kShopRows =
    std::string(kHeader) +
    "\"shop.example\",\"\",\"en\",\"desktop\",\"\",\"2026-01-16T00:30:00+01:00\","
    "\"2026-01-15T23:30:00Z\",\"blue widgets\",\"1\",\"http://a.example/\",\"\"\r\n"
    "\"shop.example\",\"\",\"en\",\"desktop\",\"\",\"2026-01-16T00:30:00+01:00\","
    "\"2026-01-15T23:30:00Z\",\"blue widgets\",\"2\",\"http://shop.example/blue\",\"*\"\r\n"
    "\"shop.example\",\"\",\"en\",\"desktop\",\"\",\"2026-07-15T12:00:00+02:00\","
    "\"2026-07-15T10:00:00Z\",\"blue widgets\",\"1\",\"http://a.example/?q=1,2\",\"\"\r\n"
    "\"shop.example\",\"de\",\"de\",\"mobile\",\"Berlin,Germany\",\"2026-07-15T12:05:00+02:00\","
    "\"2026-07-15T10:05:00Z\",\"say \"\"hi\"\"\",\"1\",\"http://shop.example/\"\"hi\"\"\","
    "\"*\"\r\n";
// Just the last of this site's three checks has a link, hence the single row.
const std::string kOtherRows =
    "\"other.example\",\"\",\"en\",\"desktop\",\"\",\"2026-07-16T12:00:00+02:00\","
    "\"2026-07-16T10:00:00Z\",\"k\",\"1\",\"http://other.example/\",\"*\"\r\n";

const std::string kPositionsHeader =
    "\"Date\",\"Site\",\"Settings\",\"Keyword\",\"Position\",\"Change\",\"Link\"\r\n";
const std::string kShopPositions =
    kPositionsHeader +
    "\"2026-01-16 00:30:00\",\"shop.example\",\"\",\"blue widgets\",\"2\",\"new\","
    "\"http://shop.example/blue\"\r\n"
    "\"2026-07-15 12:00:00\",\"shop.example\",\"\",\"blue widgets\",\"n/a\",\"lost\",\"\"\r\n"
    "\"2026-07-15 12:05:00\",\"shop.example\","
    "\"country de; language de; mobile; location Berlin,Germany\",\"say \"\"hi\"\"\",\"1\","
    "\"new\",\"http://shop.example/\"\"hi\"\"\"\r\n";
// A first check without the site has no change; a failed one says why and has none either.
const std::string kOtherPositions =
    "\"2026-07-01 08:00:00\",\"other.example\",\"\",\"k\",\"n/a\",\"\",\"\"\r\n"
    "\"2026-07-01 08:00:01\",\"other.example\",\"\",\"k\",\"failed: refused\",\"\",\"\"\r\n"
    "\"2026-07-16 12:00:00\",\"other.example\",\"\",\"k\",\"1\",\"new\","
    "\"http://other.example/\"\r\n";

}  // namespace

TEST(ExportHistoryCommandLine, TakesAFileThenSites) {
    struct Case {
        std::vector<std::string> args;
        bool refused;
        std::string file;
        std::vector<std::string> sites;
    };
    const std::vector<Case> cases = {
        {{"--export-history", "out.csv"}, false, "out.csv", {}},
        {{"--export-history", "-", "a.example", "B.example"},
         false,
         "-",
         {"a.example", "B.example"}},
        {{"--export-history=-x.csv", "a.example"}, false, "-x.csv", {"a.example"}},
        {{"--export-history"}, true, "", {}},
        {{"--export-history="}, true, "", {}},
        {{"--export-history=", "a.example"}, true, "", {}},
        {{"--export-history", "", "a.example"}, true, "", {}},
        {{"--export-history", "a", "--track"}, true, "", {}},
        {{"--track", "--export-history", "a"}, true, "", {}},
        {{"--export-history", "a", "--quiet"}, true, "", {}},
        {{"--export-history", "a", "--export-history", "b"}, true, "", {}},
        {{"--export-history", "a", "--bogus"}, true, "", {}},
        {{"--export-positions", "p.csv", "a.example"}, false, "p.csv", {"a.example"}},
        {{"--export-positions=-"}, false, "-", {}},
        {{"--export-positions"}, true, "", {}},
        {{"--export-positions", "a", "--export-history", "b"}, true, "", {}},
        {{"--track", "--export-positions", "a"}, true, "", {}},
    };
    for (const Case& c : cases) {
        std::string args;
        for (const auto& a : c.args) args += a + " ";
        const CommandLine line = scheduled::ParseCommandLine(c.args);
        EXPECT_EQ(line.action == CommandLine::Action::Refused, c.refused) << args;
        if (c.refused) continue;
        EXPECT_EQ(line.action, c.args[0].rfind("--export-positions", 0) == 0
                                   ? CommandLine::Action::ExportPositions
                                   : CommandLine::Action::ExportHistory)
            << args;
        EXPECT_EQ(line.exportFile, c.file) << args;
        EXPECT_EQ(line.sites, c.sites) << args;
    }
}

TEST_F(ExportHistoryCommand, WritesTheWholeHistoryOrTheNamedSitesByteForByte) {
    WriteHistory();
    const std::string path = StatePath("all.csv");
    // The filler is far longer than the export, so a tail left behind by overwriting in place
    // would break the comparison below.
    WriteBytes(path, std::string(100000, 'x'));  // an old, longer export is replaced whole
    EXPECT_EQ(Run({"--export-history", path}), scheduled::kEveryKeywordChecked) << err_.str();
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(out_.str(), "");
    // Sites and keywords in the order of their first check, each keyword's checks oldest
    // first; the failed check and the one without links have no rows.
    EXPECT_EQ(ReadBytes(path), kShopRows + kOtherRows);

    EXPECT_EQ(Run({"--export-history", "-"}), scheduled::kEveryKeywordChecked);
    EXPECT_EQ(out_.str(), kShopRows + kOtherRows);

    // Named in another letter case, in the console's UTF-8.
    EXPECT_EQ(Run({"--export-history", "-", "OTHER.example"}), scheduled::kEveryKeywordChecked);
    // The rows carry the site's name as the history holds it, not as it was typed.
    EXPECT_EQ(out_.str(), std::string(kHeader) + kOtherRows);
    EXPECT_EQ(Run({"--export-history", "-", "Other.example", "shop.example"}),
              scheduled::kEveryKeywordChecked);
    // The sites were named in the opposite order, yet the rows keep the history's order.
    EXPECT_EQ(out_.str(), kShopRows + kOtherRows);
}

// One row per check, for a spreadsheet: the local date and time, the settings in words, the
// position or the failure, the change against the series' check before.
TEST_F(ExportHistoryCommand, WritesEachChecksPositionByteForByte) {
    WriteHistory();
    const std::string path = StatePath("positions.csv");
    WriteBytes(path, std::string(100000, 'x'));  // an old, longer export is replaced whole
    EXPECT_EQ(Run({"--export-positions", path}), scheduled::kEveryKeywordChecked) << err_.str();
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(ReadBytes(path), kShopPositions + kOtherPositions);
    // Through a new file and a rename: nothing is left beside it.
    EXPECT_EQ(scratch_.Entries(),
              (std::vector<std::string>{"Placewatch.history", "positions.csv"}));

    EXPECT_EQ(Run({"--export-positions", "-", "OTHER.example"}), scheduled::kEveryKeywordChecked);
    EXPECT_EQ(out_.str(), kPositionsHeader + kOtherPositions);
    EXPECT_EQ(Run({"--export-positions=-"}), scheduled::kEveryKeywordChecked);
    EXPECT_EQ(out_.str(), kShopPositions + kOtherPositions);
}

// Opening the store without adding a record leaves an empty history, which exports successfully,
// unlike a history file that does not exist.
TEST_F(ExportHistoryCommand, AHistoryWithoutRowsIsItsHeader) {
    { history::HistoryStore(StatePath("Placewatch.history")).Open(); }
    EXPECT_EQ(Run({"--export-history", "-"}), scheduled::kEveryKeywordChecked);
    EXPECT_EQ(out_.str(), kHeader);
}

TEST_F(ExportHistoryCommand, RefusesWhatItCannotWriteAndWritesNothing) {
    WriteHistory();
    const std::string history = StatePath("Placewatch.history");
    WriteBytes(StatePath("mode2.dat"), "1\r\n0\r\n");
    WriteBytes(StatePath("Placewatch.ini"), "[Main]\n");
    ASSERT_EQ(::symlink(StatePath("Placewatch.ini").c_str(), StatePath("ini-link.csv").c_str()), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string error;
        std::string positionsError = {};  // where --export-positions says otherwise
    };
    const std::vector<Case> cases = {
        {"a folder that is not there",
         {"--export-history", StatePath("none/out.csv")},
         "Placewatch: Cannot create file " + StatePath("none/out.csv") + ".\n"},
        {"the tracking data",
         {"--export-history", StatePath("mode2.dat")},
         "Placewatch: Cannot create file " + StatePath("mode2.dat") + ".\n"},
        {"the history itself",
         {"--export-history", history},
         "Placewatch: Cannot create file " + history + ".\n"},
        {"a link to the settings",
         {"--export-history", StatePath("ini-link.csv")},
         "Placewatch: Cannot create file " + StatePath("ini-link.csv") + ".\n"},
        {"a full disk",
         {"--export-history", "/dev/full"},
         "Placewatch: Unable to write to /dev/full: " + std::string(std::strerror(ENOSPC)) + ".\n",
         // Replaced through a new file and a rename, a device is nothing it may replace.
         "Placewatch: Cannot create file /dev/full.\n"},
        {"a site the history does not hold",
         {"--export-history", StatePath("out.csv"), "shop.example", "gone.example"},
         "Placewatch: no site in the history is \"gone.example\"; nothing was written.\n"},
    };
    const std::vector<std::string> before = scratch_.Entries();
    const std::string historyBytes = ReadBytes(history);
    for (const char* option : {"--export-history", "--export-positions"}) {
        for (Case c : cases) {
            SCOPED_TRACE(std::string(option) + ": " + c.name);
            c.args[0] = option;
            const bool positions = std::string(option) == "--export-positions";
            EXPECT_EQ(Run(c.args), scheduled::kBadInput);
            EXPECT_EQ(err_.str(),
                      positions && !c.positionsError.empty() ? c.positionsError : c.error);
            EXPECT_EQ(out_.str(), "");
            EXPECT_EQ(scratch_.Entries(), before);
            EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), "1\r\n0\r\n");
            EXPECT_EQ(ReadBytes(StatePath("Placewatch.ini")), "[Main]\n");
            EXPECT_EQ(ReadBytes(history), historyBytes);
        }
    }
    // Standard output has no name, and says so.
    out_.setstate(std::ios::badbit);
    EXPECT_EQ(Run({"--export-history", "-"}), scheduled::kBadInput);
    EXPECT_EQ(err_.str(), "Placewatch: Unable to write to standard output.\n");
    out_.clear();
}

// Every name the program owns is refused whether it is there or not: written now, it would be
// taken for the program's own at the next start (or, for the history's -shm, lose SQLite's map
// of it under our feet). By any spelling: through a link, "..", a linked folder, a hard link.
TEST_F(ExportHistoryCommand, RefusesEveryNameOfTheProgramsOwnPresentOrNot) {
    WriteHistory();
    WriteBytes(StatePath("mode2.dat"), "1\r\n0\r\n");
    std::filesystem::create_directory(StatePath("Placewatch.web"));
    std::filesystem::create_directory(StatePath("sub"));
    ASSERT_EQ(::symlink(scratch_.Dir().c_str(), StatePath("alias").c_str()), 0);
    ASSERT_EQ(::symlink("Placewatch.sites", StatePath("dangling.csv").c_str()), 0);
    ASSERT_EQ(::link(StatePath("mode2.dat").c_str(), StatePath("hard.csv").c_str()), 0);
    // A copy of the engine's profile kept aside, whose folder a link put elsewhere.
    std::filesystem::create_directories(StatePath("sub/profile"));
    ASSERT_EQ(::symlink("sub/profile", StatePath("Placewatch.web.unread.7").c_str()), 0);
    const std::vector<std::string> refused = {"Placewatch.history-wal",
                                              "Placewatch.history-shm",
                                              "Placewatch.history-journal",
                                              "Placewatch.sites",
                                              "log.dat",
                                              "cb1.dat",
                                              "cb2.dat",
                                              "Placewatch.ini",
                                              "Placewatch.lock",
                                              "Placewatch.web",
                                              "Placewatch.web/engine.log",
                                              "Placewatch.web/Default/Cookies",
                                              "mode2.dat.unread",
                                              "Placewatch.history.unread.2",
                                              "Placewatch.web.unread.1/x.csv",
                                              "log.dat.tmp-abcdefgh",
                                              "PLACEWATCH.SITES",
                                              "sub/../Placewatch.sites",
                                              "alias/cb1.dat",
                                              "./alias/sub/../log.dat",
                                              "dangling.csv",
                                              "hard.csv",
                                              "sub/profile/Cookies"};
    const std::vector<std::string> before = scratch_.Entries();
    const std::string historyBytes = ReadBytes(StatePath("Placewatch.history"));
    // Each name in full, and as typed in the state folder itself.
    const std::filesystem::path started = std::filesystem::current_path();
    for (const bool relative : {false, true}) {
        if (relative) std::filesystem::current_path(scratch_.Dir());
        for (const std::string& name : refused) {
            SCOPED_TRACE(name);
            const std::string path = relative ? name : StatePath(name);
            EXPECT_EQ(Run({"--export-history", path}), scheduled::kBadInput);
            EXPECT_EQ(err_.str(), "Placewatch: Cannot create file " + path + ".\n");
            EXPECT_EQ(scratch_.Entries(), before);
            EXPECT_TRUE(FolderEntries(StatePath("Placewatch.web")).empty());
            EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), "1\r\n0\r\n");
            EXPECT_EQ(ReadBytes(StatePath("Placewatch.history")), historyBytes);
        }
    }
    std::filesystem::current_path(started);
    // Names that only begin like the program's are the user's.
    for (const char* name : {"mode2.dat.csv", "Placewatch.history.csv", "cb1.dat.unread.csv",
                             "sub/Placewatch.sites"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run({"--export-history", StatePath(name)}), scheduled::kEveryKeywordChecked)
            << err_.str();
        EXPECT_EQ(ReadBytes(StatePath(name)), kShopRows + kOtherRows);
    }
}

TEST_F(ExportHistoryCommand, AMissingOrForeignHistoryIsSaidAndNeverMade) {
    const std::string history = StatePath("Placewatch.history");
    const std::string out = StatePath("out.csv");
    EXPECT_EQ(Run({"--export-history", out}), scheduled::kBadInput);
    EXPECT_EQ(err_.str(), "Placewatch: Cannot open the history file " + history +
                              ": there is no history yet.\n");
    // An empty folder shows that neither the export nor a new history file was created by the
    // failed attempt.
    EXPECT_TRUE(scratch_.Entries().empty());

    WriteBytes(history, "just notes\r\n" + std::string(1000, 'n'));
    EXPECT_EQ(Run({"--export-history", out}), scheduled::kBadInput);
    EXPECT_EQ(err_.str(), "Placewatch: Cannot open the history file " + history +
                              ": file is not a database.\n");
    // The foreign file is still there, and no export or other file has joined it.
    EXPECT_EQ(scratch_.Entries(), std::vector<std::string>{"Placewatch.history"});
}
