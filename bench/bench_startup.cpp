// Start-up to the window shown and the save at exit, with big histories and notes in the state
// folder: each bounded in time, and growing no faster than the state it reads and writes. Exits 1
// when a bound or a ratio is exceeded, or when the window did not read or write its state whole.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "base/Classes.h"
#include "base/CodePage.h"
#include "base/Files.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "window/GoogleU1.h"

namespace {

constexpr double kMaxSeconds = 0.5;
constexpr double kMaxGrowth = 12.0;
constexpr int kSmallItems = 10000;
constexpr int kBigItems = 100000;
constexpr int kSmallNotesKiB = 102;  // 0.1 MiB
constexpr int kBigNotesKiB = 1024;
// Notes of one line without a blank, as a pasted blob: the window shown within a second, and ten
// times the notes at most twelve times the time, each the median of interleaved rounds.
constexpr double kMaxOneLineSeconds = 1.0;
constexpr int kSmallOneLineKiB = 410;  // 0.4 MiB
constexpr int kBigOneLineKiB = 4096;
constexpr int kOneLineRounds = 5;

int failures = 0;
std::string folder;

bench::SilentDialogs dialogs;

std::string History(int items, const char* prefix) {
    std::string text;
    text.reserve(static_cast<std::size_t>(items) * 24);
    for (int i = 0; i < items; ++i) text += prefix + std::to_string(i) + "\r\n";
    return text;
}

// Lines of varying length with some 1252 letters, as notes typed over a long time.
std::string Notes(int kib) {
    const std::size_t size = static_cast<std::size_t>(kib) * 1024;
    std::string text;
    text.reserve(size + 256);
    for (int i = 0; text.size() < size; ++i) {
        text += "Note " + std::to_string(i) + ": checked keyword " + std::to_string(i % 977) +
                " for site" + std::to_string(i % 31) + ".example, caf\xE9 r\xE9sum\xE9";
        for (int w = 0; w < i % 23; ++w) text += " more words";
        text += "\r\n";
    }
    // The memo gives back no line break after its last line; the file ends the same way.
    text.resize(size);
    while (text.back() == '\r' || text.back() == '\n') text.pop_back();
    return text;
}

struct StateFiles {
    std::string keywords, urls, notes;
};

const StateFiles& Files(int items, int notesKiB) {
    static std::map<std::pair<int, int>, StateFiles> cache;
    StateFiles& files = cache[{items, notesKiB}];
    if (files.keywords.empty())
        files = {History(items, "keyword "), History(items, "http://www.site"), Notes(notesKiB)};
    return files;
}

void WriteState(const StateFiles& files) {
    base::WriteFileInPlace(folder + "cb1.dat", files.keywords);
    base::WriteFileInPlace(folder + "cb2.dat", files.urls);
    base::WriteFileInPlace(folder + "log.dat", files.notes);
}

std::unique_ptr<TForm1> Start() {
    auto form = std::make_unique<TForm1>();
    form->ShowCentered();
    platform::Application->ProcessMessages();
    return form;
}

// A start that read less than was there would look fast for the wrong reason.
void CheckLoaded(const TForm1& form, int items, const StateFiles& files, bool& ok) {
    ok = ok && form.ComboBox1->Count() == items && form.ComboBox2->Count() == items &&
         form.Memo1->Text().size() == files.notes.size();
}

// The same for an exit that wrote less.
void CheckSaved(const StateFiles& files, bool& ok) {
    ok = ok &&
         bench::FileSize(folder + "cb1.dat") == static_cast<long long>(files.keywords.size()) &&
         bench::FileSize(folder + "cb2.dat") == static_cast<long long>(files.urls.size()) &&
         bench::FileSize(folder + "log.dat") == static_cast<long long>(files.notes.size());
}

void Report(benchmark::State& state, bool ok) {
    if (!ok) {
        state.SkipWithError("the state was not read or written whole");
        ++failures;
    }
}

void BM_Start(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const StateFiles& files = Files(items, static_cast<int>(state.range(1)));
    bool ok = true;
    for (auto _ : state) {
        WriteState(files);
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<TForm1> form = Start();
        state.SetIterationTime(bench::Seconds(t0));
        CheckLoaded(*form, items, files, ok);
        form.reset();
    }
    Report(state, ok);
}

void BM_Exit(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const StateFiles& files = Files(items, static_cast<int>(state.range(1)));
    bool ok = true;
    for (auto _ : state) {
        WriteState(files);
        std::unique_ptr<TForm1> form = Start();
        CheckLoaded(*form, items, files, ok);
        const auto t0 = std::chrono::steady_clock::now();
        form.reset();
        state.SetIterationTime(bench::Seconds(t0));
        CheckSaved(files, ok);
    }
    Report(state, ok);
}

void BM_StartOneLineNotes(benchmark::State& state) {
    const std::string notes(static_cast<std::size_t>(state.range(0)) * 1024, 'x');
    bool ok = true;
    for (auto _ : state) {
        for (const char* name : {"cb1.dat", "cb2.dat"}) std::remove((folder + name).c_str());
        base::WriteFileInPlace(folder + "log.dat", notes);
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<TForm1> form = Start();
        state.SetIterationTime(bench::Seconds(t0));
        ok = ok && form->Memo1->Text() == notes;
        form.reset();
    }
    Report(state, ok);
}

// Single runs, repeated: the fastest is the one least disturbed by the rest of the machine.
BENCHMARK(BM_Start)
    ->Args({kSmallItems, kSmallNotesKiB})
    ->Args({kBigItems, kBigNotesKiB})
    ->Apply(bench::ManualRounds<7>);
BENCHMARK(BM_Exit)
    ->Args({kSmallItems, kSmallNotesKiB})
    ->Args({kBigItems, kBigNotesKiB})
    ->Apply(bench::ManualRounds<7>);
// Rounds of both sizes interleave (the run turns on random interleaving), so a busy spell of the
// machine falls on both alike, and the median passes over one that hit a single round.
BENCHMARK(BM_StartOneLineNotes)
    ->Arg(kSmallOneLineKiB)
    ->Arg(kBigOneLineKiB)
    ->Apply(bench::ManualRounds<kOneLineRounds>);

std::string Name(const char* function, int items, int notesKiB) {
    return std::string(function) + "/" + std::to_string(items) + "/" + std::to_string(notesKiB);
}

void CheckBounds(bench::Verdict& verdict) {
    const std::map<std::string, double> times = verdict.rounds.Fastest();
    for (const char* function : {"BM_Start", "BM_Exit"}) {
        const auto small = times.find(Name(function, kSmallItems, kSmallNotesKiB));
        const auto big = times.find(Name(function, kBigItems, kBigNotesKiB));
        if (big != times.end()) {
            const bool within = big->second <= kMaxSeconds;
            std::printf("%-8s 100k items, 1 MiB notes   %7.1f ms (at most %.0f ms) %s\n", function,
                        big->second * 1000, kMaxSeconds * 1000, within ? "ok" : "TOO SLOW");
            verdict.Check(within);
        }
        if (small != times.end() && big != times.end()) {
            const double ratio = big->second / small->second;
            const bool within = ratio <= kMaxGrowth;
            std::printf("%-8s 100k / 10k items          %7.2fx (at most %.0fx) %s\n", function,
                        ratio, kMaxGrowth, within ? "ok" : "TOO SLOW");
            verdict.Check(within);
        }
    }
    const double small =
        verdict.rounds.Median("BM_StartOneLineNotes/" + std::to_string(kSmallOneLineKiB));
    const double big =
        verdict.rounds.Median("BM_StartOneLineNotes/" + std::to_string(kBigOneLineKiB));
    if (big >= 0) {
        const bool within = big <= kMaxOneLineSeconds;
        std::printf("BM_StartOneLineNotes 4 MiB median %7.1f ms (at most %.0f ms) %s\n", big * 1000,
                    kMaxOneLineSeconds * 1000, within ? "ok" : "TOO SLOW");
        verdict.Check(within);
    }
    if (small > 0 && big >= 0) {
        const double ratio = big / small;
        const bool within = ratio <= kMaxGrowth;
        std::printf("BM_StartOneLineNotes 4 / 0.4 MiB   %7.2fx (at most %.0fx) %s\n", ratio,
                    kMaxGrowth, within ? "ok" : "TOO SLOW");
        verdict.Check(within);
    }
}

}  // namespace

bench::Program bench::ThisProgram() {
    return {
        .app = Program::App::widgets,
        .dialogs = &dialogs,
        .folder = &folder,
        .failures = &failures,
        .bounds = CheckBounds,
    };
}
