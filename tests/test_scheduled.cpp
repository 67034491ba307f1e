// Runs without the window: the command line, the tracking run of the stored sites with what it
// prints and stores, and the one-instance lock, in this process and through the real program.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/SingleInstance.h"
#include "base/CodePage.h"
#include "base/Files.h"
#include "base/InstanceLock.h"
#include "browser/Engine.h"
#include "history/HistoryStore.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "scheduled/CommandLine.h"
#include "scheduled/ScheduledRun.h"
#include "support/HeldPage.h"
#include "support/RealProgram.h"
#include "support/ScopedEnv.h"
#include "support/SearchService.h"
#include "support/WindowFixture.h"

using namespace testsupport;
using scheduled::CommandLine;

namespace {

// Lines given as "a|b|c", each ended by CR LF, as a state file holds them.
std::string Crlf(const std::string& bars) {
    std::string text;
    std::size_t from = 0;
    for (std::size_t bar; (bar = bars.find('|', from)) != std::string::npos; from = bar + 1)
        text += bars.substr(from, bar - from) + "\r\n";
    return text + bars.substr(from) + "\r\n";
}

std::string Lf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// Three sites as a user's mode2.dat might hold them; the last in the old record form.
const std::string kAlpha = Crlf("alpha.example|2|2|red|blue|5|n/a|||1/1/20|1/1/20");
const std::string kBeta = Crlf("Beta.example|2|1|green|3|3|1/1/20");
const std::string kThreeSites = Crlf("1|3") + kAlpha + kBeta + Crlf("gamma.example|1|1|white|8");

// The other state files, in forms the window's own exit would rewrite.
const std::vector<std::pair<std::string, std::string>> kOtherFiles = {
    {"Placewatch.ini", "; mine\n[Main]\nMaxPageCount2 = 1\nActivePage=1\n"},
    {"log.dat", "notes\nwithout CR"},
    {"cb1.dat", "k1\nk2"},
    {"cb2.dat", "u1"},
};

}  // namespace

TEST(ScheduledCommandLine, ReadsTheOptionsAndRefusesTheRest) {
    using A = CommandLine::Action;
    struct Case {
        std::vector<std::string> args;
        A action;
        std::vector<std::string> sites;
        bool quiet;
        bool failedOnly = false;
    };
    const std::vector<Case> cases = {
        {{}, A::Window, {}, false},
        {{"--track"}, A::Track, {}, false},
        {{"--track", "--quiet"}, A::Track, {}, true},
        {{"-q", "--track", "a.example"}, A::Track, {"a.example"}, true},
        {{"--track", "a.example", "--track", "B.example"},
         A::Track,
         {"a.example", "B.example"},
         false},
        {{"--track=a.example"}, A::Track, {"a.example"}, false},
        {{"--track", "a", "--help"}, A::Help, {"a"}, false},
        {{"-h"}, A::Help, {}, false},
        {{"--version"}, A::Version, {}, false},
        {{"--track", "--failed"}, A::Track, {}, false, true},
        {{"--track", "--failed", "a.example", "b.example"},
         A::Track,
         {"a.example", "b.example"},
         false,
         true},
        {{"--failed", "--track", "a.example", "-q"}, A::Track, {"a.example"}, true, true},
        {{"--failed"}, A::Refused, {}, false},
        {{"--bogus"}, A::Refused, {}, false},
        {{"--track", "a", "b"}, A::Refused, {"a"}, false},
        {{"--quiet"}, A::Refused, {}, true},
        {{"-platform", "offscreen"}, A::Refused, {}, false},
        {{"--track", "--notify"}, A::Track, {}, false},
        {{"--notify"}, A::Refused, {}, false},
        {{"--schedule", "06:15"}, A::Schedule, {}, false},
        {{"--schedule=6:15"}, A::Schedule, {}, false},
        {{"--schedule", "25:00"}, A::Refused, {}, false},
        {{"--schedule"}, A::Refused, {}, false},
        {{"--unschedule"}, A::Unschedule, {}, false},
        {{"--schedule-status"}, A::ScheduleStatus, {}, false},
        {{"--schedule", "06:15", "--unschedule"}, A::Refused, {}, false},
        {{"--track", "--schedule", "06:15"}, A::Refused, {}, false},
        {{"--schedule-status", "--quiet"}, A::Refused, {}, true},
        {{"--history", "a.example"}, A::Window, {}, false},
        {{"--history=a.example"}, A::Window, {}, false},
        {{"--history"}, A::Refused, {}, false},
        {{"--history", "a.example", "--track"}, A::Refused, {}, false},
    };
    for (const auto& c : cases) {
        const CommandLine line = scheduled::ParseCommandLine(c.args);
        std::string args;
        for (const auto& a : c.args) args += a + " ";
        EXPECT_EQ(line.action, c.action) << args;
        EXPECT_EQ(line.action == A::Refused, !line.error.empty()) << args;
        if (c.action == A::Refused) continue;
        EXPECT_EQ(line.sites, c.sites) << args;
        EXPECT_EQ(line.quiet, c.quiet) << args;
        EXPECT_EQ(line.failedOnly, c.failedOnly) << args;
    }
    EXPECT_NE(scheduled::ParseCommandLine({"--bogus"}).error.find("'--bogus'"), std::string::npos);
}

class ScheduledRun : public WindowTest {
protected:
    void WriteState(const std::string& mode2) {
        WriteBytes(StatePath("mode2.dat"), mode2);
        for (const auto& [name, bytes] : kOtherFiles) WriteBytes(StatePath(name), bytes);
    }

    void ExpectOtherFilesAsWritten() {
        for (const auto& [name, bytes] : kOtherFiles)
            EXPECT_EQ(ReadBytes(StatePath(name)), bytes) << name;
    }

    void ExpectOtherFilesUntouched() {
        ExpectOtherFilesAsWritten();
        // The checks themselves go to the position history, as the window's do.
        std::vector<std::string> entries = scratch_.Entries();
        std::erase(entries, "Placewatch.history");
        EXPECT_EQ(entries, (std::vector<std::string>{"Placewatch.ini", "cb1.dat", "cb2.dat",
                                                     "log.dat", "mode2.dat"}));
    }

    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        return scheduled::RunScheduled(scheduled::ParseCommandLine(args), out_, err_);
    }

    // A fetch whose every attempt meets a reset connection.
    void FailEveryAttempt() {
        for (int attempt = 0; attempt < 3; ++attempt) server_->Enqueue(Reset());
    }

    // The three sites' checks: alpha's two found at none and 3, Beta's fetch failing every
    // attempt, gamma's found at 1.
    void ScriptThreeSites() {
        server_->Enqueue(SitePage("alpha.example", 0));
        server_->Enqueue(SitePage("alpha.example", 3));
        FailEveryAttempt();
        server_->Enqueue(SitePage("gamma.example", 1));
    }

    std::string today_ = platform::ShortDateToday();
    std::ostringstream out_, err_;
};

// libcurl is loaded at the first download: one that cannot be used fails each fetch with the
// loader's reason, and the run goes on to its end as with any failed fetch.
TEST_F(ScheduledRun, ALibcurlThatCannotBeLoadedFailsEachFetchSayingWhy) {
    platform::SetCurlLibraryForTesting(PLACEWATCH_NOT_CURL_FILE);
    WriteState(kThreeSites);

    const int status = Run({"--track", "--quiet"});
    platform::SetCurlLibraryForTesting("");

    EXPECT_EQ(status, scheduled::kFetchFailed);
    EXPECT_EQ(out_.str(), "");
    std::string failures;
    for (const char* site_keyword : {"alpha.example: the fetch for the keyword \"red\"",
                                     "alpha.example: the fetch for the keyword \"blue\"",
                                     "Beta.example: the fetch for the keyword \"green\"",
                                     "gamma.example: the fetch for the keyword \"white\""})
        failures += std::string("Placewatch: ") + site_keyword +
                    " failed: the download could not be started (libcurl has no "
                    "curl_global_init); the keyword keeps its stored row.\n";
    EXPECT_EQ(err_.str(), failures);
    EXPECT_EQ(server_->RequestCount(), 0u);
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), kThreeSites);
    ExpectOtherFilesAsWritten();
}

TEST_F(ScheduledRun, ChecksEverySiteStoresTheFinishedOnesAndReportsTheFailedOne) {
    WriteState(kThreeSites);
    ScriptThreeSites();

    EXPECT_EQ(Run({"--track"}), scheduled::kFetchFailed);

    const std::string& t = today_;
    EXPECT_EQ(out_.str(), Lf({"alpha.example\tred\tn/a\t5\t" + t + "\t",
                              "alpha.example\tblue\t3\t3\t" + t + "\tnew",
                              "gamma.example\twhite\t1\t1\t" + t + "\tnew",
                              "3 sites, 3 of 4 keywords checked, 1 keyword failed."}));
    EXPECT_EQ(err_.str(), Lf({"Placewatch: Process finished.",
                              "Placewatch: Beta.example: the fetch for the keyword \"green\" "
                              "failed: the connection was reset before an answer arrived; the "
                              "keyword keeps its stored row.",
                              "Placewatch: Process finished.", "Placewatch: Process finished."}));
    // One page per keyword, as MaxPageCount2 says; the failed fetch tried three times.
    EXPECT_EQ(server_->RequestCount(), 6u);
    EXPECT_EQ(pauses_.size(), 2u);
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
              Crlf("1|3|alpha.example|2|2|red|blue|n/a|3|5|3|" + t + "|" + t) + kBeta +
                  Crlf("gamma.example|2|1|white|1|1|" + t));
    ExpectOtherFilesUntouched();
    // Every keyword checked through is in the history, and the failed one as a failure.
    history::HistoryStore kept(StatePath("Placewatch.history"));
    for (auto [site, keyword, position] : {std::tuple{"alpha.example", "red", 0},
                                           {"alpha.example", "blue", 3},
                                           {"Beta.example", "green", -1},
                                           {"gamma.example", "white", 1}}) {
        std::vector<history::CheckRecord> checks;
        ASSERT_TRUE(kept.Checks(site, keyword, 1252, checks));
        ASSERT_EQ(checks.size(), 1u) << keyword;
        EXPECT_EQ(checks[0].failed, position < 0) << keyword;
        EXPECT_EQ(checks[0].position, std::max(0, position)) << keyword;
    }
}

// A keyword whose fetch failed keeps its row; the ones after it are still checked and stored, and
// --failed then checks only it.
TEST_F(ScheduledRun, AFailedKeywordKeepsItsRowTheOthersAreCheckedAndFailedChecksItAlone) {
    WriteState(Crlf("1|1|delta.example|2|3|one|two|three|4|5|6|4|5|6|1/1/20|1/1/20|1/1/20"));
    server_->Enqueue(SitePage("delta.example", 2));
    FailEveryAttempt();
    server_->Enqueue(SitePage("delta.example", 7));

    EXPECT_EQ(Run({"--track"}), scheduled::kFetchFailed);
    const std::string& t = today_;
    EXPECT_EQ(out_.str(), Lf({"delta.example	one	2	2	" + t + "	new",
                              "delta.example	three	7	6	" + t + "	new",
                              "1 site, 2 of 3 keywords checked, 1 keyword failed."}));
    EXPECT_EQ(err_.str(), Lf({"Placewatch: delta.example: the fetch for the keyword \"two\" "
                              "failed: the connection was reset before an answer arrived; the "
                              "keyword keeps its stored row.",
                              "Placewatch: Process finished."}));
    EXPECT_EQ(server_->RequestCount(), 5u);
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
              Crlf("1|1|delta.example|2|3|one|two|three|2|5|7|2|5|6|" + t + "|1/1/20|" + t));

    // Only "two" failed last time; its site is named in other letter case.
    server_->Enqueue(SitePage("delta.example", 1));
    EXPECT_EQ(Run({"--track", "--failed", "DELTA.example"}), scheduled::kEveryKeywordChecked);
    EXPECT_EQ(out_.str(), Lf({"delta.example	two	1	1	" + t + "	new",
                              "1 site, 1 of 1 keyword checked."}));
    EXPECT_EQ(server_->RequestCount(), 6u);
    EXPECT_EQ(server_->Targets().back().find("q=two&"), server_->Targets().back().find("q="));
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
              Crlf("1|1|delta.example|2|3|one|two|three|2|1|7|2|1|6|" + t + "|" + t + "|" + t));

    // Nothing failed last time: nothing to ask.
    EXPECT_EQ(Run({"--track", "--failed"}), scheduled::kEveryKeywordChecked);
    EXPECT_EQ(out_.str(), "1 site, 0 of 0 keywords checked.\n");
    EXPECT_EQ(server_->RequestCount(), 6u);
    // Nor with no history at all, which asking does not make.
    for (const char* file :
         {"Placewatch.history", "Placewatch.history-wal", "Placewatch.history-shm"})
        std::filesystem::remove(StatePath(file));
    EXPECT_EQ(Run({"--track", "--failed"}), scheduled::kEveryKeywordChecked);
    EXPECT_EQ(out_.str(), "1 site, 0 of 0 keywords checked.\n");
    EXPECT_FALSE(Exists(StatePath("Placewatch.history")));
    EXPECT_EQ(server_->RequestCount(), 6u);
}

TEST_F(ScheduledRun, QuietPrintsOnlyTheFailure) {
    WriteState(kThreeSites);
    ScriptThreeSites();

    EXPECT_EQ(Run({"--track", "--quiet"}), scheduled::kFetchFailed);
    // The boxes go back to whoever answered them before the run.
    platform::ShowMessage("after the run");
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"after the run"});

    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), Lf({"Placewatch: Beta.example: the fetch for the keyword \"green\" "
                              "failed: the connection was reset before an answer arrived; the "
                              "keyword keeps its stored row."}));
}

// Each of three attempts redirected to host, whose page is page.
std::vector<Response> Redirected(const std::string& page, const std::string& host) {
    std::vector<Response> answers;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Response away = Page("", 302);
        away.extraHeaders = {"Location: http://" + host + "/search?q=green"};
        answers.push_back(away);
        answers.push_back(Page(page));
    }
    return answers;
}

// The failure line says why, in the words of the component that failed.
TEST_F(ScheduledRun, AFailedSiteSaysWhyItFailed) {
    struct Case {
        const char* what;
        std::vector<Response> answers;  // the three attempts' answers, in order
        const char* settings;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a status",
         {Page("", 503), Page("", 503), Page("", 503)},
         "",
         "the server answered with HTTP status 503 (Service Unavailable)"},
        {"an empty page",
         {Page(""), Page(""), Page("")},
         "",
         "the server answered with an empty page"},
        {"a page for browsers with the engine off",
         {Page(InterstitialPage()), Page(InterstitialPage()), Page(InterstitialPage())},
         "[Search]\r\nBrowser=0\r\n",
         "the service sent a page that needs a browser, and the browser engine is off"},
        // Only the service's own hosts ask for a person, and show its results: elsewhere, a
        // page is a failed attempt, which never ends the run as the service's challenge does.
        {"a consent page of another host", Redirected(ConsentPage(), "consent.google.evil.com"), "",
         "a page of consent.google.evil.com asked for a person; it is not the service's"},
        {"results of another host", Redirected(SitePage("Beta.example", 1).body, "google.evil"), "",
         "the page went to google.evil instead of showing the service's results"},
        // A lookalike with Greek omicrons, which the code page lacks: its punycode tells it.
        {"results of a lookalike host",
         Redirected(SitePage("Beta.example", 1).body, "www.xn--ggle-0nda.com"), "",
         "the page went to www.g??gle.com (www.xn--ggle-0nda.com) instead of showing the "
         "service's results"},
    };
    for (const Case& c : cases) {
        WriteState(Crlf("1|1") + kBeta);
        WriteBytes(StatePath("Placewatch.ini"), c.settings);
        for (const Response& answer : c.answers) server_->Enqueue(answer);
        EXPECT_EQ(Run({"--track", "--quiet"}), scheduled::kFetchFailed) << c.what;
        EXPECT_EQ(err_.str(),
                  "Placewatch: Beta.example: the fetch for the keyword \"green\" "
                  "failed: " +
                      c.reason + "; the keyword keeps its stored row.\n")
            << c.what;
    }

    const int port = ClosedPort();
    ScopedEnv proxy("http_proxy", "http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(Run({"--track", "--quiet"}), scheduled::kFetchFailed);
    EXPECT_EQ(err_.str(),
              "Placewatch: Beta.example: the fetch for the keyword \"green\" failed: "
              "the proxy 127.0.0.1 port " +
                  std::to_string(port) +
                  " refused the connection; the keyword keeps its stored row.\n");
}

// A browser engine slower to start than its limit fails the keyword saying so, each attempt
// within the limit: the run ends as a failed run, the site's stored rows as they were.
TEST_F(ScheduledRun, AnEngineSlowerToStartThanItsLimitFailsTheKeywordSayingSo) {
    struct Restore {
        ~Restore() {
            browser::SetHelperPathForTesting("");
            browser::SetLimitsForTesting({});
        }
    } restore;
    browser::SetHelperPathForTesting(PLACEWATCH_TESTING_HELPER);
    browser::SetLimitsForTesting({browser::EngineLimits{}.marginMs, 200});
    ScopedEnv slow("PLACEWATCH_TESTING_READY_DELAY_MS", "30000");
    TodayService service(*server_);
    WriteState(Crlf("1|1") + kBeta);
    EXPECT_EQ(Run({"--track", "--quiet"}), scheduled::kFetchFailed);
    EXPECT_EQ(err_.str(),
              "Placewatch: Beta.example: the fetch for the keyword \"green\" failed: the browser "
              "engine did not start within 0.2 s; it was stopped and starts again for the next "
              "fetch; the keyword keeps its stored row.\n");
    EXPECT_EQ(pauses_.size(), 2u);
    EXPECT_EQ(service.PlainRequests(), 1);
    EXPECT_EQ(service.BrowserRequests(), 0);
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), Crlf("1|1") + kBeta);
}

TEST_F(ScheduledRun, NamedSiteInOtherLetterCaseRunsThatSiteAlone) {
    WriteState(kThreeSites);
    server_->Enqueue(SitePage("gamma.example", 2));

    EXPECT_EQ(Run({"--track", "GAMMA.Example"}), scheduled::kEveryKeywordChecked);

    EXPECT_EQ(out_.str(), Lf({"gamma.example\twhite\t2\t2\t" + today_ + "\tnew",
                              "1 site, 1 of 1 keyword checked."}));
    EXPECT_EQ(server_->RequestCount(), 1u);
    // The others are written back as they were read, and the list keeps its order.
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
              Crlf("1|3") + kAlpha + kBeta + Crlf("gamma.example|2|1|white|2|2|" + today_));
    ExpectOtherFilesUntouched();
}

// A run where nobody looks has no window to build: not one widget exists while it fetches.
TEST_F(ScheduledRun, BuildsNoWidgetWhileItChecks) {
    WriteState(Crlf("1|1|gamma.example|1|1|white|8"));
    std::atomic<int> widgets{-1};
    server_->Enqueue(WithHook(SitePage("gamma.example", 2), [&widgets] {
        platform::PostToUiThread(
            [&widgets] { widgets = static_cast<int>(QApplication::allWidgets().size()); });
    }));
    ASSERT_TRUE(QApplication::allWidgets().isEmpty());
    EXPECT_EQ(Run({"--track"}), scheduled::kEveryKeywordChecked);
    EXPECT_EQ(widgets, 0);
    EXPECT_EQ(out_.str().substr(0, out_.str().find('\n')),
              "gamma.example\twhite\t2\t2\t" + today_ + "\tnew");
}

TEST_F(ScheduledRun, EachLineEndsWithTheChangeSinceTheKeywordsLastCheck) {
    // gamma's keyword at 5, at 2, failing, at 4, then not found; and found again.
    const std::vector<std::pair<int, std::string>> runs = {
        {5, "new"}, {2, "+3"}, {-1, ""}, {4, "-2"}, {4, "0"}, {0, "lost"}, {0, ""}, {7, "new"}};
    for (const auto& [at, movement] : runs) {
        SCOPED_TRACE(at);
        WriteState(Crlf("1|1|gamma.example|1|1|white|8"));
        if (at < 0) {
            FailEveryAttempt();
            EXPECT_EQ(Run({"--track"}), scheduled::kFetchFailed);
            continue;
        }
        server_->Enqueue(SitePage("gamma.example", at));
        EXPECT_EQ(Run({"--track"}), scheduled::kEveryKeywordChecked);
        const std::string line = out_.str().substr(0, out_.str().find('\n'));
        EXPECT_EQ(line.substr(line.rfind('\t') + 1), movement) << line;
    }
}

TEST_F(ScheduledRun, SitesAndKeywordsOutsideAsciiAreNamedAndPrintedInTheConsolesUtf8) {
    base::SetActiveCodePage(1251);
    // Under Windows-1251: "кофе.example" with "чай" (found) and "мёд" (failing), "сок.example".
    const std::string coffee = "\xEA\xEE\xF4\xE5.example", juice = "\xF1\xEE\xEA.example";
    WriteState(Crlf("1|2|" + coffee + "|2|2|\xF7\xE0\xE9|\xEC\xB8\xE4|||||||" + juice + "|2|0"));
    server_->Enqueue(SitePage(coffee, 2));
    FailEveryAttempt();

    EXPECT_EQ(Run({"--track", "КОФЕ.example"}), scheduled::kFetchFailed);

    EXPECT_EQ(out_.str(), Lf({"кофе.example\tчай\t2\t2\t" + today_ + "\tnew",
                              "1 site, 1 of 2 keywords checked, 1 keyword failed."}));
    EXPECT_EQ(err_.str(), Lf({"Placewatch: кофе.example: the fetch for the keyword \"мёд\" failed: "
                              "the connection was reset before an answer arrived; "
                              "the keyword keeps its stored row.",
                              "Placewatch: Process finished."}));

    // A name that matches no site is said back as it was typed.
    EXPECT_EQ(Run({"--track", "сок.example", "--track", "чай.example"}), scheduled::kBadInput);
    EXPECT_EQ(err_.str(), "Placewatch: no tracked site is \"чай.example\"; nothing was checked.\n");

    // The box texts too.
    WriteState(Crlf("1|\xE4\xE2\xE0"));
    EXPECT_EQ(Run({"--track"}), scheduled::kBadInput);
    EXPECT_EQ(err_.str(), "Placewatch: 'два' is not a valid integer value.\n");

    // And the line of a stopped run.
    WriteState(Crlf("1|1|" + coffee + "|2|2|\xF7\xE0\xE9|\xEC\xB8\xE4|||||||"));
    server_->Enqueue(
        Delayed(WithHook(SitePage(coffee, 2), [] { ::kill(::getpid(), SIGINT); }), 50));
    EXPECT_EQ(Run({"--track", "-q"}), scheduled::kFetchFailed);
    EXPECT_EQ(err_.str(),
              "Placewatch: кофе.example: the run was stopped before the keyword "
              "\"мёд\"; the site keeps its stored rows.\n");
}

TEST_F(ScheduledRun, BadInputWritesNothingAndFetchesNothing) {
    struct Case {
        std::string mode2;
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {kThreeSites,
         {"--track", "delta.example"},
         "Placewatch: no tracked site is \"delta.example\"; nothing was checked.\n"},
        {Crlf("1|two"), {"--track"}, "Placewatch: 'two' is not a valid integer value.\n"},
        {"", {"--track"}, "Placewatch: List index out of bounds (0)\n"},
        // Read up to the NUL, the file would pass for one site; a save would drop the rest.
        {kThreeSites.substr(0, 20) + std::string(1, '\0') + kThreeSites.substr(20),
         {"--track"},
         "Placewatch: Cannot read file " + StatePath("mode2.dat") +
             ": it holds a NUL byte at offset 20.\n"},
    };
    for (const auto& c : cases) {
        WriteState(c.mode2);
        EXPECT_EQ(Run(c.args), scheduled::kBadInput) << c.error;
        EXPECT_EQ(err_.str(), c.error);
        EXPECT_EQ(out_.str(), "");
        EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), c.mode2);
        ExpectOtherFilesUntouched();
    }
    EXPECT_EQ(server_->RequestCount(), 0u);
}

// Each site runs under its own settings; its lines name them where they differ from the
// defaults, and the sites' file is read, never written.
TEST_F(ScheduledRun, EachSiteRunsUnderItsOwnSettingsAndItsLinesNameThem) {
    WriteState(kThreeSites);
    WriteBytes(StatePath("Placewatch.ini"), "[Main]\nMaxPageCount2=1\n[Search]\nCountry=de\n");
    const std::string sites =
        "[Site]\r\nURL=gamma.example\r\nCountry=fr\r\nLanguage=fr\r\n\r\n"
        "[Site]\r\nURL=Beta.example\r\nCountry=de\r\n";
    WriteBytes(StatePath("Placewatch.sites"), sites);
    server_->Enqueue(SitePage("alpha.example", 0));
    server_->Enqueue(SitePage("alpha.example", 3));
    server_->Enqueue(SitePage("Beta.example", 2));
    server_->Enqueue(SitePage("gamma.example", 1));

    EXPECT_EQ(Run({"--track"}), scheduled::kEveryKeywordChecked);

    const std::string& t = today_;
    // The settings after the change, which stays the sixth field.
    EXPECT_EQ(out_.str(), Lf({"alpha.example\tred\tn/a\t5\t" + t + "\t",
                              "alpha.example\tblue\t3\t3\t" + t + "\tnew",
                              "Beta.example\tgreen\t2\t2\t" + t + "\tnew",
                              "gamma.example\twhite\t1\t1\t" + t + "\tnew\tcountry fr; language fr",
                              "3 sites, 4 of 4 keywords checked."}));
    const auto targets = server_->Targets();
    ASSERT_EQ(targets.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(targets[i].find("&hl=en&gl=de&lr="), std::string::npos) << targets[i];
    EXPECT_NE(targets[3].find("&hl=fr&gl=fr&lr="), std::string::npos) << targets[3];
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.sites")), sites);
}

// Run with the defaults instead, a check would look at pages the user did not ask for (the page
// count comes from the settings) or report a position for settings the user did not write.
TEST_F(ScheduledRun, SettingsThatCannotBeReadOrUsedFetchNothingAndWriteNothing) {
    const std::string ini = StatePath("Placewatch.ini"), sites = StatePath("Placewatch.sites");
    struct Case {
        std::function<void()> spoil;
        std::string error;
        std::string fifo;  // a file made a FIFO, which must stay one
    };
    const std::vector<Case> cases = {
        {[&] {
             ASSERT_EQ(::unlink(ini.c_str()), 0);
             ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0);
         },
         "Placewatch: Cannot open file " + ini + ".\n", ini},
        {[&] { WriteBytes(ini, "[Search]\nDevice=tablet\n"); },
         "Placewatch: " + ini +
             ": [Search] Device=tablet is not a device: desktop or mobile, so it is not used.\n",
         ""},
        {[&] { ASSERT_EQ(::mkfifo(sites.c_str(), 0644), 0); },
         "Placewatch: Cannot open file " + sites + ".\n", sites},
        {[&] { WriteBytes(sites, "Country=de\n"); },
         "Placewatch: " + sites + ", line 1: a setting before the first [Site].\n", ""},
        {[&] { WriteBytes(ini, std::string("[Search]\nCountry=de\0junk\n", 25)); },
         "Placewatch: Cannot read file " + ini + ": it holds a NUL byte at offset 19.\n", ""},
        {[&] {
             WriteBytes(sites, std::string("[Site]\nURL=alpha.example\nCountry=de\0junk\n", 41));
         },
         "Placewatch: Cannot read file " + sites + ": it holds a NUL byte at offset 35.\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // A FIFO left from the case before would hold up the writes.
        for (const std::string& path : {ini, sites}) std::filesystem::remove(path);
        WriteState(kThreeSites);
        c.spoil();
        EXPECT_EQ(Run({"--track"}), scheduled::kBadInput);
        EXPECT_EQ(err_.str(), c.error);
        EXPECT_EQ(out_.str(), "");
        EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), kThreeSites);
        if (!c.fifo.empty()) {
            struct stat st {};
            ASSERT_EQ(::lstat(c.fifo.c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
    }
    EXPECT_EQ(server_->RequestCount(), 0u);
}

TEST_F(ScheduledRun, TrackingFileThatCannotBeReplacedKeepsItsContent) {
    WriteState(kThreeSites);
    ScriptThreeSites();
    // Read-only too: a folder alone that refuses new files still lets the file be written in place.
    ASSERT_EQ(::chmod(StatePath("mode2.dat").c_str(), 0444), 0);
    ReadOnlyFolder readOnly(folder_);
    ASSERT_TRUE(readOnly.Active());

    EXPECT_EQ(Run({"--track", "-q"}), scheduled::kBadInput);

    EXPECT_NE(err_.str().find("Placewatch: Cannot create file " + StatePath("mode2.dat") + "."),
              std::string::npos)
        << err_.str();
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), kThreeSites);
    // The run ended at the first site's write: what it would check next could not be kept.
    EXPECT_EQ(server_->RequestCount(), 2u);
}

TEST_F(ScheduledRun, RunWhoseEverySiteFailedLeavesTheFileAsItWas) {
    const std::string oneSite = Crlf("1|1|Beta.example|1|1|green|3");
    WriteState(oneSite);
    server_->SetDefault(Reset());

    EXPECT_EQ(Run({"--track"}), scheduled::kFetchFailed);

    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), oneSite);
    EXPECT_EQ(out_.str(), "1 site, 0 of 1 keyword checked, 1 keyword failed.\n");
}

// Beta with two keywords, so a stop after its first check leaves it part-way.
const std::string kBetaTwo = Crlf("Beta.example|2|2|green|olive|3|7|3|7|1/1/20|1/1/20");
const std::string kGamma = Crlf("gamma.example|2|1|white|8||");

TEST_F(ScheduledRun, SignalStopsTheRunAndTheFinishedSitesAreStillStored) {
    WriteState(Crlf("1|3") + kAlpha + kBetaTwo + kGamma);
    server_->Enqueue(SitePage("alpha.example", 0));
    server_->Enqueue(SitePage("alpha.example", 3));
    // The stop comes while Beta's first page is on its way: that page still counts, no other.
    server_->Enqueue(
        Delayed(WithHook(SitePage("Beta.example", 2), [] { ::kill(::getpid(), SIGINT); }), 100));
    server_->SetDefault(SitePage("gamma.example", 1));

    EXPECT_EQ(Run({"--track"}), scheduled::kFetchFailed);

    const std::string& t = today_;
    EXPECT_EQ(out_.str(), Lf({"alpha.example\tred\tn/a\t5\t" + t + "\t",
                              "alpha.example\tblue\t3\t3\t" + t + "\tnew",
                              "Beta.example\tgreen\t2\t2\t" + t + "\tnew",
                              "2 sites, 3 of 4 keywords checked, the run was stopped."}));
    EXPECT_EQ(err_.str(), Lf({"Placewatch: Process finished.",
                              "Placewatch: Beta.example: the run was stopped before the keyword "
                              "\"olive\"; the site keeps its stored rows.",
                              "Placewatch: the run was stopped; 1 site was not checked."}));
    EXPECT_EQ(server_->RequestCount(), 3u);
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
              Crlf("1|3|alpha.example|2|2|red|blue|n/a|3|5|3|" + t + "|" + t) + kBetaTwo + kGamma);
    ExpectOtherFilesUntouched();
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);  // the run gave the signal back
}

TEST_F(ScheduledRun, StopBeforeAnySiteFinishedWritesNothing) {
    WriteState(Crlf("1|3") + kAlpha + kBetaTwo + kGamma);
    server_->Enqueue(
        Delayed(WithHook(SitePage("alpha.example", 0), [] { ::kill(::getpid(), SIGTERM); }), 100));

    EXPECT_EQ(Run({"--track", "--quiet"}), scheduled::kFetchFailed);

    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), Lf({"Placewatch: alpha.example: the run was stopped before the keyword "
                              "\"blue\"; the site keeps its stored rows.",
                              "Placewatch: the run was stopped; 2 sites were not checked."}));
    EXPECT_EQ(server_->RequestCount(), 1u);
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), Crlf("1|3") + kAlpha + kBetaTwo + kGamma);
}

// A signal in the pause between two attempts stops the run there: no further attempt, no
// "Error!" beside the stop, and the site keeps its rows.
TEST_F(ScheduledRun, ASignalInThePauseBetweenAttemptsStopsTheRunThere) {
    WriteState(Crlf("1|3") + kAlpha + kBetaTwo + kGamma);
    server_->Enqueue(Reset());
    platform::SetSleepForTesting([](unsigned) { ::kill(::getpid(), SIGTERM); });
    EXPECT_EQ(Run({"--track"}), scheduled::kFetchFailed);
    EXPECT_EQ(err_.str(), Lf({"Placewatch: alpha.example: the run was stopped before the keyword "
                              "\"red\"; the site keeps its stored rows.",
                              "Placewatch: the run was stopped; 2 sites were not checked."}));
    EXPECT_EQ(server_->RequestCount(), 1u);
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), Crlf("1|3") + kAlpha + kBetaTwo + kGamma);
}

// ---- One instance at a time --------------------------------------------------------------------

TEST_F(ScheduledRun, SecondInstanceIsRefusedEitherWayUntilTheHolderLetsGo) {
    std::ostringstream err;
    {
        base::InstanceLock running(StatePath("Placewatch.lock"));
        ASSERT_TRUE(running.Held());

        EXPECT_EQ(app::ClaimInstance(false, err), nullptr);
        EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Placewatch is already running."});
        EXPECT_EQ(err.str(), "");

        EXPECT_EQ(app::ClaimInstance(true, err), nullptr);
        EXPECT_EQ(err.str(), "Placewatch is already running.\n");
        EXPECT_EQ(dialogs_.Messages().size(), 1u);
    }
    auto lock = app::ClaimInstance(true, err);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->Held());
    EXPECT_TRUE(base::InstanceLock(StatePath("Placewatch.lock")).HeldElsewhere());
}

TEST_F(ScheduledRun, FolderWithoutALockFileDoesNotStopTheProgram) {
    ReadOnlyFolder readOnly(folder_);
    ASSERT_TRUE(readOnly.Active());
    std::ostringstream err;
    auto lock = app::ClaimInstance(false, err);
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->Held());
    EXPECT_TRUE(dialogs_.Messages().empty());
}

// ---- The real program --------------------------------------------------------------------------

// The program copied into the state folder, since its state files lie beside it.
class ScheduledProgram : public ScheduledRun {
protected:
    void SetUp() override {
        ScheduledRun::SetUp();
        program_ = StatePath("Placewatch");
        std::filesystem::copy_file(PLACEWATCH_BINARY, program_);
        WriteBytes(StatePath("mode2.dat"), oneSite_);
    }
    Outcome Track(std::vector<std::string> args = {"--track"}) {
        return RunProgram(scratch_, program_, std::move(args), HeadlessEnvironment({}));
    }
    // Starts a quiet run, kills it with SIGKILL once held's page has reached the service, and
    // returns how it ended (as waitpid tells it).
    int KillRunWhenAsked(HeldPage& held) {
        const int null = ::open("/dev/null", O_WRONLY);
        const pid_t run =
            Spawn(program_, {"--track", "--quiet"}, HeadlessEnvironment({}), null, null);
        ::close(null);
        if (run <= 0) {
            ADD_FAILURE() << "the run did not start";
            return 0;
        }
        const bool asked = WaitFor([&] { return held.Arrived(); });
        ::kill(run, SIGKILL);
        int status = 0;
        EXPECT_EQ(::waitpid(run, &status, 0), run);
        held.Release();
        EXPECT_TRUE(asked) << "the held page was never asked for";
        return status;
    }
    std::string program_;
    const std::string alphaRed_ = Crlf("alpha.example|2|1|red|||");
    const std::string oneSite_ = Crlf("1|1") + alphaRed_;
};

TEST_F(ScheduledProgram, ExportsTheHistoryWithoutTheWindow) {
    // Newfoundland, half an hour off the hour: the local time carries its offset.
    const std::vector<std::string> zone = {"TZ=NST3:30NDT,M3.2.0,M11.1.0"};
    const Outcome none =
        RunProgram(scratch_, program_, {"--export-history", "-"}, HeadlessEnvironment(zone));
    EXPECT_EQ(none.status, scheduled::kBadInput);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("there is no history yet."), std::string::npos) << none.err;
    EXPECT_FALSE(Exists(StatePath("Placewatch.history")));

    server_->SetDefault(SitePage("alpha.example", 4));
    ASSERT_EQ(Track().status, 0);
    const Outcome run = RunProgram(scratch_, program_, {"--export-history", "-", "ALPHA.example"},
                                   HeadlessEnvironment(zone));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> rows;
    std::istringstream lines(run.out);
    for (std::string row; std::getline(lines, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), 11u) << run.out;
    EXPECT_EQ(rows[0].rfind("\"Site\",\"Country\",", 0), 0u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]);
        EXPECT_EQ(rows[i].rfind("\"alpha.example\",\"\",\"en\",\"desktop\",\"\",\"", 0), 0u);
        EXPECT_TRUE(rows[i].find("-03:30\",\"") != std::string::npos ||
                    rows[i].find("-02:30\",\"") != std::string::npos);
        EXPECT_EQ(rows[i].back(), '\r');
        EXPECT_EQ(rows[i].find(",\"red\",\"" + std::to_string(i) + "\",") != std::string::npos,
                  true);
        EXPECT_EQ(rows[i].find("\"*\"") != std::string::npos, i == 4);
    }
}

TEST_F(ScheduledProgram, RunsWithNoDisplaySet) {
    server_->SetDefault(SitePage("alpha.example", 4));
    const Outcome run = Track();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Lf({"alpha.example\tred\t4\t4\t" + today_ + "\tnew",
                           "1 site, 1 of 1 keyword checked."}));

    // Quiet means quiet, also of what Qt would say without a runtime folder.
    const Outcome quiet = Track({"--track", "--quiet"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
}

// `(ulimit -f 64; Placewatch --track)`: the tracking file outgrows the limit, the history does not.
TEST_F(ScheduledProgram, AFileSizeLimitFailsTheOneWriteItStopsAndNamesItsFile) {
    std::string big = "big.example|2|3000|";
    for (int i = 0; i < 3000; ++i) big += "a keyword of the big site " + std::to_string(i) + "|";
    big += std::string(3 * 3000 - 1, '|');
    const std::string mode2 = Crlf("1|2|alpha.example|2|1|red||||" + big);
    WriteBytes(StatePath("mode2.dat"), mode2);
    ASSERT_GT(mode2.size(), 100u * 1024);
    server_->SetDefault(SitePage("alpha.example", 4));

    const Outcome run = RunProgramWithFileLimit(scratch_, program_, {"--track", "alpha.example"},
                                                HeadlessEnvironment({}), 64 * 1024);

    ASSERT_EQ(run.signal, 0) << "ended by signal " << run.signal;
    EXPECT_EQ(run.status, scheduled::kBadInput) << run.err;
    EXPECT_EQ(run.out, Lf({"alpha.example\tred\t4\t4\t" + today_ + "\tnew"}));
    EXPECT_NE(run.err.find("Placewatch: Unable to write to " + StatePath("mode2.dat") + ".\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), mode2);
    // The check itself was kept: the history's writes stayed within the limit.
    history::HistoryStore kept(StatePath("Placewatch.history"));
    std::vector<history::CheckRecord> checks;
    ASSERT_TRUE(kept.Checks("alpha.example", "red", 1252, checks));
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].position, 4);
    for (const std::string& entry : scratch_.Entries())
        EXPECT_EQ(entry.find(".tmp-"), std::string::npos) << entry;
}

// Each run's end is kept with its checks, and the schedule's status tells of the last; a run that
// checked nothing makes no history for it.
TEST_F(ScheduledProgram, TheScheduleStatusTellsHowTheLastRunEnded) {
    const std::vector<std::string> env =
        HeadlessEnvironment({"XDG_CONFIG_HOME=" + StatePath("config")});
    auto status = [&] {
        const Outcome shown = RunProgram(scratch_, program_, {"--schedule-status"}, env);
        EXPECT_EQ(shown.status, 0) << shown.err;
        const std::size_t last = shown.out.find("Last run: ");
        return last == std::string::npos ? shown.out : shown.out.substr(last);
    };
    EXPECT_EQ(RunProgram(scratch_, program_, {"--track", "nobody.example"}, env).status, 2);
    EXPECT_EQ(status(), "Last run: none recorded\n");
    EXPECT_FALSE(Exists(StatePath("Placewatch.history")));

    server_->SetDefault(SitePage("alpha.example", 4));
    ASSERT_EQ(Track().status, 0);
    const std::string found = status();
    EXPECT_EQ(found.rfind("Last run: 20", 0), 0u) << found;
    EXPECT_TRUE(found.ends_with(": 1 site, 1 of 1 keyword checked.\n")) << found;

    server_->SetDefault(Page(ChallengePage()));
    ASSERT_EQ(Track().status, 4);
    const std::string asked = status();
    EXPECT_TRUE(asked.ends_with(
        ": 1 site, 0 of 1 keyword checked, the search service asked for a person.\n"))
        << asked;
}

TEST_F(ScheduledProgram, OptionsItDoesNotKnowAreRefusedAndHelpListsTheRest) {
    // An export without a file's name is refused, never taken to mean the next argument.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--trakc"}, "unknown option '--trakc'"},
        {{"--export-history="}, "--export-history needs a file"},
        {{"--export-history=", "alpha.example"}, "--export-history needs a file"},
        {{"--export-history", ""}, "--export-history needs a file"},
    };
    for (const auto& [args, error] : refused) {
        const Outcome bad = RunProgram(scratch_, program_, args, HeadlessEnvironment({}));
        EXPECT_EQ(bad.status, 2) << error;
        EXPECT_EQ(bad.err, "Placewatch: " + error + " (see --help)\n");
        EXPECT_EQ(bad.out, "");
    }
    const Outcome help = RunProgram(scratch_, program_, {"--help"}, HeadlessEnvironment({}));
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--track", "--track SITE", "--failed", "--quiet", "--version",
                               "--help", "\n  4  the search service asked", "man placewatch"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const Outcome version = RunProgram(scratch_, program_, {"--version"}, HeadlessEnvironment({}));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out + version.err, "Placewatch 1.1\n");
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), oneSite_);
    EXPECT_FALSE(Exists(StatePath("Placewatch.lock")));
}

// The program under a UTF-8 locale: a tracking file from before, in the language's own code page,
// reads as it did; its lines are printed and its sites written back in UTF-8.
TEST_F(ScheduledProgram, UnderAUtf8LocaleATrackingFileInTheOldCodePageReadsAsBefore) {
    // "кофе.example" with "чай", in Windows-1251.
    WriteBytes(StatePath("mode2.dat"), Crlf("1|1|\xEA\xEE\xF4\xE5.example|2|1|\xF7\xE0\xE9|||"));
    const std::string coffee = "\xD0\xBA\xD0\xBE\xD1\x84\xD0\xB5.example";
    const std::string tea = "\xD1\x87\xD0\xB0\xD0\xB9";
    server_->SetDefault(SitePage(coffee, 3));
    const Outcome run = RunProgram(
        scratch_, program_, {"--track", "\xD0\x9A\xD0\x9E\xD0\xA4\xD0\x95.example"},
        HeadlessEnvironment({"LANG=ru_RU.UTF-8", "LC_ALL", "LC_CTYPE", "LC_TIME=C.UTF-8"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Lf({coffee + "\t" + tea + "\t3\t3\t" + today_ + "\tnew",
                           "1 site, 1 of 1 keyword checked."}));
    EXPECT_NE(server_->Targets().at(0).find("q=%D1%87%D0%B0%D0%B9&"), std::string::npos);
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
              Crlf("1|1|" + coffee + "|2|1|" + tea + "|3|3|" + today_));
}

// A job that would check nothing, night after night, says so and fails.
TEST_F(ScheduledProgram, ARunWithNothingToCheckSaysSoAndExitsWithTwo) {
    const std::string none =
        "Placewatch: there is no tracked site; nothing was checked (add one in \"Mode 2\" of the "
        "window).\n";
    struct Case {
        const char* what;
        std::optional<std::string> mode2;  // nullopt: no file
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"no tracking file", std::nullopt, {"--track"}, none},
        {"no site in it", Crlf("1|0"), {"--track", "--quiet"}, none},
        {"a site named that is not tracked",
         oneSite_,
         {"--track", "beta.example"},
         "Placewatch: no tracked site is \"beta.example\"; nothing was checked.\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(StatePath("mode2.dat"));
        if (c.mode2) WriteBytes(StatePath("mode2.dat"), *c.mode2);
        const Outcome run = Track(c.args);
        EXPECT_EQ(run.status, scheduled::kBadInput) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(Exists(StatePath("mode2.dat")), c.mode2.has_value()) << c.what;
    }
    EXPECT_EQ(server_->RequestCount(), 0u);
}

TEST_F(ScheduledProgram, OpenWindowKeepsTheRunOutUntilItIsKilled) {
    server_->SetDefault(SitePage("alpha.example", 4));
    auto env = HeadlessEnvironment({"QT_QPA_PLATFORM=offscreen"});
    const int null = ::open("/dev/null", O_WRONLY);
    const pid_t window = Spawn(program_, {}, env, null, null);
    ::close(null);
    ASSERT_GT(window, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!HoldsFlock(window) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(HoldsFlock(window));

    const Outcome refused = Track();
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.err, "Placewatch is already running.\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(server_->RequestCount(), 0u);
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), oneSite_);

    ::kill(window, SIGKILL);
    ::waitpid(window, nullptr, 0);
    const Outcome after = Track();
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(server_->RequestCount(), 1u);
}

TEST_F(ScheduledProgram, TerminatedRunStillStoresTheSitesItFinished) {
    const std::string beta = Crlf("Beta.example|2|2|green|olive|3|7|3|7|1/1/20|1/1/20");
    WriteState(Crlf("1|2") + alphaRed_ + beta);
    server_->Enqueue(SitePage("alpha.example", 4));
    // Beta's first page waits until the program has taken its signals.
    HeldPage betaPage;
    server_->Enqueue(betaPage.Hold(SitePage("Beta.example", 1)));
    server_->SetDefault(SitePage("Beta.example", 1));

    const std::string outPath = scratch_.Dir() + ".out";
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_WRONLY);
    const pid_t run = Spawn(program_, {"--track"}, HeadlessEnvironment({}), outFd, null);
    ::close(outFd);
    ::close(null);
    ASSERT_GT(run, 0);
    const bool held = WaitFor([&] { return betaPage.Arrived(); });
    // A second signal, as an impatient user's or a scheduler's, does not end the process either.
    for (int sig : {SIGTERM, SIGHUP}) {
        if (held) ::kill(run, sig);
        EXPECT_TRUE(WaitFor([&] { return SignalTaken(run, sig); })) << sig;
    }
    betaPage.Release();
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    ASSERT_TRUE(held);
    const std::string out = ReadBytes(outPath);
    ::unlink(outPath.c_str());

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(out.find("2 sites, 2 of 3 keywords checked, the run was stopped."), std::string::npos)
        << out;
    EXPECT_EQ(server_->RequestCount(), 2u);
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
              Crlf("1|2|alpha.example|2|1|red|4|4|" + today_) + beta);
    ExpectOtherFilesAsWritten();
}

// A kill that no handler sees, after one of two sites: the finished site is on disk already.
TEST_F(ScheduledProgram, KilledRunKeepsTheSitesFinishedBeforeTheKill) {
    const std::string beta = Crlf("Beta.example|2|1|green|3|3|1/1/20");
    WriteState(Crlf("1|2") + alphaRed_ + beta);
    server_->Enqueue(SitePage("alpha.example", 4));
    HeldPage betaPage;
    server_->Enqueue(betaPage.Hold(SitePage("Beta.example", 1)));

    const int status = KillRunWhenAsked(betaPage);

    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
              Crlf("1|2|alpha.example|2|1|red|4|4|" + today_) + beta);
    ExpectOtherFilesAsWritten();
}

// The history goes in a site at a time: a kill part-way through a site keeps every check of the
// sites before it, and none of the site it cut short, whose rows the tracking file keeps too.
TEST_F(ScheduledProgram, KilledRunKeepsTheHistoryOfTheSitesFinishedBeforeTheKill) {
    const std::string beta = Crlf("Beta.example|2|2|green|olive|3|7|3|7|1/1/20|1/1/20");
    WriteState(Crlf("1|2") + Crlf("alpha.example|2|2|red|blue||||||") + beta);
    server_->Enqueue(SitePage("alpha.example", 4));
    server_->Enqueue(SitePage("alpha.example", 0));
    server_->Enqueue(SitePage("Beta.example", 2));
    HeldPage olivePage;
    server_->Enqueue(olivePage.Hold(SitePage("Beta.example", 1)));

    const int status = KillRunWhenAsked(olivePage);
    EXPECT_TRUE(WIFSIGNALED(status));

    history::HistoryStore kept(StatePath("Placewatch.history"));
    for (auto [site, keyword, positions] : {std::tuple{"alpha.example", "red", std::vector<int>{4}},
                                            {"alpha.example", "blue", std::vector<int>{0}},
                                            {"Beta.example", "green", std::vector<int>{}},
                                            {"Beta.example", "olive", std::vector<int>{}}}) {
        std::vector<history::CheckRecord> checks;
        ASSERT_TRUE(kept.Checks(site, keyword, 1252, checks, true)) << kept.Error();
        std::vector<int> found;
        for (const auto& c : checks) found.push_back(c.position);
        EXPECT_EQ(found, positions) << keyword;
    }
}

// `Placewatch --track | head -1`: a reader that has gone fails the writes to it, not the run.
TEST_F(ScheduledProgram, ClosedOutputIsNotTheEndOfTheRun) {
    const std::string beta = Crlf("Beta.example|2|1|green|3|3|1/1/20");
    for (const bool closedErr : {false, true}) {
        WriteState(Crlf("1|2") + alphaRed_ + beta);
        server_->Enqueue(SitePage("alpha.example", 4));
        server_->Enqueue(SitePage("Beta.example", 2));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        ::close(pipeFds[0]);
        const std::string errPath = scratch_.Dir() + ".err";
        const int errFd =
            closedErr ? pipeFds[1] : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const pid_t run = Spawn(program_, {"--track"}, HeadlessEnvironment({}), pipeFds[1], errFd);
        ::close(pipeFds[1]);
        if (!closedErr) ::close(errFd);
        ASSERT_GT(run, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(run, &status, 0), run);
        const std::string err = closedErr ? "" : ReadBytes(errPath);
        ::unlink(errPath.c_str());

        ASSERT_TRUE(WIFEXITED(status)) << closedErr << " ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << closedErr;
        // The boxes still reach an open standard error.
        if (!closedErr) {
            EXPECT_NE(
                err.find(Lf({"Placewatch: Process finished.", "Placewatch: Process finished."})),
                std::string::npos)
                << err;
        }
        EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
                  Crlf("1|2|alpha.example|2|1|red|4|4|" + today_) +
                      Crlf("Beta.example|2|1|green|2|2|" + today_))
            << closedErr;
    }
}

// The first challenge or consent page ends an unattended run: nobody is there to answer it, and
// every further request would only meet it again. The sites finished before it stay written.
TEST_F(ScheduledProgram, ChallengeEndsTheRunWithoutAnotherRequest) {
    // The testing helper, which trusts the loopback service's https, told without a screen as
    // the user's helper is.
    std::filesystem::copy_file(PLACEWATCH_TESTING_HELPER, StatePath("placewatch-browser"));
    ScopedEnv asUser("PLACEWATCH_TESTING_UNANSWERED", "1");
    const std::string sites = Crlf("1|3") + alphaRed_ + kBetaTwo + kGamma;
    const std::string line =
        "Placewatch: The search service asked for a person to answer it, and nobody is there in a "
        "scheduled run: the run ended at the keyword \"green\" of Beta.example without another "
        "request to the service; the site keeps its stored rows, and 1 site was not checked.\n";
    struct Case {
        const char* what;
        bool engine;  // met by the browser engine after the plain request's interstitial
        std::string page;
        bool quiet;
    };
    const std::vector<Case> cases = {
        {"challenge", false, ChallengePage(), false},
        {"consent page", false, ConsentPage(), true},
        {"challenge in the engine", true, ChallengePage(), true},
        {"consent page in the engine", true, ConsentPage(), false},
    };
    for (const Case& c : cases) {
        WriteState(sites);
        std::atomic<int> plain{0}, browser{0};
        server_->SetHandler([&](const std::string& head) {
            // The engine's own asides (a favicon) are no requests for results.
            if (head.substr(0, head.find("\r\n")).find("/search?") == std::string::npos)
                return Page("<html>Not found</html>", 404);
            if (HeaderValue(head, "User-Agent").find("Chrome/") != std::string::npos) {
                ++browser;
                return Page(c.page);
            }
            if (head.find("q=red&") != std::string::npos) return SitePage("alpha.example", 4);
            ++plain;
            return Page(c.engine ? InterstitialPage() : c.page);
        });
        std::vector<std::string> args = {"--track"};
        if (c.quiet) args.push_back("--quiet");
        const Outcome run = Track(args);
        server_->SetHandler(nullptr);

        EXPECT_EQ(run.status, 4) << c.what << "\n" << run.err;
        EXPECT_EQ(plain, 1) << c.what;
        EXPECT_EQ(browser, c.engine ? 1 : 0) << c.what;
        // Said also under --quiet, where it is all that is said (the engine's lines are in its
        // log).
        // One line, with no bare "Error!" before it.
        EXPECT_EQ(run.err, c.quiet ? line : "Placewatch: Process finished.\n" + line) << c.what;
        // red was found at 4 by the run before too, but for the first.
        const std::string moved = &c == &cases.front() ? "new" : "0";
        EXPECT_EQ(run.out, c.quiet ? ""
                                   : Lf({"alpha.example\tred\t4\t4\t" + today_ + "\t" + moved,
                                         "2 sites, 1 of 3 keywords checked, the search service "
                                         "asked for a person."}))
            << c.what;
        EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
                  Crlf("1|3|alpha.example|2|1|red|4|4|" + today_) + kBetaTwo + kGamma)
            << c.what;
    }
}

// A program whose engine cannot run says so in one line, the failure line, also under --quiet:
// its engine not beside it, or a profile folder it cannot use (whose engine would say so in lines
// of its own).
TEST_F(ScheduledProgram, AnEngineThatCannotRunIsNamedOnTheFailureLine) {
    struct Case {
        const char* what;
        bool helper;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no engine", false,
         "the browser engine (placewatch-browser) was not found beside Placewatch"},
        {"a profile folder that is a file", true,
         "the browser engine's folder " + StatePath("Placewatch.web") +
             " cannot be used: it is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.helper) {
            std::filesystem::copy_file(PLACEWATCH_TESTING_HELPER, StatePath("placewatch-browser"));
            WriteBytes(StatePath("Placewatch.web"), "a file");
        }
        TodayService service(*server_);
        const Outcome run = Track({"--track", "--quiet"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Placewatch: alpha.example: the fetch for the keyword \"red\" failed: " +
                               c.reason + "; the keyword keeps its stored row.\n");
        EXPECT_EQ(service.PlainRequests(), 1);
        EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), oneSite_);
    }
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.web")), "a file");
}

// Quiet means nothing at all on a run that succeeded, also through the browser engine, and a run
// without --quiet prints its own lines only: what the engine says goes to its log.
TEST_F(ScheduledProgram, QuietRunThroughTheEnginePrintsNothing) {
    std::filesystem::copy_file(PLACEWATCH_TESTING_HELPER, StatePath("placewatch-browser"));
    WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\nPauseMin=0\r\nPauseMax=0\r\n");
    TodayService service(*server_);
    service.SetResults({{"http://a.example/", "http://alpha.example/"}});
    const Outcome run = Track({"--track", "--quiet"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(service.BrowserRequests(), 1);
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), Crlf("1|1|alpha.example|2|1|red|2|2|" + today_));

    const Outcome loud = Track();
    EXPECT_EQ(loud.status, 0) << loud.err;
    EXPECT_EQ(loud.err, "Placewatch: Process finished.\n");  // the run's own, nothing more
    EXPECT_EQ(loud.out, Lf({"alpha.example\tred\t2\t2\t" + today_ + "\t0",
                            "1 site, 1 of 1 keyword checked."}));
    EXPECT_EQ(service.BrowserRequests(), 2);
    EXPECT_NE(ReadBytes(StatePath("Placewatch.web/engine.log")).find("QStandardPaths"),
              std::string::npos);
}
