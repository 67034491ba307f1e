// The tracked sites' state: reading and writing mode2.dat with a million keywords, bounded in time
// and linear in its lines, and moving one big site's table into the list view and back. Exits 1
// when a bound or a ratio is exceeded, or when a step lost or changed data.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "base/Classes.h"
#include "base/CodePage.h"
#include "base/Files.h"
#include "history/HistoryStore.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "support/FormAccess.h"
#include "window/GoogleU1.h"

namespace {

constexpr double kMaxFileSeconds = 2.0;
constexpr double kMaxTableSeconds = 0.1;
constexpr double kMaxGrowth = 12.0;
constexpr int kKeywordsPerSite = 1000;
constexpr int kFewSites = 100;
constexpr int kManySites = 1000;
constexpr int kTableKeywords = 10000;
constexpr int kHistoryKeywords = 1000;
constexpr int kHistoryDays = 30;
constexpr double kMaxPickSeconds = 0.5;

int failures = 0;
std::string folder;
TForm1* form = nullptr;

bench::SilentDialogs dialogs;

// Checked, never checked, and lost positions, with bests and dates to match.
std::string Position(int site, int k) {
    const int v = (site * 7 + k * 13) % 101;
    return v == 0 ? "n/a" : v == 1 ? "" : std::to_string(v);
}
std::string Best(int site, int k) {
    const int v = (site * 5 + k * 11) % 97;
    return v < 2 ? "" : std::to_string(v);
}
std::string Date(int site, int k) {
    return (site + k) % 50 == 0 ? "" : std::to_string(1 + k % 28) + ".05.2024";
}
std::string Keyword(int site, int k) {
    return "keyword " + std::to_string(site) + " caf\xE9 " + std::to_string(k);
}

struct Table {
    std::string Keywords, Positions, Bests, Dates;
};

bool Same(const TURLKeywords& k, const Table& t) {
    return k.Keywords == t.Keywords && k.Positions == t.Positions && k.Bests == t.Bests &&
           k.Dates == t.Dates;
}

Table Site(int site, int keywords) {
    Table t;
    for (int k = 0; k < keywords; ++k) {
        t.Keywords += Keyword(site, k) + "\r\n";
        t.Positions += Position(site, k) + "\r\n";
        t.Bests += Best(site, k) + "\r\n";
        t.Dates += Date(site, k) + "\r\n";
    }
    return t;
}

// The file as the window writes it.
std::string TrackingFile(int sites) {
    std::string text = "1\r\n" + std::to_string(sites) + "\r\n";
    text.reserve(static_cast<std::size_t>(sites) * kKeywordsPerSite * 40);
    for (int s = 0; s < sites; ++s) {
        text += "http://www.site" + std::to_string(s) + ".example/\r\n2\r\n" +
                std::to_string(kKeywordsPerSite) + "\r\n";
        for (auto line : {Keyword, Position, Best, Date})
            for (int k = 0; k < kKeywordsPerSite; ++k) text += line(s, k) + "\r\n";
    }
    return text;
}

const std::string& Tracking(int sites) {
    static std::map<int, std::string> files;
    std::string& file = files[sites];
    if (file.empty()) file = TrackingFile(sites);
    return file;
}

// The window reads and writes its sites once per run, into memory fresh from the system. Without
// this, the small case would reuse the heap the previous iteration left, while the big one, in
// blocks too large for the heap, would be handed new pages every time and pay their first touch.
void StartWithFreshMemory() {
    malloc_trim(0);
}

void Report(benchmark::State& state, bool ok, const char* what) {
    if (!ok) {
        state.SkipWithError(what);
        ++failures;
    }
}

bool LoadedWhole(int sites) {
    if (form->ComboBox3->Count() != sites) return false;
    const auto* last = static_cast<const TURLKeywords*>(form->ComboBox3->Object(sites - 1));
    return Same(*last, Site(sites - 1, kKeywordsPerSite));
}

void BM_LoadTrackingData(benchmark::State& state) {
    const int sites = static_cast<int>(state.range(0));
    base::WriteFileInPlace(folder + "mode2.dat", Tracking(sites));
    for (auto _ : state) {
        form->ComboBox3->Clear();
        StartWithFreshMemory();
        const auto t0 = std::chrono::steady_clock::now();
        TForm1Access::LoadTrackingData(*form);
        state.SetIterationTime(bench::Seconds(t0));
    }
    Report(state, LoadedWhole(sites), "the sites were not read whole");
    state.counters["lines"] = static_cast<double>(sites) * (3 + 4 * kKeywordsPerSite) + 2;
    form->ComboBox3->Clear();
}

void BM_SaveTrackingData(benchmark::State& state) {
    const int sites = static_cast<int>(state.range(0));
    base::WriteFileInPlace(folder + "mode2.dat", Tracking(sites));
    form->ComboBox3->Clear();
    TForm1Access::LoadTrackingData(*form);
    for (auto _ : state) {
        StartWithFreshMemory();
        const auto t0 = std::chrono::steady_clock::now();
        TForm1Access::SaveTrackingData(*form);
        state.SetIterationTime(bench::Seconds(t0));
    }
    Report(state, base::ReadWholeFile(folder + "mode2.dat") == Tracking(sites),
           "the file written differs from the one read");
    form->ComboBox3->Clear();
}

const TURLKeywords& BigTable() {
    static const std::unique_ptr<TURLKeywords> table = [] {
        Table t = Site(7, kTableKeywords);
        auto k = std::make_unique<TURLKeywords>();
        k->Keywords = std::move(t.Keywords);
        k->Positions = std::move(t.Positions);
        k->Bests = std::move(t.Bests);
        k->Dates = std::move(t.Dates);
        return k;
    }();
    return *table;
}

// What the user waits for: the rows put in and the list drawn.
void BM_ShowKeywordTable(benchmark::State& state) {
    form->ListView2->Clear();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        TForm1Access::ShowKeywordTable(*form, BigTable());
        platform::Application->ProcessMessages();
        state.SetIterationTime(bench::Seconds(t0));
    }
    Report(state,
           form->ListView2->Count() == kTableKeywords &&
               form->ListView2->SubItem(kTableKeywords - 1, 2) == Date(7, kTableKeywords - 1),
           "the table was not shown whole");
}

void BM_StoreKeywordTable(benchmark::State& state) {
    TForm1Access::ShowKeywordTable(*form, BigTable());
    platform::Application->ProcessMessages();
    TURLKeywords stored;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        TForm1Access::StoreKeywordTable(*form, stored);
        state.SetIterationTime(bench::Seconds(t0));
    }
    const TURLKeywords& big = BigTable();
    Report(state, Same(stored, {big.Keywords, big.Positions, big.Bests, big.Dates}),
           "the table stored differs from the one shown");
    form->ListView2->Clear();
}

// Picking a site whose 1,000 keywords were checked daily for a month: its table and its "Change"
// column, each keyword's read from the history.
void BM_PickSiteWithHistory(benchmark::State& state) {
    static bool kept = false;
    if (!kept) {
        history::HistoryStore store(folder + "Placewatch.history");
        for (int day = 0; day < kHistoryDays; ++day) {
            for (int k = 0; k < kHistoryKeywords; ++k) {
                history::CheckRecord r;
                r.time = history::FormatUtcIso(1767225600 + day * 86400 + k);
                r.site = "bench.example";
                r.keyword = Keyword(9, k);
                r.codePage = base::ActiveCodePage();
                r.pages = 10;
                r.position = 1 + (k + day) % 50;
                r.matchLink = "http://bench.example/" + std::to_string(k);
                if (!store.Add(r)) {
                    Report(state, false, "the history could not be written");
                    return;
                }
            }
        }
        kept = true;
    }
    const Table t = Site(9, kHistoryKeywords);
    auto site = std::make_unique<TURLKeywords>();
    site->Keywords = t.Keywords;
    site->Positions = t.Positions;
    site->Bests = t.Bests;
    site->Dates = t.Dates;
    form->ComboBox3->Clear();
    form->ComboBox3->Add("bench.example", std::move(site));
    form->ComboBox3->SetItemIndex(0);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        form->ComboBox3Click();
        platform::Application->ProcessMessages();
        state.SetIterationTime(bench::Seconds(t0));
    }
    Report(state,
           form->ListView2->Count() == kHistoryKeywords &&
               form->ListView2->ShownCell(kHistoryKeywords - 1, 0) == "\u2193 1",
           "the table's changes were not shown");
    form->ComboBox3->Clear();
    form->ListView2->Clear();
}

// Few runs of the big cases, repeated: the fastest is the one least disturbed by the machine.
BENCHMARK(BM_LoadTrackingData)->Arg(kFewSites)->Arg(kManySites)->Apply(bench::ManualRounds<5>);
BENCHMARK(BM_SaveTrackingData)->Arg(kFewSites)->Arg(kManySites)->Apply(bench::ManualRounds<5>);
BENCHMARK(BM_ShowKeywordTable)->Apply(bench::ManualRounds<3, benchmark::kMillisecond, 5>);
BENCHMARK(BM_PickSiteWithHistory)->Apply(bench::ManualRounds<3, benchmark::kMillisecond, 3>);
BENCHMARK(BM_StoreKeywordTable)->Apply(bench::ManualRounds<3, benchmark::kMillisecond, 5>);

// Started in an empty folder, on the page with the keyword table, as a user would see it.
bool InTheWindow(const std::function<void()>& run) {
    auto window = std::make_unique<TForm1>();
    window->PageControl1->SetActivePageIndex(1);
    window->ShowCentered();
    platform::Application->ProcessMessages();
    form = window.get();
    run();
    window->ComboBox3->Clear();
    window->ListView2->Clear();
    form = nullptr;
    return true;
}

void CheckBounds(bench::Verdict& verdict) {
    const std::map<std::string, double> times = verdict.rounds.Fastest();

    struct Bound {
        const char* what;
        const char* name;
        double most;
        bool bySites;  // also checked for growth from the few sites to the many
    };
    const std::string many = "/" + std::to_string(kManySites);
    const std::string few = "/" + std::to_string(kFewSites);
    const Bound bounds[] = {
        {"load 1,000 sites x 1,000 keywords", "BM_LoadTrackingData", kMaxFileSeconds, true},
        {"save 1,000 sites x 1,000 keywords", "BM_SaveTrackingData", kMaxFileSeconds, true},
        {"show a 10,000-keyword table", "BM_ShowKeywordTable", kMaxTableSeconds, false},
        {"store a 10,000-keyword table", "BM_StoreKeywordTable", kMaxTableSeconds, false},
        {"pick a site of 1,000 keywords x 30 checks", "BM_PickSiteWithHistory", kMaxPickSeconds,
         false},
    };
    for (const Bound& bound : bounds) {
        const auto it = times.find(bound.name + (bound.bySites ? many : std::string()));
        if (it == times.end()) continue;  // filtered out
        const bool within = it->second <= bound.most;
        std::printf("%-36s %8.1f ms (at most %.0f ms) %s\n", bound.what, it->second * 1000,
                    bound.most * 1000, within ? "ok" : "TOO SLOW");
        verdict.Check(within);
        if (!bound.bySites) continue;
        const auto small = times.find(bound.name + few);
        if (small == times.end()) continue;
        const double ratio = it->second / small->second;
        const bool linear = ratio <= kMaxGrowth;
        std::printf("%-36s %8.2fx (at most %.0fx) %s\n",
                    (std::string(bound.name + 3) + " 1,000 / 100 sites").c_str(), ratio, kMaxGrowth,
                    linear ? "ok" : "TOO SLOW");
        verdict.Check(linear);
    }
}

}  // namespace

bench::Program bench::ThisProgram() {
    return {
        .app = Program::App::widgets,
        // Its bounds hold the fastest round, but the growth from the few sites to the many
        // compares two benchmarks: their rounds interleaved, a busy stretch of the machine weighs
        // on both (run back to back, the save's growth ranged 7x to 14x; interleaved, 10x to 11x).
        .dialogs = &dialogs,
        .folder = &folder,
        .failures = &failures,
        .around = InTheWindow,
        .bounds = CheckBounds,
    };
}
