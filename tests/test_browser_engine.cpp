// The browser engine against today's service on loopback: the plain request first, then the
// engine's rendered pages, its ranks across pages, the challenge and consent pages in their own
// window, a stop, and a tracking run. The testing helper presses the page's controls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>

#include "base/CodePage.h"
#include "browser/SnapshotReading.h"
#include "history/HistoryStore.h"
#include "platform/Forms.h"
#include "support/HeldPage.h"
#include "support/ScopedEnv.h"
#include "support/SearchService.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"

using namespace testsupport;

namespace {

std::vector<std::string> Ranks(int from, int to) {
    std::vector<std::string> out;
    for (int r = from; r <= to; ++r) out.push_back(std::to_string(r));
    return out;
}

}  // namespace

class EngineTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        browser::SetHelperPathForTesting(PLACEWATCH_TESTING_HELPER);
        service_ = std::make_unique<TodayService>(*server_);
        // No pause between the engine's requests, but where a test means one.
        WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\nPauseMin=0\r\nPauseMax=0\r\n");
    }
    void TearDown() override {
        form_.reset();
        service_.reset();
        browser::SetHelperPathForTesting("");
        browser::SetLimitsForTesting({});
        WindowTest::TearDown();
    }

    // A Mode 1 check as the user starts it.
    void Check(TForm1& form, const std::string& keyword, const std::string& url, int pages) {
        form.ComboBox1->SetText(keyword);
        form.ComboBox2->SetText(url);
        form.Edit1->SetText(std::to_string(pages));
        Click(*form.Button1);
    }

    // Each time the service's window shows, fn runs on the UI thread (while the scan waits);
    // while it stays up, again runs every half second (a click sent before the page was laid
    // out is lost, and a user would click again). A pause between attempts means the window
    // shown now is the next attempt's, however quickly it came.
    void WhenWindowShows(std::function<void(browser::Engine&)> fn,
                         std::function<void(browser::Engine&)> again = nullptr) {
        watch_ = std::make_unique<QTimer>();
        watch_->setInterval(30);
        QObject::connect(watch_.get(), &QTimer::timeout, [this, fn, again] {
            browser::Engine* engine = form_ ? form_->BrowserEngine() : nullptr;
            if (engine == nullptr || !engine->ServiceWindowShown() ||
                pauses_.size() != pausesAtShow_) {
                handled_ = false;
                pausesAtShow_ = pauses_.size();
                if (engine == nullptr || !engine->ServiceWindowShown()) return;
            }
            if (handled_) {
                if (again && sinceShown_.elapsed() > 500) {
                    sinceShown_.restart();
                    again(*engine);
                }
                return;
            }
            handled_ = true;
            ++shows_;
            sinceShown_.start();
            fn(*engine);
        });
        watch_->start();
    }

    std::vector<std::string> BrowserAgents() const {
        std::vector<std::string> agents;
        for (const std::string& head : server_->Requests()) {
            const std::size_t at = head.find("\r\nUser-Agent: ");
            if (at == std::string::npos) continue;
            std::string agent = head.substr(at + 14, head.find("\r\n", at + 14) - at - 14);
            if (agent.find("Chrome/") != std::string::npos) agents.push_back(agent);
        }
        return agents;
    }

    // Handles events until done() holds or ms have passed; whether it holds.
    template <typename Done>
    static bool WaitUntil(Done done, int ms = 20000) {
        QElapsedTimer clock;
        clock.start();
        QTimer tick;  // so the wait wakes up to look again
        tick.start(20);
        while (!done()) {
            if (clock.elapsed() > ms) return false;
            platform::Application->HandleMessage();
        }
        return true;
    }

    // The testing helper's answer to a command.
    static std::vector<std::string> Ask(browser::Engine& engine, const std::string& command,
                                        const std::string& argument = {}) {
        const std::size_t before = engine.TestReplies().size();
        engine.SendTestCommand(command, argument);
        if (!WaitUntil([&] { return engine.TestReplies().size() > before; })) return {};
        return engine.TestReplies()[before];
    }

    // The testing helper's replies so far to the command what, in the order they came.
    static std::vector<std::vector<std::string>> RepliesTo(browser::Engine& engine,
                                                           const std::string& what) {
        std::vector<std::vector<std::string>> out;
        for (const auto& reply : engine.TestReplies())
            if (reply.front() == what) out.push_back(reply);
        return out;
    }

    // Should the check not end by itself within ms, a stop ends it, so the test fails instead of
    // hanging; the timer is still active when the check ended by itself.
    static std::unique_ptr<QTimer> StopAfter(TForm1& form, int ms) {
        auto guard = std::make_unique<QTimer>();
        guard->setSingleShot(true);
        QObject::connect(guard.get(), &QTimer::timeout, [&form] { Click(*form.Button13); });
        guard->start(ms);
        return guard;
    }

    // A check that meets the service's consent page and agrees to it in the service's window;
    // the program stays up for the test to look at.
    void AgreeToConsent() {
        service_->SetGate(TodayService::Gate::Consent);
        service_->SetResults({{"http://site.example/"}});
        TForm1& form = Start();
        auto agree = [](browser::Engine& engine) { engine.SendTestCommand("click", "#agree"); };
        WhenWindowShows(agree, agree);
        Check(form, "k", "site.example", 1);
        EXPECT_EQ(dialogs_.Messages(),
                  std::vector<std::string>{"Process finished. Your position is 1."});
    }

    // The helper wrote the consent's cookie into the profile in stateFolder as it ended, before
    // any next helper starts.
    static void ExpectConsentWritten(const std::string& stateFolder) {
        EXPECT_NE(ReadBytes(stateFolder + "Placewatch.web/Cookies").find("SOCS"),
                  std::string::npos);
    }

    // The next program run, a new engine on the same profile, meets no consent page: the service
    // served no more than gatesServed.
    void CheckAgainWithoutConsent(int gatesServed) {
        dialogs_.ClearShown();
        TForm1& again = Start();
        Check(again, "k", "site.example", 1);
        EXPECT_EQ(dialogs_.Messages(),
                  std::vector<std::string>{"Process finished. Your position is 1."});
        EXPECT_EQ(service_->GatesServed(), gatesServed);
    }

    // Each failed attempt's reason, taken when the fetch pauses before the next attempt.
    void RecordReasons() {
        platform::SetSleepForTesting([this](unsigned ms) {
            pauses_.push_back(ms);
            browser::Engine* engine = form_ ? form_->BrowserEngine() : nullptr;
            reasons_.push_back(engine ? engine->FailureReason() : std::string());
        });
    }

    // The engine's requests for result pages (not the plain one, not the favicon).
    std::vector<std::string> EngineTargets() const {
        std::vector<std::string> out;
        for (const std::string& t : server_->Targets())
            if (t.rfind("https://www.google.com/search?", 0) == 0) out.push_back(t);
        return out;
    }

    // The service's result page sends the engine to host, whose page is the service's challenge,
    // with the status the service's own comes with.
    void SendToAChallengeAt(const std::string& host) {
        service_->SetPageScript("if (location.host !== '" + host + "') { results = []; " +
                                "location.href = 'http://" + host + "/sorry/index'; }");
        service_->SetOverride([host](const std::string& head) -> std::optional<Response> {
            if (HeaderValue(head, "Host") == host) return Page(ChallengePage(), 429);
            return std::nullopt;
        });
    }

    std::unique_ptr<TodayService> service_;
    std::unique_ptr<QTimer> watch_;
    std::vector<std::string> reasons_;
    bool handled_ = false;
    std::size_t pausesAtShow_ = 0;
    int shows_ = 0;
    QElapsedTimer sinceShown_;
};

TEST_F(EngineTest, AJavaScriptOnlyPageIsReadThroughTheEngineAfterThePlainRequest) {
    const std::string odd = "http://q.example/say \"hi\" > there";
    service_->SetResults(
        {{"http://one.example/", odd, "http://www.site.example/p", "http://x.ex/"}});
    TForm1& form = Start();
    Check(form, "seo tools", "site.example", 5);

    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 3."});
    // Ads, links without a heading and the service's own links are no results.
    EXPECT_EQ(Column(*form.ListView1, 0),
              (std::vector<std::string>{"http://one.example/", odd, "http://www.site.example/p",
                                        "http://x.ex/"}));
    EXPECT_EQ(Column(*form.ListView1, -1), Ranks(1, 4));
    EXPECT_EQ(form.ListView1->SelectedIndex(), 2);

    // The plain request comes first, exactly as the classic service receives it.
    const std::vector<std::string> heads = server_->Requests();
    ASSERT_FALSE(heads.empty());
    EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")),
              "GET http://www.google.com/search?q=seo%20tools&hl=en&lr=&ie=UTF-8&start=0&sa=N "
              "HTTP/1.0");
    EXPECT_NE(heads[0].find("\r\nUser-Agent: Placewatch/1.1\r\n"), std::string::npos);
    EXPECT_EQ(service_->PlainRequests(), 1);
    EXPECT_EQ(service_->BrowserRequests(), 1);
    // The engine shows as the Chromium it is, and keeps its profile beside the state files.
    for (const std::string& agent : BrowserAgents())
        EXPECT_EQ(agent.find("QtWebEngine"), std::string::npos) << agent;
    EXPECT_TRUE(std::filesystem::is_directory(StatePath("Placewatch.web")));
    EXPECT_TRUE(pauses_.empty());
    // The blocks of the engine's page come with its results: the ad above them.
    history::HistoryStore store(StatePath("Placewatch.history"));
    std::vector<history::CheckRecord> checks;
    ASSERT_TRUE(store.Checks("site.example", "seo tools", base::ActiveCodePage(), checks));
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].features,
              (text::PageFeatures{text::FeatureBit(text::PageFeature::Ads), 0, 1, {}}));
}

TEST_F(EngineTest, RanksRunAcrossEnginePagesWhileANextPageIsOffered) {
    service_->SetResults(
        {{"http://a.example/", "http://b.example/", "http://c.example/", "http://d.example/"},
         {"http://e.example/", "http://site.example/", "http://f.example/"},
         {"http://g.example/"}});
    TForm1& form = Start();
    Check(form, "k", "site.example", 5);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 6."});
    EXPECT_EQ(Column(*form.ListView1, -1), Ranks(1, 7));

    // Later runs go straight to the engine: no plain request, the same engine process.
    dialogs_.ClearShown();
    Check(form, "k", "nowhere.example", 2);  // the page budget ends it before the last page
    EXPECT_EQ(Column(*form.ListView1, -1), Ranks(1, 7));
    dialogs_.ClearShown();
    Check(form, "k", "nowhere.example", 9);  // the last page offers no next one
    EXPECT_EQ(Column(*form.ListView1, -1), Ranks(1, 8));
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your URL is not found."});
    EXPECT_EQ(service_->PlainRequests(), 1);
    EXPECT_EQ(service_->BrowserRequests(), 2 + 2 + 3);
    EXPECT_EQ(form.BrowserEngine()->Starts(), 1);
}

TEST_F(EngineTest, TheChallengeIsAnsweredInItsWindowAndTheScanGoesOn) {
    service_->SetGate(TodayService::Gate::Challenge);
    service_->SetResults({{"http://a.example/", "http://site.example/"}});
    TForm1& form = Start();
    bool windowUsable = false;
    WhenWindowShows(
        [&](browser::Engine& engine) {
            // The main window handles events while the scan waits on the user (this runs on it).
            windowUsable = form.Button13->Visible();
            engine.SendTestCommand("windows");
            engine.SendTestCommand("click", "#answer");
        },
        [](browser::Engine& engine) { engine.SendTestCommand("click", "#answer"); });
    Check(form, "k", "site.example", 3);
    // The window showed under its caption, and closed itself once the results came.
    browser::Engine& engine = *form.BrowserEngine();
    engine.SendTestCommand("windows");
    while (RepliesTo(engine, "windows").size() < 2) platform::Application->HandleMessage();
    const auto windows = RepliesTo(engine, "windows");
    EXPECT_EQ(windows[0], (std::vector<std::string>{"windows", "Placewatch - search service"}));
    EXPECT_EQ(windows[1], std::vector<std::string>{"windows"});
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 2."});
    EXPECT_TRUE(windowUsable);
    EXPECT_EQ(shows_, 1);
    EXPECT_EQ(service_->GatesServed(), 1);
    EXPECT_FALSE(form.BrowserEngine()->ServiceWindowShown());
    EXPECT_TRUE(pauses_.empty());
}

// The user who closed the window has answered it: one failed attempt, "Error!", and the window
// is not brought back by a retry.
TEST_F(EngineTest, DismissingTheChallengeWindowIsOneFailedAttemptNeverNotFound) {
    service_->SetGate(TodayService::Gate::Challenge);
    for (const char* way : {"close", "escape"}) {
        SCOPED_TRACE(way);
        dialogs_.ClearShown();
        shows_ = 0;
        const int gates = service_->GatesServed();
        TForm1& form = Start();
        WhenWindowShows([&](browser::Engine& engine) { engine.SendTestCommand(way); });
        Check(form, "k", "site.example", 3);
        EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});
        EXPECT_EQ(shows_, 1);
        EXPECT_TRUE(pauses_.empty());
        EXPECT_EQ(service_->GatesServed(), gates + 1);
        EXPECT_EQ(form.ListView1->Count(), 0);
        EXPECT_EQ(form.BrowserEngine()->FailureReason(),
                  "the service's window was closed before results showed");
        Exit();
    }
}

// The service's window says in one line which keyword it is for and what closing it does: the
// keyword as typed (code page letters, markup as text), reaching the helper with the fetch. The
// page below the lines gets the window's room.
TEST_F(EngineTest, TheServiceWindowNamesItsKeywordAndWhatClosingItDoes) {
    service_->SetGate(TodayService::Gate::Challenge);
    TForm1& form = Start();
    WhenWindowShows([&](browser::Engine& engine) {
        engine.SendTestCommand("note");
        engine.SendTestCommand("room");
        engine.SendTestCommand("close");
    });
    Check(form, "caf\xE9 <b>x</b>", "site.example", 1);
    EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});
    browser::Engine& engine = *form.BrowserEngine();
    while (RepliesTo(engine, "room").empty()) platform::Application->HandleMessage();
    const std::vector<std::string> room = RepliesTo(engine, "room").front();
    ASSERT_EQ(room.size(), 3u);
    EXPECT_GT(std::stoi(room[2]) * 4, std::stoi(room[1]) * 3)
        << "the page's height of the window's";
    for (const auto& note : RepliesTo(engine, "note"))
        EXPECT_EQ(note, (std::vector<std::string>{
                            "note",
                            "For the keyword \"caf\xC3\xA9 <b>x</b>\": answer the page "
                            "below and the check goes on. Closing this window counts as "
                            "a failed attempt."}));
}

// A page that never comes whole is a failed attempt once the wait is over: three of them are
// "Error!", never a keyword without results.
TEST_F(EngineTest, APageThatNeverComesWholeFailsAfterTheWait) {
    service_->SetResults({{"http://site.example/"}});
    TForm1& form = Start();
    Check(form, "k", "site.example", 3);  // starts the engine
    browser::Engine& engine = *form.BrowserEngine();
    engine.SendTestCommand("wait", "300");
    while (engine.TestReplies().empty()) platform::Application->HandleMessage();
    // The wait it replaced is the one the user's helper keeps.
    EXPECT_EQ(engine.TestReplies()[0], (std::vector<std::string>{"wait", "30000"}));

    // Its head comes, its HTML never does.
    service_->SetOverride([](const std::string& head) -> std::optional<Response> {
        if (!FromBrowser(head) || head.find("/search?") == std::string::npos) return std::nullopt;
        Response stall;
        stall.kind = Response::Kind::StallAfterHeaders;
        return stall;
    });
    dialogs_.ClearShown();
    // Should the wait not end, a stop ends the check as "not found".
    const auto guard = StopAfter(form, 15000);
    RecordReasons();
    Check(form, "k", "site.example", 3);
    EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});
    EXPECT_EQ(pauses_, (std::vector<unsigned>{5000, 5000}));
    // Three attempts, counted by their pauses and reasons: on a busy machine the engine itself
    // may repeat a request that met the stalled connection, within the same attempt.
    EXPECT_GE(EngineTargets().size(), 1u + 3u);
    EXPECT_EQ(form.ListView1->Count(), 0);
    reasons_.push_back(engine.FailureReason());
    EXPECT_EQ(reasons_, std::vector<std::string>(3, "no results within 0.3 s"));
    service_->SetOverride(nullptr);
}

TEST_F(EngineTest, StopSearchEndsAFetchThatWaitsOnTheServiceWindow) {
    service_->SetGate(TodayService::Gate::Challenge);
    TForm1& form = Start();
    WhenWindowShows([&](browser::Engine&) { Click(*form.Button13); });
    Check(form, "k", "site.example", 3);
    // A stop, not a failure: no "Error!", no retry, the buttons back as after any stop.
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your URL is not found."});
    EXPECT_TRUE(pauses_.empty());
    EXPECT_TRUE(form.Button1->Visible());
    EXPECT_FALSE(form.Button13->Visible());
    EXPECT_FALSE(form.BrowserEngine()->ServiceWindowShown());

    // The engine is ready for the next run once the service lets it through.
    service_->SetGate(TodayService::Gate::None);
    service_->SetResults({{"http://site.example/"}});
    dialogs_.ClearShown();
    Check(form, "k", "site.example", 3);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 1."});
}

TEST_F(EngineTest, StopSearchEndsAnEngineFetchWithoutWaitingForItsPage) {
    service_->SetResults({{"http://a.example/", "http://site.example/"}});
    TForm1& form = Start();
    bool stopped = false;
    QTimer stop;
    stop.setInterval(5);
    QObject::connect(&stop, &QTimer::timeout, [&] {
        browser::Engine* engine = form.BrowserEngine();
        if (!stopped && engine != nullptr && engine->Pending()) {
            stopped = true;
            Click(*form.Button13);
        }
    });
    stop.start();
    Check(form, "k", "site.example", 3);
    // The page the engine was loading is neither listed nor ranked: the check was stopped.
    EXPECT_TRUE(stopped);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your URL is not found."});
    EXPECT_EQ(form.ListView1->Count(), 0);
    EXPECT_TRUE(pauses_.empty());
    EXPECT_TRUE(form.Button1->Visible());
}

TEST_F(EngineTest, ATrackingRunOverThreeKeywordsGoesThroughTheEngine) {
    service_->SetResults({{"http://a.example/", "http://b.example/", "http://tracked.example/"}});
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    dialogs_.AnswerInput("tracked.example");
    Click(*form.Button10);
    for (const char* k : {"one", "two", "three"}) form.ListView2->AddRow(k, {"", "", ""});
    auto& site = *static_cast<TURLKeywords*>(form.ComboBox3->Object(0));
    TForm1Access::StoreKeywordTable(form, site);
    form.Edit2->SetText("2");
    Click(*form.Button7);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Process finished."});
    EXPECT_EQ(site.Positions, "3\r\n3\r\n3\r\n");
    EXPECT_EQ(site.Bests, "3\r\n3\r\n3\r\n");
    EXPECT_EQ(service_->PlainRequests(), 1);
    EXPECT_EQ(service_->BrowserRequests(), 3);
    EXPECT_EQ(form.BrowserEngine()->Starts(), 1);
}

TEST_F(EngineTest, AConsentGivenOnceStaysGivenInTheProfileFolder) {
    AgreeToConsent();
    Exit();
    ExpectConsentWritten(folder_);
    // A busy machine may load the consent page twice before the click lands; what counts is
    // that the next run meets none.
    const int gatesServed = service_->GatesServed();
    EXPECT_GE(gatesServed, 1);
    CheckAgainWithoutConsent(gatesServed);
    EXPECT_EQ(shows_, 1);
}

TEST_F(EngineTest, AnEngineCrashIsOneFailedAttempt) {
    service_->SetGate(TodayService::Gate::Challenge);
    service_->SetResults({{"http://site.example/"}});
    TForm1& form = Start();
    WhenWindowShows([&](browser::Engine& engine) {
        service_->SetGate(TodayService::Gate::None);
        ::kill(pid_t(engine.HelperPid()), SIGKILL);
    });
    RecordReasons();
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "site.example", 1), 1);
    EXPECT_TRUE(dialogs_.Messages().empty());
    EXPECT_EQ(pauses_, std::vector<unsigned>{5000});
    EXPECT_EQ(reasons_, std::vector<std::string>{
                            "the browser engine (placewatch-browser) ended during the fetch (it "
                            "crashed)"});
    EXPECT_EQ(form.BrowserEngine()->Starts(), 2);
}

// A scheduled run's engine fails a challenge at once also where a screen exists (a terminal in a
// desktop session): a shown window would hold the run, and the instance lock, for ever.
TEST_F(EngineTest, AScheduledRunNeverShowsTheServiceWindowEvenWithAScreen) {
    ScopedEnv asUser("PLACEWATCH_TESTING_UNANSWERED", "1");
    service_->SetGate(TodayService::Gate::Challenge);
    ScopedEnv screen("QT_QPA_PLATFORM", "minimal");  // a platform that is not offscreen
    TForm1 form{TForm1::Unattended{}};
    TForm1Access::Pages(form).SetPause({0, 0});
    // Should the window be shown after all, the test ends the wait instead of hanging.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { SearchActive = false; });
    giveUp.start(20000);
    SearchActive = true;
    const checking::ScanOutcome outcome = TForm1Access::Scan(form, "k", "site.example", 1);
    EXPECT_EQ(outcome.position, -1);
    EXPECT_TRUE(outcome.askedForPerson);
    EXPECT_TRUE(giveUp.isActive());
    // Asked once, never again: the scheduled run says why in a line of its own and ends there,
    // with no "Error!" before it.
    EXPECT_EQ(service_->GatesServed(), 1);
    EXPECT_TRUE(pauses_.empty());
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{});
}

// A challenge of another host than the service's is one failed attempt in a scheduled run too:
// only the service's own pages can ask for a person, so it never ends the run.
TEST_F(EngineTest, AScheduledRunTakesAChallengeElsewhereForAFailedAttempt) {
    ScopedEnv asUser("PLACEWATCH_TESTING_UNANSWERED", "1");
    service_->SetResults({{"http://site.example/"}});
    SendToAChallengeAt("consent.google.evil.com");
    TForm1 form{TForm1::Unattended{}};
    TForm1Access::Pages(form).SetPause({0, 0});
    SearchActive = true;
    const checking::ScanOutcome outcome = TForm1Access::Scan(form, "k", "site.example", 1);
    EXPECT_EQ(outcome.position, -1);
    EXPECT_FALSE(outcome.askedForPerson);
    EXPECT_EQ(outcome.failure,
              "a page of consent.google.evil.com asked for a person; it is not the service's, so "
              "its window was not shown");
    EXPECT_EQ(pauses_.size(), 2u);  // all three attempts
}

// The engine names a host as its address has it, the program's checks by the one host rule: a
// challenge at a host written with its trailing dot is a challenge at that host, and the reason
// names it as every other reason does.
TEST_F(EngineTest, AChallengeAtAHostWithItsTrailingDotIsAtThatHost) {
    struct Case {
        const char* host;
        bool service;
        std::string failure;
    };
    const Case cases[] = {
        {"elsewhere.example.", false,
         "a page of elsewhere.example asked for a person; it is not the service's, so its window "
         "was not shown"},
        {"consent.google.com.", true,
         "The search service asked for a person to answer it, and no window can be shown here."},
    };
    ScopedEnv asUser("PLACEWATCH_TESTING_UNANSWERED", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        service_->SetResults({{"http://site.example/"}});
        SendToAChallengeAt(c.host);
        TForm1 form{TForm1::Unattended{}};
        TForm1Access::Pages(form).SetPause({0, 0});
        SearchActive = true;
        const checking::ScanOutcome outcome = TForm1Access::Scan(form, "k", "site.example", 1);
        EXPECT_EQ(outcome.position, -1);
        EXPECT_EQ(outcome.askedForPerson, c.service);
        EXPECT_EQ(outcome.failure, c.failure);
    }
}

// The engine without a screen (as in a scheduled run), told apart as the user's helper tells it:
// nobody can answer the challenge, so it fails at once instead of waiting for ever.
TEST_F(EngineTest, WithoutAScreenTheChallengeIsAFailedAttempt) {
    ScopedEnv asUser("PLACEWATCH_TESTING_UNANSWERED", "1");
    service_->SetGate(TodayService::Gate::Challenge);
    TForm1& form = Start();
    SearchActive = true;
    const checking::ScanOutcome outcome = TForm1Access::Scan(form, "k", "site.example", 1);
    EXPECT_EQ(outcome.position, -1);
    EXPECT_EQ(outcome.failure,
              "The search service asked for a person to answer it, and no window can be shown "
              "here.");
    EXPECT_EQ(FirstLines(dialogs_.Messages()),
              (std::vector<std::string>{
                  "The search service asked for a person to answer it, and no window can be "
                  "shown here.",
                  "Error!"}));
    EXPECT_EQ(service_->GatesServed(), 3);
}

TEST_F(EngineTest, ExitWhileTheServiceWindowWaitsEndsTheRunAndClosesTheWindow) {
    service_->SetGate(TodayService::Gate::Challenge);
    TForm1& form = Start();
    WhenWindowShows([&](browser::Engine&) { Click(*form.Button2); });
    Check(form, "k", "site.example", 3);
    EXPECT_TRUE(dialogs_.Messages().empty());  // no "Error!", and the closing message did not wait
    EXPECT_TRUE(pauses_.empty());
    EXPECT_FALSE(form.IsShown());
}

// The session's end and the window's close do not wait for an engine page: the fetch is
// cancelled, nothing more is asked, the window closes while the service still holds the page, and
// the exit saves.
TEST_F(EngineTest, ASignalOrTheWindowsCloseDuringAnEngineFetchCancelsItAndTheWindowCloses) {
    struct Case {
        const char* what;
        std::function<void(TForm1&)> end;
    };
    const std::vector<Case> cases = {
        {"SIGTERM", [](TForm1&) { ::kill(::getpid(), SIGTERM); }},
        {"the window's close", [](TForm1& f) { Click(*f.Button2); }},
    };
    platform::CloseOnSessionEnd sessionEnd;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldPage held;
        server_->SetHandler([&held](const std::string& head) {
            if (!FromBrowser(head)) return Page(InterstitialPage());
            return held.Hold(Page("<html><body>late</body></html>"));
        });
        const std::size_t before = server_->Targets().size();
        TForm1& form = Start();
        sessionEnd.Watch(&form);
        QTimer end;
        end.setInterval(5);
        QObject::connect(&end, &QTimer::timeout, [&] {
            if (!held.Arrived()) return;
            end.stop();
            c.end(form);
        });
        end.start();
        form.Memo1->SetText("kept");
        Check(form, "k", "site.example", 3);
        EXPECT_FALSE(held.Answered());
        EXPECT_FALSE(form.IsShown());
        EXPECT_TRUE(dialogs_.Messages().empty());
        // The plain request and the engine's held one, nothing after them.
        int asked = 0;
        const std::vector<std::string> targets = server_->Targets();
        for (std::size_t i = before; i < targets.size(); ++i)
            asked += targets[i].find("/search?") != std::string::npos;
        EXPECT_EQ(asked, 2);
        sessionEnd.Watch(nullptr);
        Exit();
        EXPECT_EQ(ReadBytes(StatePath("log.dat")), "kept");
        held.Release();
        platform::Application->ResetTerminatedForTesting();
        std::remove(StatePath("log.dat").c_str());
    }
}

// ---- Search settings through the engine ---------------------------------------------------------

namespace {

std::string MajorOf(const std::string& agent) {
    const std::size_t at = agent.find("Chrome/");
    if (at == std::string::npos) return {};
    return agent.substr(at + 7, agent.find('.', at) - at - 7);
}

}  // namespace

// The settings reach the engine's request as the plain one's; a phone's check goes straight to
// the engine, which asks as a phone's browser of its own version does, and a desktop's check
// after it is the desktop's again.
TEST_F(EngineTest, APhonesCheckAsksThroughTheEngineAsAPhone) {
    service_->SetResults({{"http://a.example/", "http://site.example/"}});
    service_->SetResultsFor("de", {{"http://site.example/", "http://de.example/"}});
    WriteBytes(StatePath("Placewatch.ini"),
               "[Search]\r\nCountry=DE\r\nLanguage=de\r\nPauseMin=0\r\nPauseMax=0\r\n");
    TForm1& form = Start();
    auto device = [&](const char* value) {
        dialogs_.AnswerSearchSettings(
            [value](platform::SearchSettingsChoice& c) { c.Defaults.device = value; });
        ChooseFromContextMenu(*form.ListView1, -1, {"Search settings..."});
    };
    const std::string query = "www.google.com/search?q=k&hl=de&gl=de&lr=&ie=UTF-8&start=0&sa=N";

    Check(form, "k", "site.example", 5);  // a desktop: the plain request, then the engine
    device("mobile");
    Check(form, "k", "site.example", 5);
    device("");
    Check(form, "k", "site.example", 5);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>(3, "Process finished. Your position is 1."));

    const std::vector<TodayService::Seen> seen = service_->ResultRequests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].target, "http://" + query);  // the plain request
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i].target, "https://" + query);
    EXPECT_EQ(seen[0].userAgent, "Placewatch/1.1");
    const std::string desktop = seen[1].userAgent;
    const std::string phone = seen[2].userAgent;
    EXPECT_EQ(seen[3].userAgent, desktop);
    EXPECT_EQ(phone.find("X11"), std::string::npos) << phone;
    EXPECT_NE(phone.find("(Linux; Android 10; K)"), std::string::npos) << phone;
    EXPECT_NE(phone.find(" Mobile Safari/"), std::string::npos) << phone;
    EXPECT_EQ(phone.find("QtWebEngine"), std::string::npos) << phone;
    EXPECT_FALSE(MajorOf(desktop).empty()) << desktop;
    EXPECT_EQ(MajorOf(phone), MajorOf(desktop)) << phone;
    EXPECT_NE(phone.find("Chrome/" + MajorOf(desktop) + ".0.0.0 "), std::string::npos) << phone;
    EXPECT_EQ(service_->PlainRequests(), 1);
    // The phone's client hints go with the phone's request alone.
    std::vector<bool> hinted;
    for (const std::string& head : server_->Requests())
        if (head.substr(0, head.find("\r\n")).find("/search?") != std::string::npos)
            hinted.push_back(HeaderValue(head, "Sec-CH-UA-Mobile") == "?1");
    EXPECT_EQ(hinted, (std::vector<bool>{false, false, true, false}));

    // What each page's scripts saw: a phone's viewport and touch only for the phone's check.
    const std::vector<std::string> reports = service_->DeviceReports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1], "width=412&touch=5&coarse=true&ontouch=true");
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(reports[i].find("width=412"), std::string::npos) << reports[i];
        EXPECT_NE(reports[i].find("&touch=0&coarse=false&ontouch=false"), std::string::npos)
            << reports[i];
    }
    EXPECT_EQ(form.BrowserEngine()->Starts(), 1);
}

// With no plain request before it, a phone's check starts the engine itself; a site's own device
// beats the defaults in a tracking run.
TEST_F(EngineTest, ASitesOwnPhoneBeatsTheDesktopDefaultInATrackingRun) {
    service_->SetResults({{"http://a.example/", "http://tracked.example/"}});
    WriteBytes(StatePath("mode2.dat"), "1\r\n1\r\ntracked.example\r\n2\r\n1\r\nkw\r\n\r\n\r\n\r\n");
    WriteBytes(StatePath("Placewatch.sites"), "[Site]\r\nURL=tracked.example\r\nDevice=mobile\r\n");
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    Click(*form.Button7);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Process finished."});
    EXPECT_EQ(form.ListView2->SubItem(0, 0), "2");
    EXPECT_EQ(service_->PlainRequests(), 0);
    const std::vector<TodayService::Seen> seen = service_->ResultRequests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].userAgent.find(" Mobile Safari/"), std::string::npos) << seen[0].userAgent;
}

// Browser=0 keeps the engine off, so a phone's check cannot be made: it says why, never "not
// found".
TEST_F(EngineTest, APhonesCheckWithTheEngineTurnedOffSaysWhy) {
    WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\nBrowser=0\r\nDevice=Mobile\r\n");
    TForm1& form = Start();
    Check(form, "k", "site.example", 5);
    EXPECT_EQ(FirstLines(dialogs_.Messages()),
              (std::vector<std::string>{
                  "A check as a phone needs the browser engine, which Browser=0 in [Search] of "
                  "Placewatch.ini turns off.",
                  "Error!"}));
    EXPECT_EQ(server_->RequestCount(), 0u);
    EXPECT_EQ(form.BrowserEngine(), nullptr);
}

// ---- Every fetch ends ------------------------------------------------------------------------

namespace {

// The page's renderer, once its page has loaded (and shows no results), is killed.
bool KillRenderer(browser::Engine& e) {
    const auto& replies = e.TestReplies();
    if (!replies.empty() && replies.back().size() == 2 && replies.back()[0] == "renderer") {
        const long pid = std::stol(replies.back()[1]);
        if (pid > 0) {
            ::kill(pid_t(pid), SIGKILL);
            return true;
        }
    }
    e.SendTestCommand("renderer");
    return false;
}

bool StopHelper(browser::Engine& e) {
    if (!e.Pending() || e.Pausing() || e.HelperPid() == 0) return false;
    ::kill(pid_t(e.HelperPid()), SIGSTOP);
    return true;
}

}  // namespace

struct HeldAttempt {
    const char* name;
    const char* waitMs;
    std::string script;  // for the first attempt's page
    // Runs every few ms during the first attempt until it returns true.
    std::function<bool(browser::Engine&)> during;
    std::string reason;
    int restarts;
    // The program's margin beyond the helper's wait, where the case needs none of the user's.
    long long marginMs = browser::EngineLimits{}.marginMs;
};

void PrintTo(const HeldAttempt& c, std::ostream* os) {
    *os << c.name;
}

class EveryFetchEnds : public EngineTest, public ::testing::WithParamInterface<HeldAttempt> {};

// Whatever the page or the helper does, a fetch ends within the engine's deadline as one failed
// attempt that says why, and the next attempt gets its page.
TEST_P(EveryFetchEnds, WithinItsDeadlineAndTheNextOneGetsItsPage) {
    const HeldAttempt& c = GetParam();
    browser::SetLimitsForTesting({c.marginMs, browser::EngineLimits{}.readyMs});
    service_->SetResults({{"http://a.example/", "http://site.example/"}});
    TForm1& form = Start();
    Check(form, "k", "site.example", 1);  // starts the engine
    browser::Engine& engine = *form.BrowserEngine();
    RecordReasons();
    ASSERT_EQ(Ask(engine, "wait", c.waitMs).at(0), "wait");
    const long long deadline = engine.DeadlineMs();
    const int starts = engine.Starts();
    dialogs_.ClearShown();
    if (!c.script.empty()) service_->SetPageScript(c.script, 1);
    bool done = !c.during;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!done && pauses_.empty()) done = c.during(engine);
    });
    watch.start();
    const auto guard = StopAfter(form, int(std::min<long long>(deadline, 20000) + 15000));
    QElapsedTimer clock;
    clock.start();
    Check(form, "k", "site.example", 1);
    const qint64 took = clock.elapsed();
    watch.stop();
    EXPECT_TRUE(guard->isActive());
    EXPECT_TRUE(done);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 2."});
    EXPECT_EQ(pauses_, std::vector<unsigned>{5000});
    ASSERT_EQ(reasons_.size(), 1u);
    EXPECT_NE(reasons_[0].find(c.reason), std::string::npos) << reasons_[0];
    // The failed attempt within the deadline, the next one (a new helper's too) after it.
    EXPECT_LT(took, std::min<long long>(deadline, 20000) + 10000);
    EXPECT_EQ(engine.Starts(), starts + c.restarts);
}

INSTANTIATE_TEST_SUITE_P(
    Held, EveryFetchEnds,
    ::testing::Values(
        // Long enough for the next attempt's new renderer to show its page on a busy machine.
        HeldAttempt{"APageWhoseScriptSpins", "1500", "setTimeout(function(){while(true){}},10)",
                    nullptr, "no results within 1.5 s (the page stopped responding)", 0},
        // A wait far beyond the test: only the renderer's end can fail the attempt.
        HeldAttempt{"ThePagesRendererKilled", "60000", "results = [];", KillRenderer,
                    "the engine's page process", 0},
        HeldAttempt{"TheHelperStopped", "300", "", StopHelper,
                    "the browser engine did not answer within 1.3 s; it was stopped and starts "
                    "again for the next fetch",
                    1, 1000}),
    [](const auto& p) { return std::string(p.param.name); });

// While the user answers the service's window, neither the helper's wait nor the program's
// deadline runs: the answer may come after both.
TEST_F(EngineTest, TheWaitStandsStillWhileTheUserAnswersTheServiceWindow) {
    browser::SetLimitsForTesting({1000, browser::EngineLimits{}.readyMs});
    service_->SetResults({{"http://a.example/", "http://site.example/"}});
    TForm1& form = Start();
    Check(form, "k", "site.example", 1);  // starts the engine
    browser::Engine& engine = *form.BrowserEngine();
    // Long enough for the challenge to be judged and its window shown on a busy machine.
    ASSERT_EQ(Ask(engine, "wait", "1000").at(0), "wait");
    const long long deadline = engine.DeadlineMs();

    service_->SetGate(TodayService::Gate::Challenge);
    QElapsedTimer shownFor;
    WhenWindowShows([&](browser::Engine&) { shownFor.start(); },
                    [&](browser::Engine& e) {
                        if (shownFor.elapsed() > deadline + 300)
                            e.SendTestCommand("click", "#answer");
                    });
    dialogs_.ClearShown();
    Check(form, "k", "site.example", 1);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 2."});
    EXPECT_GT(shownFor.elapsed(), deadline);
    EXPECT_EQ(shows_, 1);
    EXPECT_TRUE(pauses_.empty());
    EXPECT_EQ(service_->GatesServed(), 1);
}

// The reply to a fetch that was stopped can come after the next fetch has started: it is that
// fetch's page, never the next keyword's.
TEST_F(EngineTest, ALateReplyOfAStoppedFetchIsDropped) {
    service_->SetResults({{"http://early.example/", "http://site.example/"}});
    TForm1& form = Start();
    Check(form, "k", "site.example", 1);  // starts the engine
    browser::Engine& engine = *form.BrowserEngine();
    ASSERT_EQ(Ask(engine, "hold").at(0), "hold");

    // The stop comes once the helper holds the page it read.
    bool stopped = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto& replies = engine.TestReplies();
        if (stopped) return;
        if (!replies.empty() && replies.back() == std::vector<std::string>{"held", "1"}) {
            stopped = true;
            Click(*form.Button13);
        } else {
            engine.SendTestCommand("held");
        }
    });
    watch.start();
    dialogs_.ClearShown();
    Check(form, "early", "site.example", 1);
    watch.stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your URL is not found."});

    // The held page is let go while the next check's fetch is outstanding.
    service_->SetResults({{"http://late.example/", "http://b.example/", "http://site.example/"}});
    bool released = false;
    QTimer release;
    release.setInterval(5);
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (!released && engine.Pending() && !engine.Pausing()) {
            released = true;
            engine.SendTestCommand("release");
        }
    });
    release.start();
    dialogs_.ClearShown();
    Check(form, "late", "site.example", 1);
    EXPECT_TRUE(released);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 3."});
    EXPECT_EQ(Column(*form.ListView1, 0),
              (std::vector<std::string>{"http://late.example/", "http://b.example/",
                                        "http://site.example/"}));
    // Its first attempt had it: the stopped fetch's load, cut short, did not stand in its way.
    EXPECT_TRUE(pauses_.empty());
}

// ---- The address the engine asks ------------------------------------------------------------

// The engine asks for the query the plain request puts on its request line, over https: a '#'
// in a keyword is part of the keyword, not the start of a fragment.
TEST_F(EngineTest, AKeywordReachesTheEngineAsThePlainRequestEscapesIt) {
    service_->SetResults({{"http://site.example/"}});
    struct Case {
        std::string keyword, plainQuery, engineQuery;
    };
    const std::vector<Case> cases = {
        {"c# tutorial", "c%23%20tutorial", "c%23%20tutorial"},
        {"a+b&c=d", "a+b&c=d", "a+b&c=d"},
        // Two spellings of one address: the engine writes an escaped letter as the letter, and
        // a '%' that starts no escape as its own escape.
        {"caf\xE9", "%63%61%66%C3%A9", "caf%C3%A9"},
        {"100% c#", "100%%20c%23", "100%25%20c%23"},
    };
    const std::string tail = "&hl=en&lr=&ie=UTF-8&start=0&sa=N";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        // A new program run, so the plain request comes first again.
        TForm1& form = Start();
        const std::size_t before = server_->Targets().size();
        Check(form, c.keyword, "site.example", 1);
        EXPECT_EQ(dialogs_.Messages(),
                  std::vector<std::string>{"Process finished. Your position is 1."});
        dialogs_.ClearShown();
        std::vector<std::string> asked;
        const std::vector<std::string> targets = server_->Targets();
        for (std::size_t i = before; i < targets.size(); ++i)
            if (targets[i].find("/search?") != std::string::npos) asked.push_back(targets[i]);
        EXPECT_EQ(asked, (std::vector<std::string>{
                             "http://www.google.com/search?q=" + c.plainQuery + tail,
                             "https://www.google.com/search?q=" + c.engineQuery + tail}));
        Exit();
    }
}

// A result page that sends itself to another host shows someone else's results there; so do the
// service's consent hosts, which show none of its own, and a page that came back without https,
// which anyone on the way could have written.
TEST_F(EngineTest, APageThatMovesItselfToAnotherHostIsNoResultPage) {
    struct Case {
        std::string to;  // where the service's page sends itself, on the same path
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"http://elsewhere.example",
         "the page went to elsewhere.example instead of showing the service's results"},
        {"https://consent.google.com",
         "the page went to consent.google.com instead of showing the service's results"},
        // A lookalike with Greek omicrons, which the code page lacks: its punycode tells it.
        {"http://www.xn--ggle-0nda.com",
         "the page went to www.g??gle.com (www.xn--ggle-0nda.com) instead of showing the "
         "service's results"},
        {"http://www.google.com",
         "the page of www.google.com came without https, so its results could have been changed "
         "on the way and were not taken"},
    };
    service_->SetResults({{"http://site.example/"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        service_->SetPageScript("if (location.origin !== '" + c.to + "') { results = []; " +
                                "location.href = '" + c.to + "/search?q=k&start=0'; }");
        dialogs_.ClearShown();
        const std::size_t before = server_->Targets().size();
        TForm1& form = Start();
        SearchActive = true;
        const checking::ScanOutcome outcome = TForm1Access::Scan(form, "k", "site.example", 1);
        EXPECT_EQ(outcome.position, -1);
        // The page it read there is kept, and the reason names it.
        EXPECT_EQ(outcome.failure.rfind(c.reason + " (the page read is kept as ", 0), 0u)
            << outcome.failure;
        EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});
        const std::vector<std::string> targets = server_->Targets();
        int moved = 0;
        for (std::size_t i = before; i < targets.size(); ++i)
            moved += targets[i] == c.to + "/search?q=k&start=0";
        EXPECT_EQ(moved, 3);  // it did show results there, each attempt
        Exit();
    }
}

// ---- The service's window -------------------------------------------------------------------

namespace {

// A request of the engine's for a result page: not the plain client's, not one for a page's parts.
bool IsEngineResultRequest(const std::string& head) {
    return FromBrowser(head) && head.find("/search?") != std::string::npos;
}

// The service's challenge as it answers a result request: its words, then the test's controls.
Response ChallengeWith(const std::string& controls) {
    return Page(
        "<html><body><p>Our systems have detected unusual traffic from your computer "
        "network.</p>" +
            controls + "</body></html>",
        429);
}

}  // namespace

TEST_F(EngineTest, TheServiceWindowShowsThePagesAddressAndWhetherItIsSecure) {
    service_->SetGate(TodayService::Gate::Challenge);
    service_->SetResults({{"http://site.example/"}});
    // A challenge whose button goes to the service's consent host without https.
    service_->SetOverride([](const std::string& head) -> std::optional<Response> {
        if (HeaderValue(head, "Host") == "consent.google.com") return Page(ChallengePage());
        if (!IsEngineResultRequest(head)) return std::nullopt;
        return ChallengeWith(
            "<button id=\"plain\" style=\"width:200px;height:60px\" "
            "onclick=\"location.href='http://consent.google.com/ml?x=1'\">Go</button>");
    });
    TForm1& form = Start();
    std::vector<std::vector<std::string>> seen;
    // The first window is looked at, its button pressed, and looked at again once it shows the
    // page that button went to; every window is then closed.
    WhenWindowShows(
        [&](browser::Engine& e) { e.SendTestCommand(seen.empty() ? "window" : "close"); },
        [&](browser::Engine& e) {
            const auto replies = RepliesTo(e, "window");
            if (seen.empty() && !replies.empty() && replies.back()[1].rfind("http://", 0) == 0)
                seen = replies;
            // A window that never shows the page its button went to is given up after seconds.
            if (!seen.empty() || replies.size() > 12) {
                e.SendTestCommand("close");
                return;
            }
            if (replies.size() == 1) e.SendTestCommand("click", "#plain");
            e.SendTestCommand("window");
        });
    SearchActive = true;
    const checking::ScanOutcome outcome = TForm1Access::Scan(form, "k", "site.example", 1);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(),
              (std::vector<std::string>{
                  "window", "https://www.google.com/search?q=k&hl=en&lr=&ie=UTF-8&start=0&sa=N",
                  "Secure connection to www.google.com"}));
    EXPECT_EQ(seen.back(),
              (std::vector<std::string>{"window", "http://consent.google.com/ml?x=1",
                                        "Not secure: the connection to consent.google.com is not "
                                        "encrypted, anyone on the way can change this page"}));
    EXPECT_EQ(outcome.failure, "the service's window was closed before results showed");
}

TEST_F(EngineTest, TheServiceWindowShowsNoPageOffTheServicesHosts) {
    service_->SetResults({{"http://site.example/"}});
    SendToAChallengeAt("elsewhere.example");
    TForm1& form = Start();
    WhenWindowShows([](browser::Engine& e) { e.SendTestCommand("close"); });
    SearchActive = true;
    const checking::ScanOutcome outcome = TForm1Access::Scan(form, "k", "site.example", 1);
    EXPECT_EQ(shows_, 0);
    EXPECT_EQ(outcome.failure,
              "a page of elsewhere.example asked for a person; it is not the service's, so its "
              "window was not shown");
}

// A window the service showed whose page goes to another host closes at once: here the page
// sends itself there once it is on screen.
TEST_F(EngineTest, TheServiceWindowClosesWhenItsPageGoesOffTheServicesHosts) {
    service_->SetGate(TodayService::Gate::Challenge);
    service_->SetOverride([](const std::string& head) -> std::optional<Response> {
        if (HeaderValue(head, "Host") == "elsewhere.example") return Page("<html>Sign in</html>");
        if (!IsEngineResultRequest(head)) return std::nullopt;
        return ChallengeWith(
            "<script>function away() { if (document.visibilityState === 'visible') "
            "setTimeout(function () { location.href = 'http://elsewhere.example/signin'; }, "
            "100); }\n"
            "document.addEventListener('visibilitychange', away); away();</script>");
    });
    TForm1& form = Start();
    // Should a window stay up, it is closed after seconds, so the test fails instead of hanging.
    int looks = 0;
    WhenWindowShows([&](browser::Engine&) { looks = 0; },
                    [&](browser::Engine& e) {
                        if (++looks > 10) e.SendTestCommand("close");
                    });
    SearchActive = true;
    const checking::ScanOutcome outcome = TForm1Access::Scan(form, "k", "site.example", 1);
    EXPECT_EQ(shows_, 3);
    EXPECT_EQ(outcome.failure,
              "the service's window went to a page of elsewhere.example, which is not the "
              "service's; the window was closed");
    browser::Engine& engine = *form.BrowserEngine();
    EXPECT_EQ(Ask(engine, "windows"), std::vector<std::string>{"windows"});
}

// ---- Failures say why -----------------------------------------------------------------------

TEST_F(EngineTest, EveryEngineFailureSaysWhy) {
    service_->SetResults({{"http://site.example/"}});
    struct Case {
        const char* what;
        std::function<void()> before;  // with the engine running and its wait at 0.3 s
        const char* helper;            // nullptr: the testing helper
        std::string failure;           // the failure begins so
        std::vector<std::string> messages;
    };
    const std::string missing = folder_ + "placewatch-browser";
    const std::vector<Case> cases = {
        {"a page without results",
         [&] { service_->SetPageScript("results = [];"); },
         nullptr,
         "no results within 0.3 s",
         {"Error!"}},
        {"the service's JavaScript page through the engine",
         [&] {
             service_->SetOverride([](const std::string& head) -> std::optional<Response> {
                 if (!FromBrowser(head)) return std::nullopt;
                 return Page(InterstitialPage());
             });
         },
         nullptr,
         "the service's page that asks for JavaScript stood in place of results for 0.3 s",
         {"Error!"}},
        // The user's helper trusts only the system's authorities, not the tests' own.
        {"a certificate the engine cannot verify",
         nullptr,
         PLACEWATCH_HELPER,
         "the page of www.google.com did not load (",
         {"Error!"}},
        {"no helper beside the program",
         nullptr,
         missing.c_str(),
         browser::kHelperMissingReason,
         {browser::kHelperMissingMessage, "Error!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service_->SetPageScript("");
        service_->SetOverride(nullptr);
        dialogs_.ClearShown();
        TForm1& form = Start();
        if (c.before) {
            Check(form, "k", "site.example", 1);  // starts the engine
            ASSERT_EQ(Ask(*form.BrowserEngine(), "wait", "300").at(0), "wait");
            c.before();
            dialogs_.ClearShown();
        }
        if (c.helper) browser::SetHelperPathForTesting(c.helper);
        SearchActive = true;
        const checking::ScanOutcome outcome = TForm1Access::Scan(form, "k", "site.example", 1);
        EXPECT_EQ(outcome.position, -1);
        EXPECT_EQ(outcome.failure.rfind(c.failure, 0), 0u) << outcome.failure;
        EXPECT_EQ(FirstLines(dialogs_.Messages()), c.messages);
        if (c.helper == missing.c_str()) {
            // Said once a program run; a missing helper is not tried again and again.
            EXPECT_TRUE(pauses_.empty());
            dialogs_.ClearShown();
            SearchActive = true;
            EXPECT_EQ(TForm1Access::Scan(form, "k", "site.example", 1).failure, c.failure);
            EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});
        }
        Exit();
        browser::SetHelperPathForTesting(PLACEWATCH_TESTING_HELPER);
        pauses_.clear();
    }
}

// ---- When the page is taken --------------------------------------------------------------

namespace {

// page with a script of its own at the end of its body.
std::string WithScript(std::string page, const std::string& script) {
    page.insert(page.rfind("</body>"), "<script>" + script + "</script>");
    return page;
}

const std::vector<std::string> kThreeResults = {"http://one.example/", "http://two.example/",
                                                "http://site.example/"};

}  // namespace

namespace {

struct TakenPage {
    const char* name;
    Response page;
    int position;            // -1: the check fails
    std::string failure;     // each attempt's reason begins so
    std::string inSnapshot;  // the last snapshot holds it
    // The helper's wait for results where it is not the user's: a page that never stands still
    // is taken sooner in a shorter wait.
    const char* waitMs = nullptr;
    // How long a page without results stands still before it is taken, where it is not the
    // user's: only for a page that never changes after its load, which needs none of the time.
    const char* quietMs = nullptr;
};

std::vector<TakenPage> TakenPages() {
    using shapes::Next;
    // The connection ends before the length its head announced.
    const std::string today = shapes::Today(kThreeResults, Next::None);
    Response cutShort;
    cutShort.kind = Response::Kind::Raw;
    cutShort.body = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                    std::to_string(today.size()) + "\r\nConnection: close\r\n\r\n" +
                    today.substr(0, today.size() / 2);
    // Writes into the document task after task, without end.
    const std::string ticker =
        "var tick = document.createElement('div'); document.body.appendChild(tick);"
        "var channel = new MessageChannel(); channel.port1.onmessage = function () {"
        "  tick.textContent = String(performance.now()); channel.port2.postMessage(0); };"
        "channel.port2.postMessage(0);";
    return {
        {"ATimerThatNeverStopsButLeavesTheResultsAlone",
         Page(WithScript(shapes::Today(kThreeResults, Next::None),
                         "var n = 0; setInterval(function () { "
                         "document.body.setAttribute('data-ticks', ++n); }, 1);")),
         3, "", "data-ticks=\""},
        {"ResultsOnAPageThatNeverStandsStill",
         Page(WithScript(shapes::Today(kThreeResults, Next::None), ticker)), 3, "", "", "6000",
         "250"},
        {"NoResultOnAPageThatNeverStandsStill",
         Page(WithScript("<html><body><p>Loading</p></body></html>", ticker)), -1,
         "the page kept changing and showed no result Placewatch can read", "", "6000", "250"},
        {"AnHttpErrorPage", Page(shapes::Today(kThreeResults, Next::None), 503), -1,
         "the service answered with HTTP status 503", "http://site.example/"},
        {"AnEmptyPage", Page(""), -1, "the service sent an empty page", "", nullptr, "250"},
        {"APageCutShort", cutShort, -1, "the page of www.google.com was cut short (", ""},
        {"TitlesInAShapeTheReaderDoesNotTake",
         Page("<!doctype html><html><body><div id=\"search\"><div id=\"rso\"><div class=\"g\">"
              "<h3>Result 1</h3><span>one.example</span></div></div></div></body></html>"),
         -1, browser::kUnknownShapeReason, "<h3>Result 1</h3>", nullptr, "250"},
    };
}

class TakenPageTest : public EngineTest, public ::testing::WithParamInterface<std::size_t> {};

}  // namespace

// The engine takes a page once its document stands still, whatever the page's timers do, and a
// page that loaded as an error, empty, cut short or in a shape the reader does not take fails at
// once, with the reason, and the page it read kept. The helper's wait stays the user's 30 s, or
// 6 s for a page that never stands still: a page that waited it out would have failed with "no
// results within" it instead. Each case is a test of its own, so the slow ones run side by side.
TEST_P(TakenPageTest, OnceItStandsStillOrFailsAtOnceWhenItCannotBeRead) {
    const TakenPage c = TakenPages().at(GetParam());
    auto set = [](const char* ms) { return ms ? std::optional<std::string>(ms) : std::nullopt; };
    ScopedEnv wait("PLACEWATCH_TESTING_WAIT_MS", set(c.waitMs));
    ScopedEnv quiet("PLACEWATCH_TESTING_QUIET_MS", set(c.quietMs));
    TForm1& form = Start();
    service_->SetPages({c.page});
    RecordReasons();
    const auto guard = StopAfter(form, 25000);
    SearchActive = true;
    const checking::ScanOutcome outcome = TForm1Access::Scan(form, "k", "site.example", 1);
    ASSERT_FALSE(outcome.stopped);
    browser::Engine& engine = *form.BrowserEngine();
    EXPECT_EQ(outcome.position, c.position) << outcome.failure;
    EXPECT_NE(engine.Snapshot().find(c.inSnapshot), std::string::npos) << engine.Snapshot();
    if (c.position > 0) {
        EXPECT_EQ(outcome.links.size(), kThreeResults.size());
        return;
    }
    reasons_.push_back(engine.FailureReason());
    ASSERT_EQ(reasons_.size(), 3u);
    for (const std::string& reason : reasons_) EXPECT_EQ(reason.rfind(c.failure, 0), 0u) << reason;
    const std::string kept = "(the page read is kept as ";
    const std::size_t at = outcome.failure.find(kept);
    if (engine.Snapshot().empty()) return;
    // The check's last page, under the date, the keyword and the site.
    ASSERT_NE(at, std::string::npos) << outcome.failure;
    const std::string path =
        outcome.failure.substr(at + kept.size(), outcome.failure.size() - at - kept.size() - 1);
    EXPECT_EQ(path.rfind(StatePath("Placewatch.web/pages/"), 0), 0u) << path;
    EXPECT_NE(path.find("_k_site.example"), std::string::npos) << path;
    EXPECT_EQ(ReadBytes(path), engine.Snapshot());
}

INSTANTIATE_TEST_SUITE_P(EnginePage, TakenPageTest,
                         ::testing::Range<std::size_t>(0, TakenPages().size()),
                         [](const auto& p) { return std::string(TakenPages()[p.param].name); });

// ---- The helper's output --------------------------------------------------------------------

// The helper's standard error goes to its log in the profile folder, never to ours, and its last
// lines stay there when it dies; the log keeps its last MiB.
TEST_F(EngineTest, TheHelpersStandardErrorGoesToItsLog) {
    const std::string log = StatePath("Placewatch.web/engine.log");
    std::filesystem::create_directory(StatePath("Placewatch.web"));
    std::string old;
    for (int i = 0; old.size() < 3 * browser::kEngineLogBytes; ++i)
        old += "an older run's line " + std::to_string(i) + "\n";
    WriteBytes(log, old);
    const std::string lastOld = old.substr(old.rfind('\n', old.size() - 2) + 1);

    // Our own standard error, meanwhile, goes to a file of the test's.
    const std::string ours = StatePath("stderr.txt");
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(ours.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);

    service_->SetResults({{"http://site.example/"}});
    TForm1& form = Start();
    Check(form, "k", "site.example", 1);
    browser::Engine& engine = *form.BrowserEngine();
    EXPECT_EQ(engine.LogPath(), log);
    EXPECT_EQ(Ask(engine, "say", "the helper's own line").at(0), "say");
    ::kill(pid_t(engine.HelperPid()), SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return engine.HelperPid() == 0; }));

    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_EQ(ReadBytes(ours).find("the helper's own line"), std::string::npos);

    const std::string text = ReadBytes(log);
    EXPECT_LT(text.size(), browser::kEngineLogBytes + 64 * 1024);
    EXPECT_EQ(text.rfind("an older run's line ", 0), 0u);  // cut where a line starts
    EXPECT_EQ(text.find("an older run's line 0\n"), std::string::npos);
    EXPECT_NE(text.find(lastOld), std::string::npos);
    EXPECT_NE(text.find("\nthe helper's own line\n"), std::string::npos);
    EXPECT_NE(text.find("Placewatch: the browser engine ended: it crashed\n"), std::string::npos);
}

// A profile folder the engine cannot use is said once a program run, naming it, and starts no
// helper; each check that needs the engine is still "Error!", and the file is left as it is.
TEST_F(EngineTest, AProfileFolderThatCannotBeUsedIsSaidOnceAndStartsNoHelper) {
    WriteBytes(StatePath("Placewatch.web"), "a file");
    TForm1& form = Start();
    Check(form, "k", "site.example", 1);
    EXPECT_EQ(
        FirstLines(dialogs_.Messages()),
        (std::vector<std::string>{"The browser engine's folder " + StatePath("Placewatch.web") +
                                      " cannot be used: it is not a folder.",
                                  "Error!"}));
    EXPECT_TRUE(pauses_.empty());
    dialogs_.ClearShown();
    Check(form, "k", "site.example", 1);
    EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});
    EXPECT_EQ(form.BrowserEngine()->Starts(), 0);
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.web")), "a file");
}

// The engine's log is only ever a file: a pipe by its name holds no fetch, a link by its name
// sends no line anywhere, and both are left as they are.
TEST_F(EngineTest, ALogThatIsNoFileHoldsNothingAndGetsNothing) {
    service_->SetResults({{"http://site.example/"}});
    const std::string web = StatePath("Placewatch.web/");
    const std::string log = web + "engine.log";
    const std::string elsewhere = StatePath("elsewhere.txt");
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0); }},
        {"a link to a file",
         [&] {
             WriteBytes(elsewhere, "");
             ASSERT_EQ(::symlink(elsewhere.c_str(), log.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(web);
        ASSERT_EQ(::mkdir(web.c_str(), 0755), 0);
        c.make();
        dialogs_.ClearShown();
        TForm1& form = Start();
        Check(form, "k", "site.example", 1);
        EXPECT_EQ(dialogs_.Messages(),
                  std::vector<std::string>{"Process finished. Your position is 1."});
        EXPECT_EQ(Ask(*form.BrowserEngine(), "say", "a line").at(0), "say");
        Exit();
        struct stat st {};
        ASSERT_EQ(::lstat(log.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
    EXPECT_EQ(ReadBytes(elsewhere), "");
}

// A helper that ends while the next request waits for its turn costs no attempt: that request
// starts a new helper.
TEST_F(EngineTest, AHelperThatEndsDuringThePauseCostsNoAttempt) {
    // Long enough for a pause to remain after a slow first page on a busy machine.
    WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\nPauseMin=2.5\r\nPauseMax=2.5\r\n");
    service_->SetResults({{"http://a.example/"}, {"http://site.example/"}});
    TForm1& form = Start();
    bool killed = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        browser::Engine* engine = form.BrowserEngine();
        if (killed || engine == nullptr || !engine->Pausing() || engine->HelperPid() == 0) return;
        killed = true;
        ::kill(pid_t(engine->HelperPid()), SIGKILL);
    });
    watch.start();
    RecordReasons();
    Check(form, "k", "site.example", 3);
    EXPECT_TRUE(killed);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 2."});
    EXPECT_TRUE(pauses_.empty()) << reasons_.front();
    EXPECT_EQ(form.BrowserEngine()->Starts(), 2);
}

// A helper slower to say it is ready than its start's limit costs each attempt that limit and no
// more: it is killed, the check ends as "Error!" saying the engine did not start, nothing was
// asked through it, and the window saves at exit as ever.
TEST_F(EngineTest, AHelperSlowerToStartThanItsLimitFailsTheCheckSayingSo) {
    browser::SetLimitsForTesting({browser::EngineLimits{}.marginMs, 200});
    ScopedEnv slow("PLACEWATCH_TESTING_READY_DELAY_MS", "30000");
    TForm1& form = Start();
    form.Memo1->SetText("kept");
    RecordReasons();
    const auto guard = StopAfter(form, 20000);
    Check(form, "k", "site.example", 1);
    EXPECT_TRUE(guard->isActive());
    const std::string reason =
        "the browser engine did not start within 0.2 s; it was stopped and starts again for the "
        "next fetch";
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Error!\nThe keyword \"k\" could not be checked: " + reason +
                                       "."});
    browser::Engine& engine = *form.BrowserEngine();
    reasons_.push_back(engine.FailureReason());
    EXPECT_EQ(reasons_, std::vector<std::string>(3, reason));
    EXPECT_EQ(pauses_, (std::vector<unsigned>{5000, 5000}));
    EXPECT_EQ(engine.Starts(), 3);
    EXPECT_EQ(engine.HelperPid(), 0);
    EXPECT_EQ(service_->BrowserRequests(), 0);
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), "kept");
}

// ---- A state folder in any encoding ---------------------------------------------------------

// The engine keeps its profile in the state folder by the folder's bytes, also where they are not
// UTF-8: a consent given once is still given in the next run.
TEST_F(EngineTest, AStateFolderWhoseNameIsNotUtf8) {
    const std::string folder = folder_ + "nu\xE9x/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string temp = folder_ + "tmp";
    ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
    ScopedEnv tempFolder("TMPDIR", temp);
    base::SetStateFolderForTesting(folder);
    WriteBytes(folder + "Placewatch.ini", "[Search]\r\nPauseMin=0\r\nPauseMax=0\r\n");

    AgreeToConsent();
    // The engine reaches the folder through a link of its own while it runs.
    auto links = [&] {
        int n = 0;
        for (const std::string& name : FolderEntries(temp + "/"))
            n += name.rfind("placewatch-browser-", 0) == 0;
        return n;
    };
    EXPECT_EQ(links(), 1);
    Exit();
    ExpectConsentWritten(folder);
    const int gatesServed = service_->GatesServed();
    EXPECT_GE(gatesServed, 1);
    CheckAgainWithoutConsent(gatesServed);
    Exit();
    EXPECT_TRUE(std::filesystem::is_directory(folder + "Placewatch.web"));
    EXPECT_TRUE(Exists(folder + "Placewatch.web/engine.log"));
    // Nothing went to a folder under the name read as UTF-8, and the link is gone.
    EXPECT_EQ(FolderEntries(folder_),
              (std::vector<std::string>{"Placewatch.ini", "nu\xE9x", "tmp"}));
    EXPECT_EQ(links(), 0);
}

// ---- The pause between requests -------------------------------------------------------------

struct PausedRun {
    const char* name;
    std::string settings;
    int pages;
    int delayMs;
    browser::PauseRange pause;  // as read, and so the seconds between two engine requests
    // The helper takes this long to start before it is the helper (a busy machine's start).
    const char* slowStart = nullptr;
};

void PrintTo(const PausedRun& c, std::ostream* os) {
    *os << c.name;
}

class EnginePause : public EngineTest, public ::testing::WithParamInterface<PausedRun> {};

// The engine's requests for result pages come their pause apart, from the start of the one
// before; the first of a program run comes at once. Each run starts its helper cold, so the
// second request's pause counts from the moment the first left the started helper, not from the
// moment it was handed to a helper still starting.
TEST_P(EnginePause, TheEnginesRequestsKeepTheirPause) {
    const PausedRun& c = GetParam();
    WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\n" + c.settings);
    service_->SetResults({{"http://a.example/"}, {"http://b.example/"}, {"http://c.example/"}});
    service_->SetPageDelay(c.delayMs);
    if (c.slowStart) {
        const std::string helper = StatePath("slow-helper");
        WriteBytes(helper, std::string("#!/bin/sh\nsleep ") + c.slowStart +
                               "\nexec " PLACEWATCH_TESTING_HELPER " \"$@\"\n");
        ::chmod(helper.c_str(), 0755);
        browser::SetHelperPathForTesting(helper);
    }
    TForm1& form = Start();
    Check(form, "k", "nowhere.example", c.pages);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your URL is not found."});
    EXPECT_EQ(TForm1Access::Pages(form).Pause(), c.pause);
    Exit();
    // The plain request, then the engine's.
    const std::vector<std::string> targets = server_->Targets();
    const auto arrivals = server_->Arrivals();
    std::vector<std::chrono::steady_clock::time_point> times;
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (targets[i].find("www.google.com/search?") != std::string::npos)
            times.push_back(arrivals[i]);
    ASSERT_EQ(times.size(), std::size_t(1 + c.pages));
    auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    EXPECT_LT(seconds(times[1] - times[0]), 5.0) << "the first engine request waited";
    for (std::size_t i = 2; i < times.size(); ++i) {
        const double gap = seconds(times[i] - times[i - 1]);
        // The service sees the first request of a new connection late, by its tunnel's set-up.
        EXPECT_GE(gap, c.pause.minSeconds - 0.3) << "between requests " << i - 1 << " and " << i;
        EXPECT_LE(gap, c.pause.maxSeconds + 0.9) << "between requests " << i - 1 << " and " << i;
    }
}

// Every text a progress label shows while it is shown, each once, in order.
class ProgressWatch {
public:
    explicit ProgressWatch(const platform::TLabel& label) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, &label] {
            if (!label.Visible()) return;
            const std::string text = label.Caption();
            if (texts.empty() || texts.back() != text) texts.push_back(text);
        });
        timer_.start();
    }
    // The texts with each countdown's seconds taken out into waits and each estimate's into a
    // mark, consecutive repeats folded.
    std::vector<std::string> Shapes(std::vector<std::vector<int>>& waits) const {
        static const std::regex wait(", waiting (\\d+) s");
        static const std::regex left(" - about \\d+ s left$");
        std::vector<std::string> shapes;
        for (const std::string& text : texts) {
            std::smatch m;
            std::string shape = text;
            if (std::regex_search(text, m, wait)) {
                if (shapes.empty() || shapes.back().find(", waiting") == std::string::npos)
                    waits.emplace_back();
                const int seconds = std::stoi(m[1]);
                if (waits.back().empty() || waits.back().back() != seconds)
                    waits.back().push_back(seconds);
                shape = std::regex_replace(shape, wait, ", waiting");
            }
            shape = std::regex_replace(shape, left, " - about N s left");
            if (shapes.empty() || shapes.back() != shape) shapes.push_back(shape);
        }
        return shapes;
    }
    std::vector<std::string> texts;

private:
    QTimer timer_;
};

// The words beside the bar at each step of a run through the engine with its pause: the keyword
// and its number, the page, the pause counting down, and the time left once a keyword is done.
TEST_F(EngineTest, ProgressWordsFollowEachStepOfARunWithAPause) {
    WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\nPauseMin=2.5\r\nPauseMax=2.5\r\n");
    service_->SetResults({{"http://a.example/", "http://tracked.example/"}});
    // Long enough for the words to be seen between the pause and the page.
    service_->SetPageDelay(600);
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    dialogs_.AnswerInput("tracked.example");
    Click(*form.Button10);
    for (const char* k : {"one", "two", "three"}) form.ListView2->AddRow(k, {"", "", ""});
    form.Edit2->SetText("2");
    {
        ProgressWatch watch(*form.Label13);
        Click(*form.Button7);
        std::vector<std::vector<int>> waits;
        EXPECT_EQ(watch.Shapes(waits),
                  (std::vector<std::string>{"\"one\": 1 of 3, page 1",
                                            "\"two\": 2 of 3, page 1, waiting - about N s left",
                                            "\"two\": 2 of 3, page 1 - about N s left",
                                            "\"three\": 3 of 3, page 1, waiting - about N s left",
                                            "\"three\": 3 of 3, page 1 - about N s left"}))
            << ::testing::PrintToString(watch.texts);
        ASSERT_EQ(waits.size(), 2u) << ::testing::PrintToString(watch.texts);
        for (const std::vector<int>& countdown : waits) {
            // Counted down second by second to the request.
            EXPECT_LE(countdown.front(), 3);
            EXPECT_EQ(countdown.back(), 1);
            for (std::size_t i = 1; i < countdown.size(); ++i)
                EXPECT_EQ(countdown[i], countdown[i - 1] - 1);
        }
    }
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Process finished."});
    EXPECT_FALSE(form.Label13->Visible());
}

// "Mode 1": the page being read, and the pause before it.
TEST_F(EngineTest, ProgressWordsFollowEachPageOfAModeOneCheckWithAPause) {
    // Long enough to outlast its page and be seen; no countdown is followed here.
    WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\nPauseMin=1.5\r\nPauseMax=1.5\r\n");
    service_->SetPageDelay(600);
    service_->SetResults({{"http://a.example/"}, {"http://b.example/", "http://tracked.example/"}});
    TForm1& form = Start();
    Check(form, "k", "tracked.example", 1);  // the run's last request, which the next one waits for
    ProgressWatch watch(*form.Label12);
    Check(form, "k", "tracked.example", 3);
    std::vector<std::vector<int>> waits;
    // Its first request, too, comes after the pause since the run's last one.
    EXPECT_EQ(watch.Shapes(waits),
              (std::vector<std::string>{"Page 1 of 3, waiting", "Page 1 of 3",
                                        "Page 2 of 3, waiting", "Page 2 of 3"}))
        << ::testing::PrintToString(watch.texts);
    EXPECT_FALSE(form.Label12->Visible());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EnginePause,
    ::testing::Values(
        PausedRun{"Set", "PauseMin=0.6\r\nPauseMax=0.9\r\n", 3, 0, {0.6, 0.9}},
        PausedRun{"AfterASlowStart", "PauseMin=0.6\r\nPauseMax=0.6\r\n", 2, 0, {0.6, 0.6}, "1"},
        PausedRun{"AMinAboveTheMax", "PauseMin=5\r\nPauseMax=0.7\r\n", 3, 0, {0.7, 0.7}},
        // A page that takes 0.6 s uses up most of the pause; it does not add to it.
        PausedRun{"ASlowPage", "PauseMin=0.9\r\nPauseMax=0.9\r\n", 3, 600, {0.9, 0.9}},
        PausedRun{"Off", "PauseMin=0\r\nPauseMax=0\r\n", 3, 0, {0, 0}},
        // The defaults reach the engine; one request does not wait for them.
        PausedRun{"NotSet", "", 1, 0, {3, 8}},
        // Only one request: the first does not wait, whatever the pause.
        PausedRun{"TheRunsFirstRequest", "PauseMin=60\r\nPauseMax=60\r\n", 1, 0, {60, 60}}),
    [](const auto& p) { return std::string(p.param.name); });

// A stop, a signal or the window's close ends a pause at once, and no request follows it.
TEST_F(EngineTest, AStopASignalOrTheWindowsCloseEndsAPause) {
    WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\nPauseMin=60\r\nPauseMax=60\r\n");
    service_->SetResults({{"http://a.example/"}, {"http://b.example/"}});
    struct Case {
        const char* what;
        std::function<void(TForm1&)> end;
        std::vector<std::string> messages;
        bool shownAfter;
    };
    platform::CloseOnSessionEnd sessionEnd;
    const std::vector<Case> cases = {
        {"Stop Search",
         [](TForm1& f) { Click(*f.Button13); },
         {"Process finished. Your URL is not found."},
         true},
        {"the window's close", [](TForm1& f) { Click(*f.Button2); }, {}, false},
        {"SIGTERM", [](TForm1&) { ::kill(::getpid(), SIGTERM); }, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs_.ClearShown();
        TForm1& form = Start();
        sessionEnd.Watch(&form);
        const int before = service_->BrowserRequests();
        bool ended = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            browser::Engine* engine = form.BrowserEngine();
            if (!ended && engine != nullptr && engine->Pausing()) {
                ended = true;
                c.end(form);
            }
        });
        watch.start();
        const auto guard = StopAfter(form, 30000);
        QElapsedTimer clock;
        clock.start();
        Check(form, "k", "nowhere.example", 2);
        watch.stop();
        EXPECT_TRUE(ended);
        EXPECT_TRUE(guard->isActive());
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_EQ(FirstLines(dialogs_.Messages()), c.messages);
        EXPECT_EQ(service_->BrowserRequests(), before + 1);
        EXPECT_EQ(form.IsShown(), c.shownAfter);
        sessionEnd.Watch(nullptr);
        Exit();
        platform::Application->ResetTerminatedForTesting();
    }
}

// ---- A helper that lies -----------------------------------------------------------------------

namespace {

// A helper of the test's own: a shell script that says start when it starts and, for each fetch
// (its id in $id), runs onFetch. "hold" holds the fetch for ever, answering nothing. A SIGTERM
// only leaves a mark beside the script (PATH.term): it takes SIGKILL to end it.
std::string FakeHelper(const std::string& path, const std::string& start,
                       const std::string& onFetch) {
    WriteBytes(path,
               "#!/bin/sh\n"
               "trap 'echo TERM >> \"$0.term\"' TERM\n"
               "hold() { while :; do sleep 0.05; done; }\n" +
                   start +
                   "\n"
                   "while IFS= read -r line; do\n"
                   "  case \"$line\" in fetch*)\n"
                   "    id=$(printf '%s\\n' \"$line\" | cut -f2)\n    " +
                   onFetch +
                   "\n  ;; esac\n"
                   "done\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

constexpr const char* kResultsUrl =
    "http://www.google.com/search?q=k&hl=en&lr=&ie=UTF-8&start=0&sa=N";

}  // namespace

// Whatever wait a helper announces, the program's limit on a fetch stays a number it can keep:
// at most ten minutes and its margin, and a wait that is no number keeps the one it had.
TEST_F(EngineTest, AnAnnouncedWaitIsBounded) {
    struct Case {
        const char* said;
        long long deadlineMs;
    };
    const std::vector<Case> cases = {
        {"300", 5300},
        {"2147480000", 605000},
        {"600001", 605000},
        {"-5", 35000},
        {"0", 35000},
        {"abc", 35000},
        {"99999999999999999999", 35000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        // Its page: a snapshot with one classic result.
        browser::SetHelperPathForTesting(
            FakeHelper(StatePath("helper"), std::string("printf 'ready\\t%s\\n' ") + c.said,
                       "printf 'page\\t%s\\thttps://www.google.com/search\\t"
                       "<p><a href=http://a.example/>a</a>\\n' \"$id\""));
        browser::Engine engine(StatePath("Placewatch.web"));
        engine.Start(kResultsUrl);
        ASSERT_TRUE(WaitUntil([&] { return !engine.Pending(); }));
        EXPECT_TRUE(engine.Succeeded()) << engine.FailureReason();
        EXPECT_EQ(engine.DeadlineMs(), c.deadlineMs);
    }
}

struct HeldFetch {
    const char* name;
    bool unattended;
    std::string start, onFetch;
    std::string reason;  // the failure begins so
    // The program's limits, well within a second beyond the helper's wait, and until it is ready.
    browser::EngineLimits limits{300, 5000};
};

void PrintTo(const HeldFetch& c, std::ostream* os) {
    *os << c.name;
}

class HelperThatHoldsAFetch : public EngineTest, public ::testing::WithParamInterface<HeldFetch> {};

// A helper that holds its fetch is killed (SIGKILL: it ignores SIGTERM) within the deadline that
// runs from its "ready", or within the start's limit when it never says it, whatever it says
// meanwhile, and the fetch fails saying why.
TEST_P(HelperThatHoldsAFetch, IsKilledAndTheFetchFails) {
    const HeldFetch& c = GetParam();
    browser::SetLimitsForTesting(c.limits);
    const std::string helper = FakeHelper(StatePath("helper"), c.start, c.onFetch);
    browser::SetHelperPathForTesting(helper);
    browser::Engine engine(StatePath("Placewatch.web"));
    engine.SetUnattended(c.unattended);
    engine.Start(kResultsUrl);
    // The fetch has gone to the helper: a helper slow to start may say it is ready now.
    ASSERT_TRUE(WaitUntil([&] { return engine.HelperPid() != 0; }));
    WriteBytes(StatePath("go"), "");
    EXPECT_TRUE(WaitUntil([&] { return !engine.Pending(); }, 20000));
    EXPECT_EQ(engine.FailureReason().rfind(c.reason, 0), 0u) << engine.FailureReason();
    EXPECT_EQ(engine.HelperPid(), 0);
    EXPECT_FALSE(Exists(helper + ".term"));
}

INSTANTIATE_TEST_SUITE_P(
    Lying, HelperThatHoldsAFetch,
    ::testing::Values(
        HeldFetch{"ShowsAWindowInAnUnattendedRun", true, "printf 'ready\\t300\\n'",
                  "printf 'shown\\t%s\\n' \"$id\"; hold",
                  "the browser engine did not answer within 0.6 s"},
        HeldFetch{"IsReadyOnlyAfterTheFetchWasSent", false,
                  "while [ ! -e \"${0%/*}/go\" ]; do sleep 0.02; done; printf 'ready\\t300\\n'",
                  "hold", "the browser engine did not answer within 0.6 s"},
        // Its limit is the start's, not the fetch's: the fetch never reached an engine.
        HeldFetch{"IsNeverReady",
                  false,
                  "hold",
                  "hold",
                  "the browser engine did not start within 0.2 s; it was stopped and starts "
                  "again for the next fetch",
                  {300, 200}},
        // The user's margin: writing the line may take seconds on a busy machine, and the
        // helper is stopped as soon as the line is too long, not at the deadline.
        HeldFetch{"WritesALineWithoutEnd",
                  false,
                  "printf 'ready\\t300\\n'",
                  "head -c 70000000 /dev/zero | tr '\\\\0' x; hold",
                  "the browser engine sent a line longer than 64 MiB",
                  {browser::EngineLimits{}.marginMs, 5000}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Many proxies -------------------------------------------------------------------------------

// Through a proxy list, the engine asks through each proxy in turn with a profile of its own, for
// cookies and consent belong to an address.
TEST_F(EngineTest, EachProxyHasAnEngineAndAProfileOfItsOwn) {
    TestServer second;
    TodayService secondService(second);
    const std::vector<std::vector<std::string>> results = {
        {"http://a.example/"}, {"http://b.example/"}, {"http://c.example/"}, {"http://d.example/"}};
    service_->SetResults(results);
    secondService.SetResults(results);
    WriteBytes(StatePath("proxies.txt"), server_->Address() + "\n" + second.Address() + "\n");
    WriteBytes(StatePath("Placewatch.ini"),
               "[Search]\r\nPauseMin=0\r\nPauseMax=0\r\nProxies=proxies.txt\r\n");
    TForm1& form = Start();
    Check(form, "k", "nowhere.example", 4);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your URL is not found."});
    // The plain request met the interstitial through the first; the engine's four pages went
    // through both, two each.
    EXPECT_EQ(service_->PlainRequests() + secondService.PlainRequests(), 1);
    EXPECT_EQ(service_->BrowserRequests(), 2);
    EXPECT_EQ(secondService.BrowserRequests(), 2);
    Exit();
    for (const TestServer* proxy : {server_.get(), &second})
        EXPECT_TRUE(std::filesystem::is_directory(
            StatePath("Placewatch.web/proxy-127.0.0.1-" + std::to_string(proxy->Port()))))
            << proxy->Port();
    EXPECT_FALSE(Exists(StatePath("Placewatch.web/engine.log")));
}
