// The browser engine on loopback: ten result pages through the engine against a plain fetch of
// the same pages and against the engine's floor (a bare QWebEnginePage program of our own on the
// same pages), the engine's start-up, and the memory of the program with its engine processes;
// and the real program, which must load none of the engine until it needs it. main fails when a
// bound is missed.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "browser/Engine.h"
#include "browser/Protocol.h"
#include "browser/ServiceAddress.h"
#include "platform/HTTPGet.h"
#include "support/ScratchFolder.h"
#include "support/SearchService.h"
#include "support/TestServer.h"
#include "text/GoogleUtils.h"

namespace {

constexpr int kPages = 10;
constexpr int kRounds = 5;
constexpr double kMaxLaterPageMs = 300;
constexpr double kMaxPeakMb = 400;
constexpr int kFetchDeadlineMs = 35000;
constexpr int kProgramRounds = 5;
constexpr int kFloorRounds = 7;
constexpr double kMaxFloorRatio = 1.2;
// The engine's page with a timer of the page's running, against a bare page read on loadFinished.
constexpr double kMaxTimerPageRatio = 1.3;
constexpr int kPageTimerMs = 900;
constexpr int kLinksPerBenchPage = 8;
constexpr int kShownDeadlineMs = 20000;
// How long the shown window is left alone before its memory is read.
constexpr int kIdleMs = 1000;

int failures = 0;

void Fail(const char* what) {
    std::printf("FAILED: %s\n", what);
    ++failures;
}

void Fail(const char* what, double value, double bound) {
    std::printf("FAILED: %s %.1f exceeds %.1f\n", what, value, bound);
    ++failures;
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

bool EngineLoaded(const std::string& pid = "self") {
    std::ifstream maps("/proc/" + pid + "/maps");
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
    for (int p = 0; p < kPages; ++p)
        pages.push_back(testsupport::NumberedLinks(p * kLinksPerBenchPage + 1, kLinksPerBenchPage));
    return pages;
}

// The loopback service with the benchmark's pages, reached as a user's proxy, and a folder of the
// benchmark's own for the engines' profiles, removed with them.
struct BenchService {
    BenchService() { service.SetResults(BenchResults()); }

    testsupport::TestServer server;
    testsupport::ProxyEnvironment proxy{server};
    testsupport::TodayService service{server};
    testsupport::ScratchFolder folder;
};

// The floor program (engine_floor), asked for one page at a time over its pipe as the helper
// is.
class FloorProgram {
public:
    // onLoad: the bare page read on loadFinished, by the program's own reader.
    explicit FloorProgram(const std::string& folder, bool onLoad = false) : onLoad_(onLoad) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QString::number(kLinksPerBenchPage), QString::fromStdString(folder)};
        if (onLoad) arguments << QStringLiteral("loaded");
        process_.start(QStringLiteral(PLACEWATCH_FLOOR), arguments);
        ok_ = process_.waitForStarted(10000) && NextLine() == "ready";
    }
    ~FloorProgram() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
    }
    bool Ok() const { return ok_; }
    bool Fetch(int page) {
        // The address the engine asks for the same page: over https.
        const std::string line = browser::EngineAddress(Url(page)) + "\n";
        process_.write(line.data(), qint64(line.size()));
        if (onLoad_) return ReadHtml() == kLinksPerBenchPage;
        const std::string links = NextLine();
        return std::count(links.begin(), links.end(), '\t') == kLinksPerBenchPage - 1;
    }

private:
    std::string NextLine() {
        std::string line;
        WaitUntil([&] {
            if (!process_.canReadLine()) return false;
            line = process_.readLine().toStdString();
            return true;
        });
        while (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }

    // The links the program's reader takes from the page the floor sends.
    int ReadHtml() {
        const std::size_t size = std::stoul("0" + NextLine());
        std::string html;
        WaitUntil([&] {
            html += process_.read(qint64(size - html.size())).toStdString();
            return html.size() >= size;
        });
        base::TStringList links;
        return text::ReadResultPage(html, browser::EngineAddress(Url(0)), links).count;
    }

    QProcess process_;
    bool onLoad_ = false;
    bool ok_ = false;
};

// Engine pages against the floor, each page through both in turn (who goes first alternates),
// rounds after a first page through each; the ratio is the median of the rounds' ratios of
// medians.
void BM_EnginePagesAgainstTheirFloor(benchmark::State& state) {
    BenchService bench;
    std::vector<double> ratios, engineMs, floorMs;
    bool ok = true;
    for (auto _ : state) {
        browser::Engine engine(bench.folder.Path("Placewatch.web"));
        FloorProgram floor(bench.folder.Path("floor"));
        ok = floor.Ok() && EngineFetch(engine, 0) && floor.Fetch(0);
        for (int round = 0; ok && round < kFloorRounds; ++round) {
            std::vector<double> e, f;
            for (int p = 0; p < kPages; ++p) {
                for (int turn = 0; turn < 2; ++turn) {
                    const bool engineNow = (turn == 0) == ((round + p) % 2 == 0);
                    QElapsedTimer clock;
                    clock.start();
                    ok = (engineNow ? EngineFetch(engine, p) : floor.Fetch(p)) && ok;
                    (engineNow ? e : f).push_back(double(clock.nsecsElapsed()) / 1e6);
                }
            }
            engineMs.push_back(bench::Median(e));
            floorMs.push_back(bench::Median(f));
            ratios.push_back(engineMs.back() / floorMs.back());
        }
    }
    const double ratio = bench::Median(ratios);
    state.counters["engine_ms"] = bench::Median(engineMs);
    state.counters["floor_ms"] = bench::Median(floorMs);
    state.counters["ratio"] = ratio;
    std::printf(
        "engine page %.1f ms, its floor (a bare page of our own) %.1f ms: %.2fx "
        "(median of %d interleaved rounds; at most %.1fx)\n",
        bench::Median(engineMs), bench::Median(floorMs), ratio, kFloorRounds, kMaxFloorRatio);
    if (!ok) Fail("a fetch against the floor did not deliver its page");
    if (ratio > kMaxFloorRatio) Fail("engine page / floor", ratio, kMaxFloorRatio);
}
BENCHMARK(BM_EnginePagesAgainstTheirFloor)->Apply(bench::Once);

// Today's result pages with their results in the HTML, as the service sends them, and a timer of
// the page's own that keeps running (as real pages' timers do) without touching the results.
std::vector<testsupport::Response> PagesWithATimer() {
    std::vector<testsupport::Response> pages;
    const std::string timer = "<script>var ticks = 0; setInterval(function () { ++ticks; }, " +
                              std::to_string(kPageTimerMs) + ");</script>";
    for (const std::vector<std::string>& links : BenchResults()) {
        std::string page = testsupport::shapes::Today(links, testsupport::shapes::Next::None);
        page.insert(page.rfind("</body>"), timer);
        pages.push_back(testsupport::Page(page));
    }
    return pages;
}

// The engine's page, request to links, against a bare reused page of our own that reads the same
// page on loadFinished with the same reader; each page through both in turn (who goes first
// alternates), the ratio the median of the rounds' ratios of medians.
void BM_EnginePageWithATimerAgainstABarePage(benchmark::State& state) {
    BenchService bench;
    bench.service.SetPages(PagesWithATimer());
    std::vector<double> ratios, engineMs, bareMs;
    bool ok = true;
    for (auto _ : state) {
        browser::Engine engine(bench.folder.Path("Placewatch.web"));
        FloorProgram bare(bench.folder.Path("bare"), true);
        ok = bare.Ok() && EngineFetch(engine, 0) && bare.Fetch(0);
        for (int round = 0; ok && round < kFloorRounds; ++round) {
            std::vector<double> e, b;
            for (int p = 0; p < kPages; ++p) {
                for (int turn = 0; turn < 2; ++turn) {
                    const bool engineNow = (turn == 0) == ((round + p) % 2 == 0);
                    QElapsedTimer clock;
                    clock.start();
                    ok = (engineNow ? EngineFetch(engine, p) &&
                                          engine.Page().links.size() == kLinksPerBenchPage
                                    : bare.Fetch(p)) &&
                         ok;
                    (engineNow ? e : b).push_back(double(clock.nsecsElapsed()) / 1e6);
                }
            }
            engineMs.push_back(bench::Median(e));
            bareMs.push_back(bench::Median(b));
            ratios.push_back(engineMs.back() / bareMs.back());
        }
    }
    const double ratio = bench::Median(ratios);
    state.counters["engine_ms"] = bench::Median(engineMs);
    state.counters["bare_ms"] = bench::Median(bareMs);
    state.counters["ratio"] = ratio;
    const auto [least, most] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf(
        "engine page with a %d ms timer %.1f ms, a bare page on loadFinished %.1f ms: %.2fx "
        "(median of %d interleaved rounds, %.2f to %.2f; at most %.1fx)\n",
        kPageTimerMs, bench::Median(engineMs), bench::Median(bareMs), ratio, kFloorRounds,
        ratios.empty() ? 0 : *least, ratios.empty() ? 0 : *most, kMaxTimerPageRatio);
    if (!ok) Fail("a fetch of a page with a timer did not deliver its links");
    if (ratio > kMaxTimerPageRatio)
        Fail("engine page with a timer / bare page", ratio, kMaxTimerPageRatio);
}
BENCHMARK(BM_EnginePageWithATimerAgainstABarePage)->Apply(bench::Once);

void BM_EnginePagesAgainstPlainFetch(benchmark::State& state) {
    BenchService bench;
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
        browser::Engine engine(bench.folder.Path("Placewatch.web"));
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
            laterPageMs.push_back(bench::Median(later));
            plainMs.push_back(bench::Median(plain));
        }
        startSeconds = engine.LastStartSeconds();
        starts = engine.Starts();
        afterMb = TreeRssMb();
    }
    const double later = bench::Median(laterPageMs), plain = bench::Median(plainMs);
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
    if (!ok) Fail("a fetch did not deliver its page");
    if (loadedBefore) Fail("the engine's libraries were loaded before the engine was needed");
    if (starts != 1) Fail("engine starts", starts, 1);
    if (later > kMaxLaterPageMs) Fail("later page ms", later, kMaxLaterPageMs);
    if (peakMb > kMaxPeakMb) Fail("peak MB", peakMb, kMaxPeakMb);
}
BENCHMARK(BM_EnginePagesAgainstPlainFetch)->Apply(bench::Once);

struct ProgramStart {
    bool shown = false;
    double shownMs = 0;
    double idleMb = 0;
    bool engineLoaded = false;
};

// Starts the real program in folder (its state files lie beside it) and waits for its window to
// be painted: the minimal platform reports each flush of a window on stderr when asked to.
ProgramStart StartProgram(const std::string& folder) {
    ProgramStart out;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return out;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) env.emplace_back(*e);
    env.emplace_back("QT_QPA_PLATFORM=minimal:enable_fonts");
    env.emplace_back("QT_DEBUG_BACKINGSTORE=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = folder + "Placewatch";
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The flushed frames are written as images into the working folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string err;
    while (pid > 0 && err.find("flush() saving contents") == std::string::npos) {
        pollfd p{pipeEnds[0], POLLIN, 0};
        if (::poll(&p, 1, kShownDeadlineMs) <= 0) break;
        char chunk[4096];
        const ssize_t n = ::read(pipeEnds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        err.append(chunk, std::size_t(n));
        if (err.find("flush() saving contents") != std::string::npos) {
            out.shown = true;
            out.shownMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
        }
    }
    if (out.shown) {
        // Later flushes must not fill the pipe while the program idles.
        ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
        char chunk[4096];
        while (::read(pipeEnds[0], chunk, sizeof chunk) > 0) {
        }
        out.idleMb = RssKb(pid) / 1024.0;
        out.engineLoaded = EngineLoaded(std::to_string(pid));
    }
    if (pid > 0) {
        // The session's end: the program saves its state files and goes.
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(pipeEnds[0]);
    return out;
}

// The program as a user starts it, before any check: its start-up and idle memory are reported,
// and no part of the engine may be in it.
void BM_ProgramThatNeverNeedsTheEngine(benchmark::State& state) {
    testsupport::ScratchFolder scratch;
    const std::string folder = scratch.Dir() + "/";
    std::filesystem::copy_file(PLACEWATCH_BINARY, folder + "Placewatch");
    std::vector<double> shownMs, idleMb;
    bool allShown = true, loaded = false;
    for (auto _ : state) {
        for (int round = 0; round < kProgramRounds; ++round) {
            const ProgramStart start = StartProgram(folder);
            allShown = allShown && start.shown;
            loaded = loaded || start.engineLoaded;
            if (!start.shown) break;
            shownMs.push_back(start.shownMs);
            idleMb.push_back(start.idleMb);
        }
    }
    state.counters["shown_ms"] = bench::Median(shownMs);
    state.counters["idle_mb"] = bench::Median(idleMb);
    std::printf(
        "program without the engine: window shown after %.0f ms, idle %.1f MB (median of "
        "%d starts)\n",
        bench::Median(shownMs), bench::Median(idleMb), kProgramRounds);
    if (!allShown) {
        std::printf("FAILED: the program's window was not shown within %d ms\n", kShownDeadlineMs);
        ++failures;
    }
    if (loaded) Fail("the program mapped the engine's libraries before it needed them");
}
BENCHMARK(BM_ProgramThatNeverNeedsTheEngine)->Apply(bench::Once);

// A line of the helper's that arrives in the pipe's small pieces is read in the time of the same
// line in one piece: each byte is looked at once, not once a piece. Interleaved rounds, the
// median of each against the other.
void BM_HelperLineInPieces(benchmark::State& state) {
    constexpr std::size_t kLineBytes = std::size_t(32) << 20;
    constexpr std::size_t kPieceBytes = 4096;
    constexpr int kLineRounds = 7;
    constexpr double kMaxPiecesRatio = 5.0;
    const std::string line = "page\t1\t0\t" + std::string(kLineBytes, 'x');
    auto read = [&line](std::size_t piece) {
        browser::PipeLines lines;
        const auto start = std::chrono::steady_clock::now();
        std::size_t taken = 0;
        for (std::size_t at = 0; at < line.size(); at += piece)
            taken += lines.Append(std::string_view(line).substr(at, piece)).size();
        taken += lines.Append("\n").size();
        benchmark::DoNotOptimize(taken);
        return bench::Seconds(start) * 1000;
    };
    std::vector<double> whole, pieces;
    for (auto _ : state)
        for (int round = 0; round < kLineRounds; ++round) {
            whole.push_back(read(line.size()));
            pieces.push_back(read(kPieceBytes));
        }
    const auto [wMin, wMax] = std::minmax_element(whole.begin(), whole.end());
    const auto [pMin, pMax] = std::minmax_element(pieces.begin(), pieces.end());
    std::printf(
        "a 32 MiB line in one piece: %.1f / %.1f / %.1f ms; in 4 KiB pieces: %.1f / "
        "%.1f / %.1f ms (min / median / max of %d rounds)\n",
        *wMin, bench::Median(whole), *wMax, *pMin, bench::Median(pieces), *pMax, kLineRounds);
    // Looked at again with each piece, the line would take some thousand times as long.
    const double ratio = bench::Median(pieces) / bench::Median(whole);
    state.counters["pieces_ratio"] = ratio;
    if (ratio > kMaxPiecesRatio)
        Fail("a line in pieces against one piece, ratio", ratio, kMaxPiecesRatio);
}
BENCHMARK(BM_HelperLineInPieces)->Apply(bench::Once);

}  // namespace

bench::Program bench::ThisProgram() {
    return {
        .app = Program::App::core,
        // Each benchmark holds its own rounds against its reference.
        .interleaved = false,
        .failures = &failures,
        .setUp = [] { browser::SetHelperPathForTesting(PLACEWATCH_HELPER); },
    };
}
