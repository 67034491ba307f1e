// The browser engine against today's service on loopback: the plain request first, then the
// engine's rendered pages, its ranks across pages, the challenge and consent pages in their own
// window, a stop, and a tracking run. The testing helper presses the page's controls.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>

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
    }
    void TearDown() override {
        form_.reset();
        service_.reset();
        browser::SetHelperPathForTesting("");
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

    std::unique_ptr<TodayService> service_;
    std::unique_ptr<QTimer> watch_;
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
    auto windows = [&engine] {
        std::vector<std::vector<std::string>> out;
        for (const auto& reply : engine.TestReplies())
            if (reply.front() == "windows") out.push_back(reply);
        return out;
    };
    while (windows().size() < 2) platform::Application->HandleMessage();
    EXPECT_EQ(windows()[0], (std::vector<std::string>{"windows", "Placewatch - search service"}));
    EXPECT_EQ(windows()[1], std::vector<std::string>{"windows"});
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 2."});
    EXPECT_TRUE(windowUsable);
    EXPECT_EQ(shows_, 1);
    EXPECT_EQ(service_->GatesServed(), 1);
    EXPECT_FALSE(form.BrowserEngine()->ServiceWindowShown());
    EXPECT_TRUE(pauses_.empty());
}

TEST_F(EngineTest, DismissingTheChallengeWindowThreeTimesIsAnErrorNeverNotFound) {
    service_->SetGate(TodayService::Gate::Challenge);
    TForm1& form = Start();
    // The window closed, Escape in it, closed again: three failed attempts.
    std::vector<std::string> ways = {"close", "escape", "close"};
    WhenWindowShows([&](browser::Engine& engine) {
        if (shows_ <= int(ways.size())) engine.SendTestCommand(ways[std::size_t(shows_ - 1)]);
    });
    Check(form, "k", "site.example", 3);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Error!"});
    EXPECT_EQ(shows_, 3);
    EXPECT_EQ(pauses_, (std::vector<unsigned>{5000, 5000}));
    EXPECT_EQ(form.ListView1->Count(), 0);
}

// The service's window says in one line which keyword it is for and what closing it does: the
// keyword as typed (code page letters, markup as text), reaching the helper with the fetch.
TEST_F(EngineTest, TheServiceWindowNamesItsKeywordAndWhatClosingItDoes) {
    service_->SetGate(TodayService::Gate::Challenge);
    TForm1& form = Start();
    WhenWindowShows([&](browser::Engine& engine) {
        engine.SendTestCommand("note");
        engine.SendTestCommand("close");
    });
    Check(form, "caf\xE9 <b>x</b>", "site.example", 1);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Error!"});
    browser::Engine& engine = *form.BrowserEngine();
    auto notes = [&engine] {
        std::vector<std::vector<std::string>> out;
        for (const auto& reply : engine.TestReplies())
            if (reply.front() == "note") out.push_back(reply);
        return out;
    };
    while (notes().size() < 3) platform::Application->HandleMessage();
    for (const auto& note : notes())
        EXPECT_EQ(note, (std::vector<std::string>{
                            "note", "For the keyword \"caf\xC3\xA9 <b>x</b>\": answer the page "
                                    "below and the check goes on. Closing this window counts as "
                                    "a failed attempt."}));
}

// A page whose results never come is a failed attempt once the wait is over: three of them are
// "Error!", never a keyword without results.
TEST_F(EngineTest, APageThatNeverShowsResultsFailsAfterTheWait) {
    service_->SetResults({{"http://site.example/"}});
    TForm1& form = Start();
    Check(form, "k", "site.example", 3);  // starts the engine
    browser::Engine& engine = *form.BrowserEngine();
    engine.SendTestCommand("wait", "300");
    while (engine.TestReplies().empty()) platform::Application->HandleMessage();
    // The wait it replaced is the one the user's helper keeps.
    EXPECT_EQ(engine.TestReplies()[0], (std::vector<std::string>{"wait", "30000"}));

    service_->SetResults({});  // a page that never writes results
    dialogs_.ClearShown();
    // Should the wait not end, a stop ends the check as "not found", so the test fails, not hangs.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { Click(*form.Button13); });
    guard.start(15000);
    Check(form, "k", "site.example", 3);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Error!"});
    EXPECT_EQ(pauses_, (std::vector<unsigned>{5000, 5000}));
    EXPECT_EQ(service_->BrowserRequests(), 1 + 3);
    EXPECT_EQ(form.ListView1->Count(), 0);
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
    service_->SetGate(TodayService::Gate::Consent);
    service_->SetResults({{"http://site.example/"}});
    TForm1& form = Start();
    auto agree = [](browser::Engine& engine) { engine.SendTestCommand("click", "#agree"); };
    WhenWindowShows(agree, agree);
    Check(form, "k", "site.example", 1);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 1."});
    Exit();
    // A busy machine may load the consent page twice before the click lands; what counts is
    // that the next run meets none.
    const int gatesServed = service_->GatesServed();
    EXPECT_GE(gatesServed, 1);

    // The next run of the program starts a new engine on the same profile.
    dialogs_.ClearShown();
    TForm1& again = Start();
    Check(again, "k", "site.example", 1);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 1."});
    EXPECT_EQ(shows_, 1);
    EXPECT_EQ(service_->GatesServed(), gatesServed);
}

TEST_F(EngineTest, AnEngineCrashIsOneFailedAttempt) {
    service_->SetGate(TodayService::Gate::Challenge);
    service_->SetResults({{"http://site.example/"}});
    TForm1& form = Start();
    WhenWindowShows([&](browser::Engine& engine) {
        service_->SetGate(TodayService::Gate::None);
        ::kill(pid_t(engine.HelperPid()), SIGKILL);
    });
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "site.example", 1), 1);
    EXPECT_TRUE(dialogs_.Messages().empty());
    EXPECT_EQ(pauses_, std::vector<unsigned>{5000});
    EXPECT_EQ(form.BrowserEngine()->Starts(), 2);
}

// A scheduled run's engine fails a challenge at once also where a screen exists (a terminal in a
// desktop session): a shown window would hold the run, and the instance lock, for ever.
TEST_F(EngineTest, AScheduledRunNeverShowsTheServiceWindowEvenWithAScreen) {
    browser::SetHelperPathForTesting(PLACEWATCH_HELPER);
    service_->SetGate(TodayService::Gate::Challenge);
    ScopedEnv screen("QT_QPA_PLATFORM", "minimal");  // a platform that is not offscreen
    TForm1 form{TForm1::Unattended{}};
    // Should the window be shown after all, the test ends the wait instead of hanging.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { SearchActive = false; });
    giveUp.start(20000);
    SearchActive = true;
    const ScanOutcome outcome = TForm1Access::Scan(form, "k", "site.example", 1);
    EXPECT_EQ(outcome.position, -1);
    EXPECT_TRUE(outcome.askedForPerson);
    EXPECT_TRUE(giveUp.isActive());
    // Asked once, never again: the scheduled run says why and ends there.
    EXPECT_EQ(service_->GatesServed(), 1);
    EXPECT_TRUE(pauses_.empty());
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Error!"});
}

// The engine users get, without a screen (as in a scheduled run): nobody can answer the
// challenge, so it fails at once instead of waiting for ever.
TEST_F(EngineTest, WithoutAScreenTheChallengeIsAFailedAttempt) {
    browser::SetHelperPathForTesting(PLACEWATCH_HELPER);
    service_->SetGate(TodayService::Gate::Challenge);
    TForm1& form = Start();
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "site.example", 1), -1);
    EXPECT_EQ(dialogs_.Messages(),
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

TEST_F(EngineTest, ExitDuringAnEngineFetchLetsTheRunFinish) {
    service_->SetResults({{"http://a.example/"}, {"http://site.example/"}});
    TForm1& form = Start();
    bool exited = false;
    // Once the first page was read through the engine, exit during the second page's fetch.
    QTimer exit;
    exit.setInterval(5);
    QObject::connect(&exit, &QTimer::timeout, [&] {
        if (!exited && form.ListView1->Count() == 1) {
            exited = true;
            Click(*form.Button2);
        }
    });
    exit.start();
    Check(form, "k", "site.example", 3);
    EXPECT_TRUE(exited);
    EXPECT_EQ(form.ListView1->Count(), 2);  // the second page still arrived and was listed
    EXPECT_TRUE(dialogs_.Messages().empty());
    EXPECT_FALSE(form.IsShown());
}

// The session's end does not wait for an engine page: the fetch is cancelled, the window closes
// while the service still holds the page, and the exit saves.
TEST_F(EngineTest, ASignalDuringAnEngineFetchCancelsItAndTheWindowCloses) {
    HeldPage held;
    server_->SetHandler([&held](const std::string& head) {
        if (HeaderValue(head, "User-Agent").find("Chrome/") == std::string::npos)
            return Page(InterstitialPage());
        return held.Hold(Page("<html><body>late</body></html>"));
    });
    platform::CloseOnSessionEnd sessionEnd;
    TForm1& form = Start();
    sessionEnd.Watch(&form);
    QTimer signal;
    signal.setInterval(5);
    QObject::connect(&signal, &QTimer::timeout, [&] {
        if (!held.Arrived()) return;
        signal.stop();
        ::kill(::getpid(), SIGTERM);
    });
    signal.start();
    form.Memo1->SetText("kept");
    Check(form, "k", "site.example", 3);
    EXPECT_FALSE(held.Answered());
    EXPECT_FALSE(form.IsShown());
    EXPECT_TRUE(dialogs_.Messages().empty());
    EXPECT_EQ(service_->BrowserRequests(), 0);  // the handler above answered instead
    sessionEnd.Watch(nullptr);
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), "kept");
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
    WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\nCountry=DE\r\nLanguage=de\r\n");
    TForm1& form = Start();
    auto device = [&](const char* value) {
        dialogs_.AnswerSearchSettings(
            [value](platform::SearchSettingsChoice& c) { c.Defaults.device = value; });
        ChooseFromContextMenu(*form.ListView1, -1, {"Search settings..."});
    };
    const std::string query =
        "http://www.google.com/search?q=k&hl=de&gl=de&lr=&ie=UTF-8&start=0&sa=N";

    Check(form, "k", "site.example", 5);  // a desktop: the plain request, then the engine
    device("mobile");
    Check(form, "k", "site.example", 5);
    device("");
    Check(form, "k", "site.example", 5);
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>(3, "Process finished. Your position is 1."));

    const std::vector<TodayService::Seen> seen = service_->ResultRequests();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& request : seen) EXPECT_EQ(request.target, query);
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
    EXPECT_EQ(dialogs_.Messages(),
              (std::vector<std::string>{
                  "A check as a phone needs the browser engine, which Browser=0 in [Search] of "
                  "Placewatch.ini turns off.",
                  "Error!"}));
    EXPECT_EQ(server_->RequestCount(), 0u);
    EXPECT_EQ(form.BrowserEngine(), nullptr);
}
