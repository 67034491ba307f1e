// What the benchmarks share: one main for every program (bench::Program), the shapes of their
// rounds, dialogs that never wait, a state folder, the rounds and their median.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/CodePage.h"
#include "base/Files.h"
#include "platform/Dialogs.h"
#include "platform/Seams.h"

namespace bench {

// Every box would wait for a user who is not there; what was shown is counted instead.
class SilentDialogs final : public platform::DialogProvider {
public:
    void ShowMessage(const std::string&, const std::string& text) override { Note(text); }
    void ShowError(const std::string&, const std::string& text) override { Note(text); }
    bool Confirm(const std::string&, const std::string& text) override {
        Note(text);
        return false;
    }
    bool InputQuery(const std::string&, const std::string& prompt, std::string&) override {
        Note(prompt);
        return false;
    }
    bool Save(const platform::SaveDialogOptions& options, std::string&) override {
        Note(options.Title);
        return false;
    }
    bool EditSearchSettings(platform::SearchSettingsChoice&) override {
        Note("Search settings");
        return false;
    }
    bool InputKeywordList(platform::KeywordListChoice&) override {
        Note("Add keywords");
        return false;
    }
    void EditSchedule(platform::ScheduleChoice&) override {}
    int shown = 0;

private:
    void Note(const std::string& text) {
        if (shown++ == 0) std::printf("unexpected dialog: %s\n", text.c_str());
    }
};

// Every repetition's time (seconds) of each benchmark and argument ("BM_Name/arg"), printed as
// usual. With --benchmark_enable_random_interleaving and Repetitions a busy moment of the machine
// weighs on one round of each benchmark, not on every round of one.
class RoundsReporter : public benchmark::ConsoleReporter {
public:
    explicit RoundsReporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                std::string name = run.run_name.function_name;
                if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
                rounds[name].push_back(run.real_accumulated_time /
                                       static_cast<double>(run.iterations));
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // The fastest round of each: the one least disturbed by the rest of the machine.
    std::map<std::string, double> Fastest() const {
        std::map<std::string, double> fastest;
        for (const auto& [name, times] : rounds)
            fastest[name] = *std::min_element(times.begin(), times.end());
        return fastest;
    }
    // The median of name's rounds; -1 when it did not run (filtered out).
    double Median(const std::string& name) const;

    std::map<std::string, std::vector<double>> rounds;
};

// Initializes the library with the repetitions of all benchmarks interleaved; false when an
// argument is not the library's.
inline bool InitializeInterleaved(int argc, char** argv) {
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

// The file's size in bytes; -1 when it is missing, so an empty file is told apart.
inline long long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double RoundsReporter::Median(const std::string& name) const {
    const auto it = rounds.find(name);
    return it == rounds.end() ? -1 : bench::Median(it->second);
}

// A fresh state folder with the dialogs silenced, for the whole run; its files go with it.
class StateFolder {
public:
    explicit StateFolder(SilentDialogs& dialogs) {
        char pattern[] = "/tmp/placewatch-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        folder_ = std::string(pattern) + "/";
        base::SetStateFolderForTesting(folder_);
        base::SetActiveCodePage(1252);
        platform::SetDialogProvider(&dialogs);
    }
    ~StateFolder() {
        platform::SetDialogProvider(nullptr);
        base::SetStateFolderForTesting("");
        if (folder_.empty()) return;
        for (const char* name : {"cb1.dat", "cb2.dat", "log.dat", "Placewatch.ini", "mode2.dat"})
            std::remove((folder_ + name).c_str());
        ::rmdir(folder_.c_str());
    }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    bool Ok() const { return !folder_.empty(); }
    const std::string& Path() const { return folder_; }

private:
    std::string folder_;
};

// The shapes of a benchmark's rounds, for BENCHMARK(...)->Apply(...).

// Rounds the benchmark times itself (SetIterationTime), each of Iterations.
template <int Repetitions, benchmark::TimeUnit Unit = benchmark::kMillisecond, int Iterations = 1>
void ManualRounds(benchmark::internal::Benchmark* b) {
    b->Iterations(Iterations)->Repetitions(Repetitions)->UseManualTime()->Unit(Unit);
}

// Rounds of a CPU-bound step the library times, each of at least MinTime seconds.
template <double MinTime, int Repetitions = 5>
void TimedRounds(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->MinTime(MinTime)->Repetitions(Repetitions);
}

// Rounds by the wall clock, each a single run.
template <int Repetitions, benchmark::TimeUnit Unit = benchmark::kMillisecond>
void RealRounds(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Repetitions(Repetitions)->Unit(Unit)->UseRealTime();
}

// One run, of a benchmark that holds its rounds and its reference inside and counts its own
// misses.
inline void Once(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The bounds' judgement once the rounds are in: every bound prints its line, and one miss fails
// the program after the others have printed theirs.
class Verdict {
public:
    explicit Verdict(const RoundsReporter& reporter) : rounds(reporter) {}

    // Notes a bound's outcome.
    void Check(bool within) { ok_ = ok_ && within; }
    bool Ok() const { return ok_; }

    const RoundsReporter& rounds;

private:
    bool ok_ = true;
};

// What a benchmark program is beyond its benchmarks: what they need around them and the bounds
// their rounds are held to. Each program defines ThisProgram(); the one main runs it.
struct Program {
    enum class App { none, core, widgets };
    App app = App::none;
    // Every benchmark's repetitions interleaved with the others', so a busy moment of the machine
    // weighs on one round of each, not on every round of one; off where each benchmark holds its
    // own rounds, or the bounds take the fastest round.
    bool interleaved = true;
    benchmark::ConsoleReporter::OutputOptions output = benchmark::ConsoleReporter::OO_Defaults;
    // Silenced for the run, in a fresh state folder; a box shown fails the program.
    SilentDialogs* dialogs = nullptr;
    // Where the state folder's path goes before the run.
    std::string* folder = nullptr;
    // What the benchmarks counted as failed themselves (a lost row, a step that did not finish).
    const int* failures = nullptr;
    // What the benchmarks need set once, before the run.
    std::function<void()> setUp = {};
    // Sets up what the benchmarks need, calls run, and takes it down; false when it could not be
    // set up, which fails the program.
    std::function<bool(const std::function<void()>& run)> around = {};
    std::function<void(Verdict&)> bounds = {};
};

Program ThisProgram();

}  // namespace bench
