// What the window benchmarks share: dialogs that never wait, a state folder, a reporter.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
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
    int shown = 0;

private:
    void Note(const std::string& text) {
        if (shown++ == 0) std::printf("unexpected dialog: %s\n", text.c_str());
    }
};

// Keeps the fastest time (seconds) of each benchmark and argument while printing as usual.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    explicit RecordingReporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const double t = run.real_accumulated_time / static_cast<double>(run.iterations);
                std::string name = run.run_name.function_name;
                if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
                auto [it, fresh] = times.emplace(name, t);
                if (!fresh && t < it->second) it->second = t;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// A fresh state folder with the dialogs silenced, for the whole run; its files go with it.
class StateFolder {
public:
    explicit StateFolder(SilentDialogs& dialogs) {
        char pattern[] = "/tmp/placewatch-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        folder_ = std::string(pattern) + "/";
        platform::SetStateFolderForTesting(folder_);
        platform::SetActiveCodePage(1252);
        platform::SetDialogProvider(&dialogs);
    }
    ~StateFolder() {
        platform::SetDialogProvider(nullptr);
        platform::SetStateFolderForTesting("");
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
