// The program's window from the start of its process to its first paint, and what is resident
// then, against a bare Qt Widgets window in a program linked against the same libraries: each a
// process of its own, started in interleaved rounds, the medians of each bounded by a ratio.
// Beside them, unbounded, what tells the difference apart: the bare window with one line of text,
// and linked against Qt Widgets alone. Exits 1 when a bound is missed or a start did not paint.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"

extern char** environ;

namespace {

constexpr double kMaxTimeRatio = 1.2;
constexpr double kMaxResidentRatio = 1.2;
// A start to the first paint is about 20 ms, and this machine's moments vary it by a quarter:
// over 15 rounds a run's medians moved by as much as the bound allows, over 31 they hold.
constexpr int kRounds = 31;

int failures = 0;
std::string stateHome;
// The program's probe, copied into stateHome: a portable copy keeps its state beside itself.
std::string programCopy;
// Each round's resident KiB at the first paint, by benchmark.
std::map<std::string, std::vector<double>> resident;
// What a start had mapped at its first paint that the program loads only when first needed.
struct Mapped {
    bool curl = false;
    bool charts = false;
};
// By benchmark: what any of its rounds had mapped.
std::map<std::string, Mapped> mappedAtStart;

// Starts program and waits for its first paint: the seconds to it, what it had resident, and
// whether it had libcurl and Qt Charts mapped.
bool StartToFirstPaint(const char* program, double& seconds, long& kib, Mapped& mapped) {
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return false;
    }
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    seconds = bench::Seconds(t0);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    int curlMapped = 0, chartsMapped = 0;
    const bool painted =
        std::sscanf(line.c_str(), "painted %ld %d %d", &kib, &curlMapped, &chartsMapped) == 3;
    mapped = {curlMapped != 0, chartsMapped != 0};
    return painted && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Start(benchmark::State& state, const char* program, const char* name) {
    for (auto _ : state) {
        double seconds = 0;
        long kib = 0;
        Mapped mapped;
        if (!StartToFirstPaint(program, seconds, kib, mapped)) {
            state.SkipWithError("the window did not paint");
            ++failures;
            return;
        }
        state.SetIterationTime(seconds);
        Mapped& any = mappedAtStart[name];
        any.curl = any.curl || mapped.curl;
        any.charts = any.charts || mapped.charts;
        resident[name].push_back(static_cast<double>(kib));
    }
}

void BM_ProgramWindow(benchmark::State& state) {
    Start(state, programCopy.c_str(), "BM_ProgramWindow");
}
void BM_BareWindow(benchmark::State& state) {
    Start(state, PLACEWATCH_PROBE_BARE, "BM_BareWindow");
}
void BM_BareWindowWithText(benchmark::State& state) {
    Start(state, PLACEWATCH_PROBE_TEXT, "BM_BareWindowWithText");
}
void BM_BareWindowOfQtWidgetsAlone(benchmark::State& state) {
    Start(state, PLACEWATCH_PROBE_WIDGETS, "BM_BareWindowOfQtWidgetsAlone");
}
void BM_BareWindowWithoutCurl(benchmark::State& state) {
    Start(state, PLACEWATCH_PROBE_NOCURL, "BM_BareWindowWithoutCurl");
}
void BM_BareWindowWithoutCharts(benchmark::State& state) {
    Start(state, PLACEWATCH_PROBE_NOCHARTS, "BM_BareWindowWithoutCharts");
}

BENCHMARK(BM_ProgramWindow)->Apply(bench::ManualRounds<kRounds>);
BENCHMARK(BM_BareWindow)->Apply(bench::ManualRounds<kRounds>);
BENCHMARK(BM_BareWindowWithText)->Apply(bench::ManualRounds<kRounds>);
BENCHMARK(BM_BareWindowOfQtWidgetsAlone)->Apply(bench::ManualRounds<kRounds>);
BENCHMARK(BM_BareWindowWithoutCurl)->Apply(bench::ManualRounds<kRounds>);
BENCHMARK(BM_BareWindowWithoutCharts)->Apply(bench::ManualRounds<kRounds>);

std::string Spread(const std::vector<double>& v, double scale, const char* unit) {
    if (v.empty()) return {};
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    char text[96];
    std::snprintf(text, sizeof text, "min/median/max %.4g/%.4g/%.4g %s", *low * scale,
                  bench::Median(v) * scale, *high * scale, unit);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // The children inherit these: no display, and a state folder of their own, so the program
    // starts as on a first day and no other start of it holds the lock.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char pattern[] = "/tmp/placewatch-bench-start-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    stateHome = pattern;
    programCopy = stateHome + "/start_probe_program";
    std::error_code copied;
    std::filesystem::copy_file(PLACEWATCH_PROBE_PROGRAM, programCopy, copied);
    if (copied) return 1;
    setenv("XDG_DATA_HOME", stateHome.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", stateHome.c_str(), 0);
    if (!bench::InitializeInterleaved(argc, argv)) return 1;

    bench::RoundsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::system(("rm -rf '" + stateHome + "'").c_str());

    bool ok = failures == 0;
    // Nothing fetches before the first check: libcurl, its TLS library and the rest wait for it.
    if (reporter.Median("BM_ProgramWindow") > 0) {
        const bool without = !mappedAtStart["BM_ProgramWindow"].curl;
        std::printf("%-44s %s\n", "libcurl left unloaded until the first download",
                    without ? "ok" : "MISSED: it was mapped at the first paint");
        ok = ok && without;
        // Nor does the chart draw before a History window shows one.
        const bool chartless = !mappedAtStart["BM_ProgramWindow"].charts;
        std::printf("%-44s %s\n", "Qt Charts left unloaded until the history window opens",
                    chartless ? "ok" : "MISSED: it was mapped at the first paint");
        ok = ok && chartless;
    }
    const double program = reporter.Median("BM_ProgramWindow");
    const double bare = reporter.Median("BM_BareWindow");
    if (program > 0 && bare > 0) {
        const double ratio = program / bare;
        const bool within = ratio <= kMaxTimeRatio;
        std::printf("%-44s %6.1f ms against %.1f ms: %.2fx (at most %.1fx) %s\n",
                    "window to its first paint", program * 1e3, bare * 1e3, ratio, kMaxTimeRatio,
                    within ? "ok" : "MISSED");
        std::printf("  program %s\n  bare    %s\n",
                    Spread(reporter.rounds["BM_ProgramWindow"], 1e3, "ms").c_str(),
                    Spread(reporter.rounds["BM_BareWindow"], 1e3, "ms").c_str());
        ok = ok && within;
    }
    const std::vector<double>& programKiB = resident["BM_ProgramWindow"];
    const std::vector<double>& bareKiB = resident["BM_BareWindow"];
    if (!programKiB.empty() && !bareKiB.empty()) {
        const double ratio = bench::Median(programKiB) / bench::Median(bareKiB);
        const bool within = ratio <= kMaxResidentRatio;
        std::printf("%-44s %6.1f MiB against %.1f MiB: %.2fx (at most %.1fx) %s\n",
                    "resident at the first paint", bench::Median(programKiB) / 1024,
                    bench::Median(bareKiB) / 1024, ratio, kMaxResidentRatio,
                    within ? "ok" : "MISSED");
        std::printf("  program %s\n  bare    %s\n", Spread(programKiB, 1.0 / 1024, "MiB").c_str(),
                    Spread(bareKiB, 1.0 / 1024, "MiB").c_str());
        ok = ok && within;
    }
    auto against = [&](const char* what, const char* name) {
        const double time = reporter.Median(name);
        const std::vector<double>& kib = resident[name];
        if (time <= 0 || kib.empty() || bare <= 0 || bareKiB.empty()) return;
        std::printf("%-44s %6.1f ms, %.1f MiB: %.2fx and %.2fx the bare window's\n", what,
                    time * 1e3, bench::Median(kib) / 1024, time / bare,
                    bench::Median(kib) / bench::Median(bareKiB));
        std::printf("  %s; %s\n", Spread(reporter.rounds[name], 1e3, "ms").c_str(),
                    Spread(kib, 1.0 / 1024, "MiB").c_str());
    };
    against("  the bare window with a line of text", "BM_BareWindowWithText");
    against("  the bare window without libcurl", "BM_BareWindowWithoutCurl");
    against("  the bare window without Qt Charts", "BM_BareWindowWithoutCharts");
    against("  the bare window of Qt Widgets alone", "BM_BareWindowOfQtWidgetsAlone");
    return ok ? 0 : 1;
}
