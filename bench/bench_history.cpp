// The position history: the room a check takes over a realistic month, storing one check against
// a bare prepared insert of the same rows into SQLite, a scheduled run's site stored in its one
// transaction, opening and closing the History window of a keyword of 100,000 checks, and
// exporting the result pages of ten years of daily checks. Each time bound holds for the median
// of interleaved rounds. Exits 1 when a bound is missed or a step lost data.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "base/Files.h"
#include "history/HistoryChart.h"
#include "history/HistoryExport.h"
#include "history/HistoryStore.h"
#include "history/HistoryWindow.h"
#include "history/Sqlite.h"
#include "platform/Controls.h"
#include "platform/Forms.h"

namespace {

// Storing a check of 100 links, nine in ten of them on the page the day before, against the
// same (check, rank, link) rows put into a table of their own by one prepared statement.
constexpr double kMaxStoreRatio = 1.2;
// A scheduled run's site of ten keywords in its one transaction, per keyword.
constexpr double kMaxSiteSecondsPerKeyword = 0.0002;
constexpr double kMaxOpenSeconds = 0.1;
constexpr double kMinExportBytesPerSecond = 50e6;
// A check of 100 links of which 90 were on the page the day before, as the scheduled run stores
// them: a site's fifty keywords a day.
constexpr double kMaxBytesPerCheck = 900;
constexpr int kKeywordChecks = 100000;
constexpr int kExportChecks = 3650;
constexpr int kStoreIterations = 500;
constexpr int kSiteKeywords = 10;
constexpr int kRounds = 9;
constexpr const char* kSite = "bench.example";
constexpr const char* kKeyword = "blue widgets caf\xE9";
constexpr const char* kExportKeyword = "ten years of widgets";

int failures = 0;
bench::SilentDialogs dialogs;
history::HistoryStore* store = nullptr;
// A copy of the same history for the site's transactions: each side's file holds only its own
// writes, as the bare inserts' does, so neither pays for the checkpoints of the other's pages.
history::HistoryStore* siteStore = nullptr;
platform::TForm* owner = nullptr;
double exportBytes = 0;
std::string folder;

void Fail(benchmark::State& state, const char* what) {
    state.SkipWithError(what);
    ++failures;
}

std::vector<history::ResultLink> Links(int count, int seed) {
    std::vector<history::ResultLink> links;
    for (int i = 1; i <= count; ++i)
        links.push_back({i, "http://www.result-site-" + std::to_string((seed * 31 + i) % 997) +
                                ".example/some/path/page-" + std::to_string(i) + ".html"});
    return links;
}

// Day d of the keyword's ten years: found mostly, lost now and then for a few days at a time.
history::CheckRecord DailyCheck(const std::string& keyword, int day, int links) {
    history::CheckRecord r;
    r.time = history::FormatUtcIso(1500000000 + std::int64_t(day) * 86400);
    r.site = kSite;
    r.keyword = keyword;
    r.pages = 10;
    r.position = day % 40 < 3 ? 0 : 1 + (day * 7) % 60;
    r.links = Links(links, day);
    if (r.position > 0 && r.position <= links) {
        r.links[static_cast<std::size_t>(r.position - 1)].link = "http://bench.example/";
        r.matchLink = "http://bench.example/";
    }
    r.features = text::PageFeatures{static_cast<std::uint16_t>(day % 7 == 0 ? 0x13 : 0x02),
                                    static_cast<std::uint16_t>(day % 21 == 0 ? 0x01 : 0),
                                    day % 4,
                                    {}};
    return r;
}

// A link as result pages hold them: a site, a path of a few parts, now and then a query.
std::string RealisticLink(std::mt19937& random) {
    static const char* const kWords[] = {"garden", "tools",   "shop",   "review", "best",  "guide",
                                         "home",   "outdoor", "supply", "direct", "green", "market",
                                         "online", "store",   "blog",   "forum",  "news",  "pro"};
    static const char* const kEnds[] = {".com", ".org", ".net", ".co.uk", ".de", ".example"};
    auto word = [&] { return std::string(kWords[random() % std::size(kWords)]); };
    std::string link = random() % 3 == 0 ? "http://" : "https://";
    if (random() % 2 == 0) link += "www.";
    link += word() + (random() % 2 == 0 ? "-" + word() : std::string()) +
            kEnds[random() % std::size(kEnds)];
    for (unsigned parts = 1 + random() % 3; parts > 0; --parts)
        link += "/" + word() + "-" + word() + "-" + std::to_string(random() % 10000);
    if (random() % 4 == 0) link += ".html";
    if (random() % 5 == 0) link += "?id=" + std::to_string(random() % 1000000);
    return link;
}

// A keyword's result pages day after day: from one day to the next, ninety links stay (a few
// trading places) and ten new ones come in anywhere on the pages; our site among them.
class RealisticPages {
public:
    RealisticPages(std::mt19937& random, std::string keyword, int index)
        : random_(&random), keyword_(std::move(keyword)), index_(index) {
        for (int i = 0; i < kLinks - 1; ++i) page_.push_back(RealisticLink(*random_));
    }

    history::CheckRecord Next() {
        std::mt19937& random = *random_;
        if (day_ > 0) {
            for (int n = 0; n < kNew; ++n) page_.erase(page_.begin() + random() % page_.size());
            for (int n = 0; n < kNew; ++n)
                page_.insert(page_.begin() + random() % (page_.size() + 1), RealisticLink(random));
            for (int n = 0; n < 5; ++n)
                std::swap(page_[random() % page_.size()], page_[random() % page_.size()]);
        }
        history::CheckRecord r;
        r.time = history::FormatUtcIso(1798000000 + std::int64_t(day_) * 86400 + index_ * 30);
        r.site = kSite;
        r.keyword = keyword_;
        r.pages = 10;
        r.position = 1 + static_cast<int>(random() % kLinks);
        r.matchLink = "https://bench.example/shop/" + std::to_string(index_);
        std::vector<std::string> shown = page_;
        shown.insert(shown.begin() + (r.position - 1), r.matchLink);
        for (int i = 0; i < kLinks; ++i) r.links.push_back({i + 1, shown[std::size_t(i)]});
        // Most first pages show a few blocks and ads, and now and then the site in one of them;
        // drawn apart from the pages, which stay as they were.
        const unsigned mix = static_cast<unsigned>(day_ * 2654435761u + index_ * 40503u);
        text::PageFeatures features;
        features.present = static_cast<std::uint16_t>((mix >> 7) % 512);
        features.held = static_cast<std::uint16_t>(
            mix % 10 == 0 ? features.present & text::FeatureBit(text::PageFeature::FeaturedSnippet)
                          : 0);
        features.ads = static_cast<int>((mix >> 3) % 5);
        r.features = features;
        ++day_;
        return r;
    }

private:
    static constexpr int kLinks = 100, kNew = 10;
    std::mt19937* random_;
    std::string keyword_;
    int index_;
    int day_ = 0;
    std::vector<std::string> page_;
};

// Fifty keywords checked daily for thirty days, a hundred links a check, each day's checks
// stored as a scheduled run stores a site (batched) or one by one as the window stores them.
// Returns the file's size per check once it is closed, or -1 when a check was not stored.
double RealisticMonthBytesPerCheck(const std::string& path, bool batched) {
    constexpr int kKeywords = 50, kDays = 30;
    std::mt19937 random(20261222);
    {
        history::HistoryStore month(path);
        std::vector<RealisticPages> pages;
        for (int k = 0; k < kKeywords; ++k)
            pages.emplace_back(random, "month keyword " + std::to_string(k), k);
        for (int day = 0; day < kDays; ++day) {
            if (batched && !month.BeginBatch()) return -1;
            for (RealisticPages& keyword : pages)
                if (!month.Add(keyword.Next())) {
                    std::printf("could not store the month: %s\n", month.Error().c_str());
                    return -1;
                }
            if (batched && !month.CommitBatch()) return -1;
        }
    }
    const double size = static_cast<double>(bench::FileSize(path)) / (kKeywords * kDays);
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    return size;
}

// The keyword of 100,000 daily checks and the one of ten years, in transactions of a few
// thousand checks.
bool Fill(history::HistoryStore& into) {
    for (int day = 0; day < kKeywordChecks + kExportChecks; ++day) {
        if (day % 5000 == 0 && !(into.CommitBatch() && into.BeginBatch())) return false;
        const bool ours = day < kKeywordChecks;
        if (!into.Add(DailyCheck(ours ? kKeyword : kExportKeyword,
                                 ours ? day : day - kKeywordChecks, 10)))
            return false;
    }
    return into.CommitBatch();
}

// The same rows a check's links are, each put in by a prepared insert, in a transaction a check,
// in a file of the same journal and synchronous mode as the history's.
class BareInserts {
public:
    explicit BareInserts(const std::string& path) {
        db_.Open(path, true, 2000);
        db_.Exec("PRAGMA journal_mode=WAL");
        db_.Exec("PRAGMA synchronous=NORMAL");
        db_.Exec(
            "CREATE TABLE rows(check_id INTEGER NOT NULL, rank INTEGER NOT NULL,"
            " link BLOB NOT NULL)");
        insert_ = std::make_unique<history::sqlite::Statement>(
            db_, "INSERT INTO rows(check_id, rank, link) VALUES(?, ?, ?)");
    }
    ~BareInserts() { insert_.reset(); }
    BareInserts(const BareInserts&) = delete;
    BareInserts& operator=(const BareInserts&) = delete;

    void Add(const history::CheckRecord& r) {
        history::sqlite::Transaction t(db_);
        ++check_;
        for (const history::ResultLink& l : r.links) {
            history::sqlite::Use row(*insert_);
            row->Bind(1, check_).BindInt(2, l.rank).BindBytes(3, l.link).Run();
        }
        t.Commit();
    }

private:
    history::sqlite::Database db_;
    std::unique_ptr<history::sqlite::Statement> insert_;
    std::int64_t check_ = 0;
};
BareInserts* bare = nullptr;

// Each side makes its checks from pages of the same make, before its clock starts.
void BM_StoreOneCheck(benchmark::State& state) {
    static std::mt19937 random(7);
    static RealisticPages pages(random, "stored keyword", 1);
    for (auto _ : state) {
        const history::CheckRecord r = pages.Next();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = store->Add(r);
        state.SetIterationTime(bench::Seconds(t0));
        if (!ok) Fail(state, "the check was not stored");
    }
}

void BM_BareInsertOfTheSameRows(benchmark::State& state) {
    static std::mt19937 random(7);
    static RealisticPages pages(random, "stored keyword", 1);
    for (auto _ : state) {
        const history::CheckRecord r = pages.Next();
        const auto t0 = std::chrono::steady_clock::now();
        bare->Add(r);
        state.SetIterationTime(bench::Seconds(t0));
    }
}

// A scheduled run's site: ten keywords checked one after the other, stored in one transaction.
void BM_StoreSite(benchmark::State& state) {
    static std::mt19937 random(11);
    static std::vector<RealisticPages> site = [] {
        std::vector<RealisticPages> pages;
        for (int k = 0; k < kSiteKeywords; ++k)
            pages.emplace_back(random, "site keyword " + std::to_string(k), k);
        return pages;
    }();
    for (auto _ : state) {
        std::vector<history::CheckRecord> checks;
        for (RealisticPages& keyword : site) checks.push_back(keyword.Next());
        const auto t0 = std::chrono::steady_clock::now();
        bool ok = siteStore->BeginBatch();
        for (const history::CheckRecord& r : checks) ok = siteStore->Add(r) && ok;
        ok = siteStore->CommitBatch() && ok;
        state.SetIterationTime(bench::Seconds(t0) / kSiteKeywords);
        if (!ok) Fail(state, "the site was not stored");
    }
}

QWidget* FindHistoryWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("historyWindow")) return w;
    return nullptr;
}

// What the user waits for: the query, the table and the chart drawn once, and the close.
void BM_OpenAndCloseHistoryWindow(benchmark::State& state) {
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        history::OpenHistoryWindow(*owner, *store, {kSite, {kKeyword}, 1252, nullptr, nullptr});
        QWidget* window = FindHistoryWindow();
        const QPixmap drawn = window != nullptr ? window->grab() : QPixmap();
        delete window;
        state.SetIterationTime(bench::Seconds(t0));
        if (window == nullptr || drawn.isNull()) Fail(state, "the window was not drawn");
    }
}

void BM_ExportResultPages(benchmark::State& state) {
    const std::string path = folder + "pages.csv";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::string csv;
        const bool ok = history::ResultPagesCsv(*store, kSite, {kExportKeyword}, 1252, csv);
        base::WriteFileInPlace(path, csv);
        state.SetIterationTime(bench::Seconds(t0));
        exportBytes = static_cast<double>(csv.size());
        state.SetBytesProcessed(static_cast<std::int64_t>(csv.size()));
        // The header, then ten links for every check, each its own row.
        if (!ok || std::count(csv.begin(), csv.end(), '\n') != kExportChecks * 10 + 1)
            Fail(state, "the export lost rows");
    }
    std::remove(path.c_str());
}

// The rounds of all of them are interleaved (every program's default).
BENCHMARK(BM_StoreOneCheck)
    ->Apply(bench::ManualRounds<kRounds, benchmark::kMicrosecond, kStoreIterations>);
BENCHMARK(BM_BareInsertOfTheSameRows)
    ->Apply(bench::ManualRounds<kRounds, benchmark::kMicrosecond, kStoreIterations>);
BENCHMARK(BM_StoreSite)->Apply(bench::ManualRounds<kRounds, benchmark::kMicrosecond, 20>);
BENCHMARK(BM_OpenAndCloseHistoryWindow)
    ->Apply(bench::ManualRounds<kRounds, benchmark::kMillisecond, 1>);
BENCHMARK(BM_ExportResultPages)->Apply(bench::ManualRounds<kRounds, benchmark::kMillisecond, 1>);

double monthBytesPerCheck = -1;
double oneByOneBytesPerCheck = -1;

bool WithBigHistory(const std::function<void()>& run) {
    // The chart's library as the program loads it when its first History window opens: that
    // first open pays this once, the rounds find it loaded.
    history::SetChartForTesting(nullptr, PLACEWATCH_CHART_MODULE_FILE);
    const auto loading = std::chrono::steady_clock::now();
    QString why;
    if (history::LoadChart(&why) == nullptr) {
        std::printf("the chart library could not be loaded: %s\n", why.toLocal8Bit().constData());
        return false;
    }
    std::printf("the chart library loaded for the first window in %.1f ms\n",
                bench::Seconds(loading) * 1e3);
    // The room a check of 100 links takes on disk over a realistic month, all its links included:
    // as the scheduled run stores it, and one check at a time as the window does.
    monthBytesPerCheck = RealisticMonthBytesPerCheck(folder + "month.history", true);
    oneByOneBytesPerCheck = RealisticMonthBytesPerCheck(folder + "month.history", false);
    if (monthBytesPerCheck < 0 || oneByOneBytesPerCheck < 0) return false;

    const std::string path = folder + "Placewatch.history";
    history::HistoryStore big(path);
    const auto t0 = std::chrono::steady_clock::now();
    if (!Fill(big)) {
        std::printf("could not fill the history: %s\n", big.Error().c_str());
        return false;
    }
    std::printf("%d checks of 10 links stored in %.1f s\n", kKeywordChecks + kExportChecks,
                bench::Seconds(t0));
    big.Close();
    const std::string sitePath = folder + "Site.history";
    base::WriteFileInPlace(sitePath, base::ReadWholeFile(path));
    history::HistoryStore site(sitePath);
    store = &big;
    siteStore = &site;
    const std::string barePath = folder + "bare.sqlite";
    auto bareInserts = std::make_unique<BareInserts>(barePath);
    bare = bareInserts.get();
    platform::TForm form;
    owner = &form;
    run();
    store = nullptr;
    siteStore = nullptr;
    bare = nullptr;
    bareInserts.reset();
    big.Close();
    site.Close();
    for (const std::string& file : {path, barePath, sitePath})
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((file + suffix).c_str());
    return true;
}

void CheckBounds(bench::Verdict& verdict) {
    const bench::RoundsReporter& reporter = verdict.rounds;
    // A number with the given decimals, then its unit.
    auto format = [](int decimals, double value, const char* unit) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
        return std::string(text);
    };
    // The rounds' min/median/max of a benchmark, in the unit given (scale: per second).
    auto spread = [&reporter](const char* name, double scale, const char* unit) {
        const auto it = reporter.rounds.find(name);
        if (it == reporter.rounds.end()) return std::string();
        const auto [low, high] = std::minmax_element(it->second.begin(), it->second.end());
        char text[96];
        std::snprintf(text, sizeof text, "  min/median/max %.3g/%.3g/%.3g %s", *low * scale,
                      bench::Median(it->second) * scale, *high * scale, unit);
        return std::string(text);
    };
    auto line = [&](const char* what, bool within, const std::string& measured,
                    const std::string& bound, const std::string& rounds = {}) {
        std::printf("%-52s %12s (%s) %s%s\n", what, measured.c_str(), bound.c_str(),
                    within ? "ok" : "MISSED", rounds.c_str());
        verdict.Check(within);
    };
    line("disk per check of 100 links over a realistic month",
         monthBytesPerCheck <= kMaxBytesPerCheck, format(0, monthBytesPerCheck, "bytes"),
         "at most " + format(0, kMaxBytesPerCheck, "bytes"));
    std::printf("%-52s %12s\n", "  the same stored one check at a time",
                format(0, oneByOneBytesPerCheck, "bytes").c_str());
    const double storeTime = reporter.Median("BM_StoreOneCheck");
    const double bareTime = reporter.Median("BM_BareInsertOfTheSameRows");
    if (storeTime >= 0 && bareTime > 0) {
        std::printf("%-52s %9.1f us against %.1f us\n", "store one check of 100 links",
                    storeTime * 1e6, bareTime * 1e6);
        line("  against a bare prepared insert of its rows", storeTime / bareTime <= kMaxStoreRatio,
             format(2, storeTime / bareTime, "x"), "at most " + format(1, kMaxStoreRatio, "x"),
             spread("BM_StoreOneCheck", 1e6, "us"));
        std::printf("%-52s %12s %s\n", "", "",
                    spread("BM_BareInsertOfTheSameRows", 1e6, "us").c_str());
    }
    const double siteTime = reporter.Median("BM_StoreSite");
    if (siteTime >= 0)
        line("a scheduled run's site of 10, per keyword", siteTime <= kMaxSiteSecondsPerKeyword,
             format(3, siteTime * 1000, "ms"),
             "at most " + format(1, kMaxSiteSecondsPerKeyword * 1000, "ms"),
             spread("BM_StoreSite", 1e3, "ms"));
    const double openTime = reporter.Median("BM_OpenAndCloseHistoryWindow");
    if (openTime >= 0)
        line("open and close the window of 100,000 checks", openTime <= kMaxOpenSeconds,
             format(1, openTime * 1000, "ms"), "at most " + format(0, kMaxOpenSeconds * 1000, "ms"),
             spread("BM_OpenAndCloseHistoryWindow", 1e3, "ms"));
    const double exportTime = reporter.Median("BM_ExportResultPages");
    if (exportTime > 0) {
        const double rate = exportBytes / exportTime;
        line("export the result pages of 3,650 checks", rate >= kMinExportBytesPerSecond,
             format(0, rate / 1e6, "MB/s"),
             "at least " + format(0, kMinExportBytesPerSecond / 1e6, "MB/s"));
    }
}

}  // namespace

bench::Program bench::ThisProgram() {
    return {
        .app = Program::App::widgets,
        .dialogs = &dialogs,
        .folder = &folder,
        .failures = &failures,
        .around = WithBigHistory,
        .bounds = CheckBounds,
    };
}
