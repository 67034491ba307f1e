// The scheduled run's own cost, through the real program: 100 sites x 10 keywords whose classic
// pages the loopback service answers at once, in CPU seconds of the program (its HTTP threads
// included, the service's not), against libcurl alone fetching the same 1,000 pages in a program
// of its own, and its start, from the spawn to the first request. Each bound is held by the
// median of rounds that run interleaved with the others'; exits 1 when one is missed or a run did
// not check and store every keyword.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "base/Classes.h"
#include "base/Files.h"
#include "support/TestServer.h"

extern char** environ;

namespace {

constexpr double kMaxRunCpuSeconds = 2.0;
// The run against the same pages fetched by libcurl alone.
constexpr double kMaxRunRatio = 1.5;
constexpr double kMaxStartSeconds = 0.1;
constexpr int kSites = 100;
constexpr int kKeywords = 10;
constexpr std::size_t kPageBytes = 100 * 1024;

int failures = 0;
std::string folder;
std::string program;
std::string tracking;
testsupport::TestServer* server = nullptr;

using Clock = std::chrono::steady_clock;
std::atomic<Clock::rep> firstRequest{0};

// A result page of a real one's size: ten links, the tracked site's third, and the rest markup.
std::string ResultPage() {
    std::vector<std::string> links = testsupport::NumberedLinks(100, 10);
    links[2] = "http://www.site.example/";
    std::string page = testsupport::ResultPage(links);
    while (page.size() < kPageBytes) page += "<div class=\"s\"><span>more of the page</span></div>";
    return page;
}

// Site s is "site.example" with the letters of s's bits in capitals: distinct entries, each found
// on the first page, since a link matches ignoring letter case.
std::string SiteUrl(int s) {
    std::string url = "site.example";
    for (std::size_t i = 0, bit = 0; i < url.size(); ++i)
        if (url[i] != '.' && (s >> bit++) % 2 == 1) url[i] = static_cast<char>(url[i] - 'a' + 'A');
    return url;
}

std::string TrackingFile() {
    std::string text = "1\r\n" + std::to_string(kSites) + "\r\n";
    for (int s = 0; s < kSites; ++s) {
        text += SiteUrl(s) + "\r\n2\r\n" + std::to_string(kKeywords) + "\r\n";
        for (int k = 0; k < kKeywords; ++k)
            text += "keyword " + std::to_string(s) + " caf\xE9 " + std::to_string(k) + "\r\n";
        for (int group = 0; group < 3; ++group)
            for (int k = 0; k < kKeywords; ++k) text += "\r\n";
    }
    return text;
}

// Each keyword's position and best became 3, and nothing else in the file reads so.
bool CheckedEverything() {
    const std::string after = base::ReadWholeFile(folder + "mode2.dat");
    std::size_t count = 0;
    for (std::size_t at = 0; (at = after.find("\r\n3\r\n", at)) != std::string::npos; at += 3)
        ++count;
    return count == static_cast<std::size_t>(2 * kSites * kKeywords);
}

pid_t Spawn(std::vector<std::string> args = {program, "--track", "--quiet"}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    auto pointers = [](std::vector<std::string>& v) {
        std::vector<char*> p;
        for (auto& s : v) p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    auto argv = pointers(args);
    auto envp = pointers(env);
    if (posix_spawn(&pid, args.front().c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

double CpuSeconds(const rusage& usage) {
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

void Fail(benchmark::State& state, const char* what) {
    state.SkipWithError(what);
    ++failures;
}

void BM_ScheduledRunCpu(benchmark::State& state) {
    for (auto _ : state) {
        base::WriteFileInPlace(folder + "mode2.dat", tracking);
        const pid_t pid = Spawn();
        int status = 0;
        rusage usage{};
        if (pid <= 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            Fail(state, "the run did not exit with 0");
            return;
        }
        state.SetIterationTime(CpuSeconds(usage));
        if (!CheckedEverything()) Fail(state, "not every keyword was checked and stored");
    }
}

void BM_CurlSamePagesCpu(benchmark::State& state) {
    for (auto _ : state) {
        const pid_t pid = Spawn({PLACEWATCH_CURL_FLOOR, std::to_string(kSites * kKeywords),
                                 "http://search.example/search?q=keyword+"});
        int status = 0;
        rusage usage{};
        if (pid <= 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            Fail(state, "libcurl alone did not fetch every page");
            return;
        }
        state.SetIterationTime(CpuSeconds(usage));
    }
}

void BM_ScheduledRunStart(benchmark::State& state) {
    for (auto _ : state) {
        base::WriteFileInPlace(folder + "mode2.dat", tracking);
        firstRequest = 0;
        const auto t0 = Clock::now();
        const pid_t pid = Spawn();
        while (pid > 0 && firstRequest == 0 && Clock::now() - t0 < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const Clock::rep first = firstRequest;
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (first == 0) {
            Fail(state, "no request came");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(Clock::duration(first) - t0.time_since_epoch()).count());
    }
}

// One run per repetition; the repetitions of both are interleaved (every program's default).
BENCHMARK(BM_ScheduledRunCpu)->Apply(bench::ManualRounds<5>);
BENCHMARK(BM_CurlSamePagesCpu)->Apply(bench::ManualRounds<5>);
BENCHMARK(BM_ScheduledRunStart)->Apply(bench::ManualRounds<5>);

bool BesideAProgramCopy(const std::function<void()>& run) {
    char pattern[] = "/tmp/placewatch-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return false;
    folder = std::string(pattern) + "/";
    // Its state files lie beside it.
    program = folder + "Placewatch";
    std::filesystem::copy_file(PLACEWATCH_BINARY, program);
    tracking = TrackingFile();

    testsupport::TestServer service;
    server = &service;
    service.SetDefault(testsupport::WithHook(testsupport::Page(ResultPage()), [] {
        Clock::rep none = 0;
        firstRequest.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    }));
    testsupport::ProxyEnvironment proxy(service);

    run();
    server = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return true;
}

void CheckBounds(bench::Verdict& verdict) {
    const bench::RoundsReporter& reporter = verdict.rounds;
    struct Bound {
        const char* what;
        const char* name;
        double most;
    };
    const Bound bounds[] = {
        {"run 100 sites x 10 keywords (CPU)", "BM_ScheduledRunCpu", kMaxRunCpuSeconds},
        {"start to the first request", "BM_ScheduledRunStart", kMaxStartSeconds},
    };
    const auto run = reporter.rounds.find("BM_ScheduledRunCpu");
    const auto floor = reporter.rounds.find("BM_CurlSamePagesCpu");
    if (run != reporter.rounds.end() && floor != reporter.rounds.end()) {
        auto spread = [](const std::vector<double>& v) {
            const auto [low, high] = std::minmax_element(v.begin(), v.end());
            char text[80];
            std::snprintf(text, sizeof text, "min/median/max %.0f/%.0f/%.0f ms", *low * 1000,
                          bench::Median(v) * 1000, *high * 1000);
            return std::string(text);
        };
        const double ratio = bench::Median(run->second) / bench::Median(floor->second);
        const bool within = ratio <= kMaxRunRatio;
        std::printf("%-36s %8.2fx (at most %.1fx) %s\n  run %s\n  curl %s\n",
                    "run against curl on the same pages", ratio, kMaxRunRatio,
                    within ? "ok" : "TOO SLOW", spread(run->second).c_str(),
                    spread(floor->second).c_str());
        verdict.Check(within);
    }
    for (const Bound& bound : bounds) {
        const auto it = reporter.rounds.find(bound.name);
        if (it == reporter.rounds.end()) continue;  // filtered out
        const double median = bench::Median(it->second);
        const bool within = median <= bound.most;
        std::printf("%-36s %8.1f ms median of %zu (at most %.0f ms) %s\n", bound.what,
                    median * 1000, it->second.size(), bound.most * 1000,
                    within ? "ok" : "TOO SLOW");
        verdict.Check(within);
    }
}

}  // namespace

bench::Program bench::ThisProgram() {
    return {
        .failures = &failures,
        .around = BesideAProgramCopy,
        .bounds = CheckBounds,
    };
}
