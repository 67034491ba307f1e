// What the benchmarks share: dialogs that never wait, a state folder, the rounds and their median.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

}  // namespace bench
