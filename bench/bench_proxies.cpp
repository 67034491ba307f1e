// Many addresses against one: a --track run of 100 keywords through four loopback proxies, each
// with its own pause, against the same run through one. The pause is 1 s scaled down to 50 ms on
// both sides (the first request through each proxy waits for nothing), so a round takes seconds,
// not minutes. The four must take at most 0.3 of the one's time, by the median of rounds run
// interleaved; exits 1 when that is missed or a run did not check every keyword.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/Forms.h"
#include "scheduled/CommandLine.h"
#include "scheduled/ScheduledRun.h"
#include "support/TestServer.h"

namespace {

constexpr int kKeywords = 100;
constexpr const char* kPause = "0.05";  // the 1 s pause, scaled by 1/20 on both sides
constexpr double kMostRatio = 0.3;

bench::SilentDialogs dialogs;
std::string folder;
std::vector<std::unique_ptr<testsupport::TestServer>> proxies;
int failures = 0;

void WriteFile(const std::string& name, const std::string& text) {
    std::FILE* f = std::fopen((folder + name).c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string Tracking() {
    std::string text = "1\r\n1\r\nalpha.example\r\n1\r\n" + std::to_string(kKeywords) + "\r\n";
    for (int i = 0; i < kKeywords; ++i) text += "keyword " + std::to_string(i) + "\r\n";
    for (int i = 0; i < 3 * kKeywords; ++i) text += "\r\n";
    return text;
}

void BM_TrackThroughProxies(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string list;
    for (int i = 0; i < count; ++i) list += proxies[static_cast<std::size_t>(i)]->Address() + "\n";
    WriteFile("proxies.txt", list);
    WriteFile("Placewatch.ini", std::string("[Main]\r\nMaxPageCount2=1\r\n[Search]\r\nPauseMin=") +
                                    kPause + "\r\nPauseMax=" + kPause +
                                    "\r\nProxies=proxies.txt\r\n");
    for (auto _ : state) {
        state.PauseTiming();
        WriteFile("mode2.dat", Tracking());
        std::ostringstream out, err;
        state.ResumeTiming();
        const scheduled::ExitStatus status =
            scheduled::RunScheduled(scheduled::ParseCommandLine({"--track", "--quiet"}), out, err);
        if (status != scheduled::kEveryKeywordChecked) {
            ++failures;
            std::printf("the run through %d proxies ended with %d: %s\n", count, int(status),
                        err.str().c_str());
        }
    }
}
BENCHMARK(BM_TrackThroughProxies)->Arg(1)->Arg(4)->Apply(bench::RealRounds<3, benchmark::kSecond>);

bool WithFourProxies(const std::function<void()>& run) {
    for (int i = 0; i < 4; ++i) {
        proxies.push_back(std::make_unique<testsupport::TestServer>());
        std::vector<std::string> links = testsupport::NumberedLinks(100, 10);
        links[3] = "http://alpha.example/";
        proxies.back()->SetDefault(testsupport::Page(testsupport::ResultPage(links)));
    }
    run();
    for (const char* name : {"proxies.txt", "Placewatch.history", "Placewatch.history-wal",
                             "Placewatch.history-shm", "Placewatch.lock"})
        std::remove((folder + name).c_str());
    return true;
}

void CheckBounds(bench::Verdict& verdict) {
    const bench::RoundsReporter& reporter = verdict.rounds;
    const double one = reporter.Median("BM_TrackThroughProxies/1");
    const double four = reporter.Median("BM_TrackThroughProxies/4");
    for (const char* name : {"BM_TrackThroughProxies/1", "BM_TrackThroughProxies/4"}) {
        const auto found = reporter.rounds.find(name);
        if (found == reporter.rounds.end() || found->second.empty()) continue;
        const std::vector<double>& rounds = found->second;
        std::printf("%s: min %.3f s, median %.3f s, max %.3f s\n", name,
                    *std::min_element(rounds.begin(), rounds.end()), reporter.Median(name),
                    *std::max_element(rounds.begin(), rounds.end()));
    }
    if (one > 0 && four > 0) {
        const double ratio = four / one;
        std::printf("%d keywords through 4 proxies: %.3f of the time through 1 (at most %.1f)\n",
                    kKeywords, ratio, kMostRatio);
        if (ratio > kMostRatio) {
            std::printf("MISSED: four proxies took %.3f of one's time\n", ratio);
            verdict.Check(false);
        }
    }
}

}  // namespace

bench::Program bench::ThisProgram() {
    return {
        .app = Program::App::widgets,
        .dialogs = &dialogs,
        .folder = &folder,
        .failures = &failures,
        .around = WithFourProxies,
        .bounds = CheckBounds,
    };
}
