// The browser engine on loopback: ten result pages through the engine against a plain fetch of
// the same pages, the engine's start-up, and the memory of the program with its engine
// processes. main fails when a bound is missed.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "browser/Engine.h"
#include "platform/HTTPGet.h"
#include "support/SearchService.h"
#include "support/TestServer.h"

namespace {

constexpr int kPages = 10;
constexpr int kRounds = 5;
constexpr double kMaxLaterPageMs = 300;
constexpr double kMaxPeakMb = 400;
constexpr int kFetchDeadlineMs = 35000;

int failures = 0;

void Fail(const char* what, double value, double bound) {
    std::printf("FAILED: %s %.1f exceeds %.1f\n", what, value, bound);
    ++failures;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Url(int page) {
    return "http://www.google.com/search?q=bench&hl=en&lr=&ie=UTF-8&start=" +
           std::to_string(10 * page) + "&sa=N";
}

// Resident kilobytes of a process, from /proc.
long RssKb(long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

long ParentOf(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    char state;
    long ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

// This program and every process below it (the helper and the engine's own processes), in MB.
double TreeRssMb() {
    std::vector<long> tree{long(::getpid())};
    std::vector<std::pair<long, long>> all;
    if (DIR* dir = ::opendir("/proc")) {
        while (dirent* e = ::readdir(dir))
            if (const long pid = std::atol(e->d_name); pid > 0)
                all.emplace_back(pid, ParentOf(pid));
        ::closedir(dir);
    }
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, ppid] : all)
            if (ppid == tree[i]) tree.push_back(pid);
    long kb = 0;
    for (long pid : tree) kb += RssKb(pid);
    return kb / 1024.0;
}

bool EngineLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("WebEngine") != std::string::npos) return true;
    return false;
}

template <typename Done>
bool WaitUntil(Done done) {
    bool late = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { late = true; });
    deadline.start(kFetchDeadlineMs);
    while (!done() && !late) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !late;
}

bool EngineFetch(browser::Engine& engine, int page) {
    engine.Start(Url(page));
    return WaitUntil([&] { return !engine.Pending(); }) && engine.Succeeded() &&
           !engine.Page().links.empty();
}

// The same page as the plain client gets it, when the service takes it for a browser.
bool PlainFetch(platform::THTTPGet& get, int page) {
    bool reported = false, ok = false;
    get.OnDoneString = [&](platform::THTTPGet*, const std::string& body) {
        reported = true;
        ok = body.find("results") != std::string::npos;
    };
    get.OnError = [&](platform::THTTPGet*) { reported = true; };
    get.URL = Url(page);
    get.GetString();
    return WaitUntil([&] { return reported; }) && ok;
}

std::vector<std::vector<std::string>> BenchResults() {
    std::vector<std::vector<std::string>> pages;
    for (int p = 0; p < kPages; ++p) pages.push_back(testsupport::NumberedLinks(p * 8 + 1, 8));
    return pages;
}

void BM_EnginePagesAgainstPlainFetch(benchmark::State& state) {
    testsupport::TestServer server;
    testsupport::ProxyEnvironment proxy(server);
    testsupport::TodayService service(server);
    service.SetResults(BenchResults());
    char folder[] = "/tmp/placewatch-bench-web-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return;
    platform::THTTPGet get;
    get.Agent = "Mozilla/5.0 Chrome/102.0.0.0 Safari/537.36";

    std::vector<double> firstPageMs, laterPageMs, plainMs;
    double startSeconds = 0, beforeMb = 0, peakMb = 0, afterMb = 0;
    int starts = 0;
    bool loadedBefore = true, ok = true;
    for (auto _ : state) {
        // A plain fetch first, as a program that never needs the engine makes it.
        ok = PlainFetch(get, 0) && ok;
        loadedBefore = EngineLoaded();
        beforeMb = TreeRssMb();
        browser::Engine engine(std::string(folder) + "/Placewatch.web");
        // Rounds of the ten pages, each engine page beside the plain fetch of the same page.
        for (int round = 0; round < kRounds; ++round) {
            std::vector<double> later, plain;
            for (int p = 0; p < kPages; ++p) {
                QElapsedTimer clock;
                clock.start();
                ok = EngineFetch(engine, p) && ok;
                const double ms = double(clock.nsecsElapsed()) / 1e6;
                (round == 0 && p == 0 ? firstPageMs : later).push_back(ms);
                peakMb = std::max(peakMb, TreeRssMb());
                clock.restart();
                ok = PlainFetch(get, p) && ok;
                plain.push_back(double(clock.nsecsElapsed()) / 1e6);
            }
            laterPageMs.push_back(Median(later));
            plainMs.push_back(Median(plain));
        }
        startSeconds = engine.LastStartSeconds();
        starts = engine.Starts();
        afterMb = TreeRssMb();
    }
    std::filesystem::remove_all(folder);
    const double later = Median(laterPageMs), plain = Median(plainMs);
    state.counters["later_page_ms"] = later;
    state.counters["plain_ms"] = plain;
    state.counters["peak_mb"] = peakMb;
    std::printf("engine start-up %.0f ms (until ready), first page %.0f ms in all\n",
                startSeconds * 1000, firstPageMs.empty() ? 0 : firstPageMs[0]);
    std::printf(
        "later pages: engine %.1f ms, plain fetch %.1f ms (median of %d rounds; max %.0f)\n", later,
        plain, kRounds, kMaxLaterPageMs);
    std::printf(
        "memory with engine processes: before %.0f MB, peak %.0f MB (max %.0f), after "
        "%.0f MB\n",
        beforeMb, peakMb, kMaxPeakMb, afterMb);
    if (!ok) {
        std::printf("FAILED: a fetch did not deliver its page\n");
        ++failures;
    }
    if (loadedBefore) {
        std::printf("FAILED: the engine's libraries were loaded before the engine was needed\n");
        ++failures;
    }
    if (starts != 1) Fail("engine starts", starts, 1);
    if (later > kMaxLaterPageMs) Fail("later page ms", later, kMaxLaterPageMs);
    if (peakMb > kMaxPeakMb) Fail("peak MB", peakMb, kMaxPeakMb);
}
BENCHMARK(BM_EnginePagesAgainstPlainFetch)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    browser::SetHelperPathForTesting(PLACEWATCH_HELPER);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failures == 0 ? 0 : 1;
}
