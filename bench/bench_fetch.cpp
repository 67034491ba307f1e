// What driving downloads from the event loop costs: THTTPGet against plain libcurl on the same
// loopback proxy, and the CPU a long wait for a slow server burns. Each check is a ratio or a
// bound measured within one run (the ratio as the median of interleaved rounds); main fails when
// one is exceeded.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BareCurl.h"
#include "BenchSupport.h"
#include "platform/HTTPGet.h"
#include "support/TestServer.h"

namespace {

constexpr double kMaxFetchRatio = 1.1;
constexpr double kMaxWaitCpuMs = 50.0;
constexpr int kFetches = 150;
constexpr int kRounds = 9;
constexpr std::size_t kPageBytes = 100 * 1024;

int failures = 0;

std::vector<std::string> SearchUrls() {
    std::vector<std::string> urls;
    for (int i = 0; i < kFetches; ++i)
        urls.push_back("http://www.google.com/search?q=bench&hl=en&start=" +
                       std::to_string(i * 10));
    return urls;
}

std::string FillerPage() {
    std::string page = "<html><body>";
    while (page.size() < kPageBytes) page += "<p><a href=http://site.example/page>result</a></p>";
    page.resize(kPageBytes);
    return page;
}

// One download through the component, waiting on the event loop the way the window does.
bool FetchWithComponent(platform::THTTPGet& get, const std::string& url) {
    bool reported = false, ok = false, late = false;
    get.OnDoneString = [&](platform::THTTPGet*, const std::string& body) {
        reported = true;
        ok = body.size() == kPageBytes;
    };
    get.OnError = [&](platform::THTTPGet*) { reported = true; };
    QTimer deadline;  // a broken server fails the run instead of hanging it
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { late = true; });
    deadline.start(10000);
    get.URL = url;
    get.GetString();
    while (!reported && !late) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return ok;
}

// The same request with libcurl alone.
bool FetchWithCurl(const std::string& url) {
    std::string body;
    return benchsupport::FetchWithBareCurl(url, body) && body.size() == kPageBytes;
}

void BM_ComponentVersusPlainCurl(benchmark::State& state) {
    testsupport::TestServer server;
    testsupport::ProxyEnvironment proxy(server);
    server.SetDefault(testsupport::Page(FillerPage()));
    const std::vector<std::string> urls = SearchUrls();
    platform::THTTPGet get;

    // Interleaved rounds, the side that goes first alternating, and the median of the rounds'
    // ratios: a busy spell of the machine spoils a round or two, not the figure.
    std::vector<double> ratios, componentMs, curlMs;
    bool allOk = true;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            double component = 0, curl = 0;
            for (int side = 0; side < 2; ++side) {
                const bool componentTurn = (side == 0) == (round % 2 == 0);
                const auto t0 = std::chrono::steady_clock::now();
                for (const std::string& url : urls)
                    allOk = (componentTurn ? FetchWithComponent(get, url) : FetchWithCurl(url)) &&
                            allOk;
                (componentTurn ? component : curl) = bench::Seconds(t0);
            }
            ratios.push_back(component / curl);
            componentMs.push_back(component * 1000);
            curlMs.push_back(curl * 1000);
        }
    }
    const double ratio = bench::Median(ratios);
    const double bestComponent = bench::Median(componentMs) / 1000,
                 bestCurl = bench::Median(curlMs) / 1000;
    state.counters["component_ms"] = bestComponent * 1000;
    state.counters["curl_ms"] = bestCurl * 1000;
    state.counters["ratio"] = ratio;
    std::printf(
        "%d rounds of %d fetches of %zu KiB, medians: component %.1f ms, plain curl %.1f ms, "
        "ratio %.2f (max %.1f)\n",
        kRounds, kFetches, kPageBytes / 1024, bestComponent * 1000, bestCurl * 1000, ratio,
        kMaxFetchRatio);
    if (!allOk) {
        std::printf("FAILED: a fetch did not deliver the page\n");
        ++failures;
    }
    if (ratio > kMaxFetchRatio) {
        std::printf("FAILED: fetch ratio %.2f exceeds %.1f\n", ratio, kMaxFetchRatio);
        ++failures;
    }
}
BENCHMARK(BM_ComponentVersusPlainCurl)->Apply(bench::Once);

double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

void BM_CpuWhileWaitingForSlowServer(benchmark::State& state) {
    testsupport::TestServer server;
    testsupport::ProxyEnvironment proxy(server);
    platform::THTTPGet get;
    double cpu = 0;
    bool ok = true;
    for (auto _ : state) {
        server.Enqueue(testsupport::Delayed(testsupport::Page(FillerPage()), 2000));
        const double before = CpuMs();
        ok = FetchWithComponent(get, "http://www.google.com/search?q=slow") && ok;
        cpu = CpuMs() - before;
    }
    state.counters["cpu_ms"] = cpu;
    std::printf("a fetch answered after 2 s: %.1f ms of CPU (max %.0f)\n", cpu, kMaxWaitCpuMs);
    if (!ok) {
        std::printf("FAILED: the slow fetch did not deliver the page\n");
        ++failures;
    }
    if (cpu > kMaxWaitCpuMs) {
        std::printf("FAILED: waiting cost %.1f ms of CPU, more than %.0f\n", cpu, kMaxWaitCpuMs);
        ++failures;
    }
}
BENCHMARK(BM_CpuWhileWaitingForSlowServer)->Apply(bench::Once);

}  // namespace

bench::Program bench::ThisProgram() {
    return {
        .app = Program::App::core,
        // Each benchmark holds its own rounds against its reference.
        .interleaved = false,
        .failures = &failures,
        .setUp = [] { curl_global_init(CURL_GLOBAL_DEFAULT); },
    };
}
