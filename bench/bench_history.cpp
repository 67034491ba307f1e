// The position history: the room a check takes over a realistic month, storing one check,
// opening the History window of a keyword with ten years of daily checks in a history of
// 100,000, and exporting those checks' result pages. Each time bound holds for the median of
// interleaved rounds. Exits 1 when a bound is missed or a step lost data.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "base/Files.h"
#include "history/HistoryExport.h"
#include "history/HistoryStore.h"
#include "history/HistoryWindow.h"
#include "platform/Controls.h"
#include "platform/Forms.h"

namespace {

constexpr double kMaxStoreSeconds = 0.005;
constexpr double kMaxOpenSeconds = 0.3;
constexpr double kMinExportBytesPerSecond = 50e6;
// A check of 100 links of which 90 were on the page the day before.
constexpr double kMaxBytesPerCheck = 1500;
constexpr int kStoredChecks = 100000;
constexpr int kKeywordChecks = 3650;
constexpr int kOtherKeywords = 50;
constexpr int kRounds = 7;
constexpr const char* kSite = "bench.example";
constexpr const char* kKeyword = "blue widgets caf\xE9";

int failures = 0;
bench::SilentDialogs dialogs;
history::HistoryStore* store = nullptr;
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

// Twenty keywords checked daily for thirty days, a hundred links a check: from one day to the
// next, ninety links stay (a few trading places) and ten new ones come in anywhere on the pages.
// Returns the file's size per check once it is closed, or -1 when a check was not stored.
double RealisticMonthBytesPerCheck(const std::string& path) {
    constexpr int kKeywords = 20, kDays = 30, kLinks = 100, kNew = 10;
    std::mt19937 random(20261222);
    {
        history::HistoryStore month(path);
        // The other sites' links of each keyword's pages; ours is put among them each day.
        std::vector<std::vector<std::string>> pages(kKeywords);
        for (auto& page : pages)
            for (int i = 0; i < kLinks - 1; ++i) page.push_back(RealisticLink(random));
        // Day by day, as the scheduled run checks them.
        for (int day = 0; day < kDays; ++day) {
            for (int k = 0; k < kKeywords; ++k) {
                std::vector<std::string>& page = pages[static_cast<std::size_t>(k)];
                if (day > 0) {
                    for (int n = 0; n < kNew; ++n)
                        page.erase(page.begin() + random() % page.size());
                    for (int n = 0; n < kNew; ++n)
                        page.insert(page.begin() + random() % (page.size() + 1),
                                    RealisticLink(random));
                    for (int n = 0; n < 5; ++n)
                        std::swap(page[random() % page.size()], page[random() % page.size()]);
                }
                history::CheckRecord r;
                r.time = history::FormatUtcIso(1798000000 + std::int64_t(day) * 86400 + k * 30);
                r.site = kSite;
                r.keyword = "month keyword " + std::to_string(k);
                r.pages = 10;
                r.position = 1 + static_cast<int>(random() % kLinks);
                r.matchLink = "https://bench.example/shop/" + std::to_string(k);
                std::vector<std::string> shown = page;
                shown.insert(shown.begin() + (r.position - 1), r.matchLink);
                for (int i = 0; i < kLinks; ++i)
                    r.links.push_back({i + 1, shown[static_cast<std::size_t>(i)]});
                if (!month.Add(r)) {
                    std::printf("could not store the month: %s\n", month.Error().c_str());
                    return -1;
                }
            }
        }
    }
    const double size = static_cast<double>(bench::FileSize(path)) / (kKeywords * kDays);
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    return size;
}

bool Fill(history::HistoryStore& into) {
    int stored = 0;
    for (int day = 0; day < kKeywordChecks; ++day, ++stored)
        if (!into.Add(DailyCheck(kKeyword, day, 10))) return false;
    for (int k = 0; stored < kStoredChecks; ++k)
        for (int day = 0;
             day < (kStoredChecks - kKeywordChecks) / kOtherKeywords + 1 && stored < kStoredChecks;
             ++day, ++stored)
            if (!into.Add(DailyCheck("keyword " + std::to_string(k), day, 10))) return false;
    return true;
}

void BM_StoreOneCheck(benchmark::State& state) {
    static int day = 0;
    for (auto _ : state) {
        const history::CheckRecord r = DailyCheck("stored keyword", day++, 100);
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = store->Add(r);
        state.SetIterationTime(bench::Seconds(t0));
        if (!ok) Fail(state, "the check was not stored");
    }
}

QWidget* FindHistoryWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("historyWindow")) return w;
    return nullptr;
}

// What the user waits for: the query, the table and the chart drawn once.
void BM_OpenHistoryWindow(benchmark::State& state) {
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        history::OpenHistoryWindow(*owner, *store, {kSite, {kKeyword}, 1252, nullptr, nullptr});
        QWidget* window = FindHistoryWindow();
        const QPixmap drawn = window != nullptr ? window->grab() : QPixmap();
        state.SetIterationTime(bench::Seconds(t0));
        if (window == nullptr || drawn.isNull()) Fail(state, "the window was not drawn");
        delete window;
    }
}

void BM_ExportResultPages(benchmark::State& state) {
    const std::string path = folder + "pages.csv";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::string csv;
        const bool ok = history::ResultPagesCsv(*store, kSite, {kKeyword}, 1252, csv);
        platform::WriteFileInPlace(path, csv);
        state.SetIterationTime(bench::Seconds(t0));
        exportBytes = static_cast<double>(csv.size());
        state.SetBytesProcessed(static_cast<std::int64_t>(csv.size()));
        // The header, then ten links for every check, each its own row.
        if (!ok || std::count(csv.begin(), csv.end(), '\n') != kKeywordChecks * 10 + 1)
            Fail(state, "the export lost rows");
    }
    std::remove(path.c_str());
}

// One run per repetition; the repetitions of all three are interleaved (set in main).
BENCHMARK(BM_StoreOneCheck)
    ->Iterations(1)
    ->Repetitions(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHistoryWindow)
    ->Iterations(1)
    ->Repetitions(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportResultPages)
    ->Iterations(1)
    ->Repetitions(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::TApplication app(argc, argv);
    if (!bench::InitializeInterleaved(argc, argv)) return 1;
    bench::StateFolder state(dialogs);
    if (!state.Ok()) return 1;
    folder = state.Path();

    // The room a check of 100 links takes on disk over a realistic month, all its links included.
    const double monthBytesPerCheck = RealisticMonthBytesPerCheck(state.Path() + "month.history");
    if (monthBytesPerCheck < 0) return 1;

    const std::string path = state.Path() + "Placewatch.history";
    history::HistoryStore big(path);
    const auto t0 = std::chrono::steady_clock::now();
    if (!Fill(big)) {
        std::printf("could not fill the history: %s\n", big.Error().c_str());
        return 1;
    }
    std::printf("%d checks of 10 links stored in %.1f s\n", kStoredChecks, bench::Seconds(t0));
    store = &big;
    platform::TForm form;
    owner = &form;

    bench::RoundsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double storeTime = reporter.Median("BM_StoreOneCheck");
    const double openTime = reporter.Median("BM_OpenHistoryWindow");
    const double exportTime = reporter.Median("BM_ExportResultPages");
    bool ok = failures == 0 && dialogs.shown == 0;
    auto line = [&](const char* what, bool within, const std::string& measured,
                    const std::string& bound) {
        std::printf("%-52s %12s (%s) %s\n", what, measured.c_str(), bound.c_str(),
                    within ? "ok" : "MISSED");
        ok = ok && within;
    };
    // A number with the given decimals, then its unit; "at most 2 ms" for a bound.
    auto format = [](int decimals, double value, const char* unit) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
        return std::string(text);
    };
    auto bound = [](const char* what, double value, const char* unit) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %g %s", what, value, unit);
        return std::string(text);
    };
    line("disk per check of 100 links over a realistic month",
         monthBytesPerCheck <= kMaxBytesPerCheck, format(0, monthBytesPerCheck, "bytes"),
         bound("at most", kMaxBytesPerCheck, "bytes"));
    if (storeTime >= 0)
        line("store one check of 100 links", storeTime <= kMaxStoreSeconds,
             format(2, storeTime * 1000, "ms"), bound("at most", kMaxStoreSeconds * 1000, "ms"));
    if (openTime >= 0)
        line("open the window of 3,650 checks in 100,000", openTime <= kMaxOpenSeconds,
             format(1, openTime * 1000, "ms"), bound("at most", kMaxOpenSeconds * 1000, "ms"));
    if (exportTime > 0) {
        const double rate = exportBytes / exportTime;
        line("export the result pages of 3,650 checks", rate >= kMinExportBytesPerSecond,
             format(0, rate / 1e6, "MB/s"),
             bound("at least", kMinExportBytesPerSecond / 1e6, "MB/s"));
    }
    store = nullptr;
    big.Close();
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    return ok ? 0 : 1;
}
