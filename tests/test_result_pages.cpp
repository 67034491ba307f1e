// Result pages in every shape the service has written them in, through the real program: the
// plain client's reading and the browser engine's, each with the exact ranks it lists. The pages
// are the tests' own (tests/support/SearchService.h); each carries blocks that hold no result
// beside its results, and each "Next" sign stands alone on its page.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QTimer>

#include "base/Files.h"
#include "platform/Forms.h"
#include "support/ScopedEnv.h"
#include "support/SearchService.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"

using namespace testsupport;
using shapes::Next;

namespace {

struct PageCase {
    const char* what;
    std::vector<Response> pages;  // the service's page 0, 1, ...
    std::string url;              // the site looked for
    std::vector<std::string> messages;
    std::vector<std::string> listed;  // every link listed, ranked 1, 2, ...
};

std::vector<std::string> Found(int n) {
    return {"Process finished. Your position is " + std::to_string(n) + "."};
}
const std::vector<std::string> kNotFound = {"Process finished. Your URL is not found."};

std::vector<std::string> Ranks(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t r = 1; r <= n; ++r) out.push_back(std::to_string(r));
    return out;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kThree = {"http://one.example/", "http://two.example/a?b=1&c=2",
                                         "http://site.example/p"};
const std::vector<std::string> kFirst = {"http://one.example/", "http://two.example/"};
const std::vector<std::string> kSecond = {"http://three.example/", "http://site.example/",
                                          "http://five.example/"};

// Page 0 offering the next page by one sign alone, page 1 holding the site at rank 4.
PageCase NextCase(const char* what, Next sign,
                  std::string (*shape)(const std::vector<std::string>&, Next,
                                       int) = shapes::Today) {
    return {what,
            {Page(shape(kFirst, sign, 0)), Page(shape(kSecond, Next::None, 10))},
            "site.example",
            Found(4),
            Join(kFirst, kSecond)};
}

// What both readings make of the same pages.
std::vector<PageCase> SharedCases() {
    const std::vector<std::string> own = {"https://www.google.com/",
                                          "https://www.google.com/maps/place/Zoo",
                                          "https://docs.google.com/document/d/1",
                                          "https://business.google.com/", "http://site.example/"};
    const std::string featured = "http://featured.example/";
    return {
        {"2005 to 2018: h3 around the anchor",
         {Page(shapes::OldTitles(kThree, Next::None))},
         "site.example",
         Found(3),
         kThree},
        {"today: h3 inside the anchor",
         {Page(shapes::Today(kThree, Next::None))},
         "site.example",
         Found(3),
         kThree},
        {"the basic page's relative redirects",
         {Page(shapes::Basic(kThree, Next::None))},
         "site.example",
         Found(3),
         kThree},
        {"a phone page's heading roles",
         {Page(shapes::Phone(kThree, Next::None))},
         "site.example",
         Found(3),
         kThree},
        {"a consent dialog inside a result page",
         {Page(shapes::ConsentInside(kThree))},
         "site.example",
         Found(3),
         kThree},
        {"snippets quoting the no-results and challenge words",
         {Page(shapes::Quoting(kThree))},
         "site.example",
         Found(3),
         kThree},
        {"a featured result above the column and its repeat below, each in its place",
         {Page(
             shapes::Featured(featured, {"http://a.example/", featured, "http://site.example/"}))},
         "site.example",
         Found(4),
         {featured, "http://a.example/", featured, "http://site.example/"}},
        {"results on the service's own host beside its search, ads, images and sign-in",
         {Page(shapes::OwnHost(own))},
         "site.example",
         Found(5),
         own},
        {"a script naming an address is no result",
         {Page(shapes::Today(kThree, Next::None))},
         "trap.example",
         kNotFound,
         kThree},
        NextCase("Next by its id alone", Next::Id),
        NextCase("Next by its label alone", Next::Label),
        NextCase("Next by its text alone", Next::Text),
        NextCase("Next by its place in the pagination alone", Next::Place),
        NextCase("More results, loaded in place", Next::MoreResults),
        NextCase("an old page's pagination", Next::Place, shapes::OldTitles),
        NextCase("the basic page's label", Next::Label, shapes::Basic),
        NextCase("a phone page's More results", Next::MoreResults, shapes::Phone),
        NextCase("a German page's Weiter", Next::German, shapes::German),
        {"without a Next sign the scan ends",
         {Page(shapes::Today(kFirst, Next::None)), Page(shapes::Today(kSecond, Next::None, 10))},
         "site.example",
         kNotFound,
         kFirst},
        {"the service's page without results",
         {Page(shapes::NoResults())},
         "site.example",
         kNotFound,
         {}},
        {"the German page without results",
         {Page(shapes::GermanNoResults())},
         "site.example",
         kNotFound,
         {}},
    };
}

}  // namespace

class ResultPagesTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        service_ = std::make_unique<TodayService>(*server_);
        // No pause between the engine's requests: these tests are about what a page holds.
        WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\nPauseMin=0\r\nPauseMax=0\r\n");
    }

    // The engine as the user's helper is without a screen: the testing helper (which trusts the
    // loopback service's https), told that no window reaches a person.
    void UseTheUsersHelperWithoutAScreen() {
        browser::SetHelperPathForTesting(PLACEWATCH_TESTING_HELPER);
        env_.Set("PLACEWATCH_TESTING_UNANSWERED", "1");
    }
    // Pages that never change after their load need none of the time a page without results is
    // given to stand still.
    void TakeStillPagesSooner() { env_.Set("PLACEWATCH_TESTING_QUIET_MS", "250"); }
    void TearDown() override {
        form_.reset();
        service_.reset();
        browser::SetHelperPathForTesting("");
        WindowTest::TearDown();
    }

    // A Mode 1 check as the user starts it; should it not end (a service window nobody
    // answers), a stop ends it after a while, so the case fails instead of hanging.
    void Check(TForm1& form, const std::string& url) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&form] { Click(*form.Button13); });
        guard.start(40000);
        form.ComboBox1->SetText("k");
        form.ComboBox2->SetText(url);
        form.Edit1->SetText("5");
        Click(*form.Button1);
    }

    void Expect(TForm1& form, const PageCase& c, const std::string& reading) {
        const std::string what = reading + ": " + c.what;
        EXPECT_EQ(dialogs_.Messages(), c.messages) << what;
        EXPECT_EQ(Column(*form.ListView1, 0), c.listed) << what;
        EXPECT_EQ(Column(*form.ListView1, -1), Ranks(c.listed.size())) << what;
        EXPECT_TRUE(pauses_.empty()) << what;
    }

    std::unique_ptr<TodayService> service_;
    ScopedEnv env_;
};

// The plain client's tests need no engine; the engine's are labelled so a build without a usable
// engine can leave them out.
using PlainPages = ResultPagesTest;
using EnginePages = ResultPagesTest;

TEST_F(PlainPages, EveryShapeIsRead) {
    TForm1& form = Start();
    for (const PageCase& c : SharedCases()) {
        service_->SetPages(c.pages, true);
        dialogs_.ClearShown();
        pauses_.clear();
        Check(form, c.url);
        Expect(form, c, "plain");
    }
    EXPECT_EQ(service_->BrowserRequests(), 0);
    EXPECT_EQ(form.BrowserEngine(), nullptr);
}

TEST_F(EnginePages, EveryShapeIsRead) {
    browser::SetHelperPathForTesting(PLACEWATCH_TESTING_HELPER);
    TForm1& form = Start();
    bool shortened = false;
    for (const PageCase& c : SharedCases()) {
        service_->SetPages(c.pages);
        dialogs_.ClearShown();
        pauses_.clear();
        Check(form, c.url);
        Expect(form, c, "engine");
        if (!shortened && form.BrowserEngine() != nullptr) {
            // A page the engine fails to judge fails the case in seconds, not minutes.
            form.BrowserEngine()->SendTestCommand("wait", "5000");
            shortened = true;
        }
    }
    EXPECT_TRUE(shortened);
    EXPECT_EQ(service_->PlainRequests(), 1);
    browser::Engine& engine = *form.BrowserEngine();
    EXPECT_EQ(engine.Starts(), 1);
    // Every page of the run was loaded into the one page the helper made.
    engine.SendTestCommand("pages");
    while (engine.TestReplies().size() < 2) platform::Application->HandleMessage();
    EXPECT_EQ(engine.TestReplies().back(), (std::vector<std::string>{"pages", "1", "1"}));
}

// A helper left idle lets its page and renderer go; the next check makes a new one.
TEST_F(EnginePages, AnIdleHelperLetsItsPageGo) {
    browser::SetHelperPathForTesting(PLACEWATCH_TESTING_HELPER);
    TForm1& form = Start();
    service_->SetPages({Page(shapes::Today(kThree, Next::None))});
    Check(form, "site.example");
    browser::Engine& engine = *form.BrowserEngine();
    auto pages = [&engine] {
        const std::size_t before = engine.TestReplies().size();
        engine.SendTestCommand("pages");
        while (engine.TestReplies().size() == before) platform::Application->HandleMessage();
        return engine.TestReplies().back();
    };
    EXPECT_EQ(pages(), (std::vector<std::string>{"pages", "1", "1"}));
    engine.SendTestCommand("idle", "200");
    dialogs_.ClearShown();
    Check(form, "site.example");  // the idle time runs from this fetch's end
    EXPECT_EQ(dialogs_.Messages(), Found(3));
    QElapsedTimer waited;
    waited.start();
    while (pages()[2] != "0" && waited.elapsed() < 20000) {
    }
    EXPECT_EQ(pages(), (std::vector<std::string>{"pages", "1", "0"}));
    dialogs_.ClearShown();
    Check(form, "site.example");
    EXPECT_EQ(dialogs_.Messages(), Found(3));
    EXPECT_EQ(pages(), (std::vector<std::string>{"pages", "2", "1"}));
    EXPECT_EQ(engine.Starts(), 1);
}

// A helper that crashed is started again, and the new one keeps one page for the rest of the run.
TEST_F(EnginePages, AHelperStartedAfterACrashStillKeepsOnePage) {
    browser::SetHelperPathForTesting(PLACEWATCH_TESTING_HELPER);
    TForm1& form = Start();
    service_->SetPages({Page(shapes::Today(kThree, Next::None))});
    Check(form, "site.example");
    browser::Engine& engine = *form.BrowserEngine();
    const long crashed = engine.HelperPid();
    ::kill(pid_t(crashed), SIGKILL);
    while (engine.HelperPid() == crashed) platform::Application->HandleMessage();
    for (int check = 0; check < 2; ++check) {
        dialogs_.ClearShown();
        Check(form, "site.example");
        EXPECT_EQ(dialogs_.Messages(), Found(3)) << check;
    }
    EXPECT_EQ(engine.Starts(), 2);
    const std::size_t before = engine.TestReplies().size();
    engine.SendTestCommand("pages");
    while (engine.TestReplies().size() == before) platform::Application->HandleMessage();
    EXPECT_EQ(engine.TestReplies().back(), (std::vector<std::string>{"pages", "1", "1"}));
}

// What the engine meets in a page that is still loading or never completes: results still
// written after the load, a page streamed slowly (the consent dialog and the quoted words arrive
// before any result), and a tracker image that never loads. The helper users get, without a screen
// as in a scheduled run: a page judged a consent page or a challenge too early fails at once there.
TEST_F(EnginePages, ResultsAreTakenOnlyOnceThePageHasThem) {
    UseTheUsersHelperWithoutAScreen();
    const std::vector<std::string> seven = Join(Join(kThree, kSecond), {"http://end.example/"});
    const std::vector<std::string> late = {"http://late.example/", "http://late2.example/",
                                           "http://late3.example/", "http://late4.example/"};
    auto streamed = [](std::string page) { return Trickle(std::move(page), 256, 10); };
    const std::vector<PageCase> cases = {
        {"a page still writing results after its load, one task at a time",
         {Page(shapes::Late(kThree, late, 0))},
         "late4.example",
         Found(7),
         Join(kThree, late)},
        {"a page streamed slowly, its target last",
         {streamed(shapes::Today(seven, Next::None))},
         "end.example",
         Found(7),
         seven},
        {"a consent dialog streamed before the results",
         {streamed(shapes::ConsentInside(kThree))},
         "site.example",
         Found(3),
         kThree},
        {"quoted words streamed before the results",
         {streamed(shapes::Quoting(kThree))},
         "site.example",
         Found(3),
         kThree},
        {"a tracker image that never loads",
         {Page(shapes::StalledImage(kThree))},
         "site.example",
         Found(3),
         kThree},
    };
    TForm1& form = Start();
    for (const PageCase& c : cases) {
        service_->SetPages(c.pages);
        dialogs_.ClearShown();
        pauses_.clear();
        Check(form, c.url);
        Expect(form, c, "engine");
    }
}

namespace {

// Titles without an address the program can follow, once with a snippet quoting the words of a
// page without results: a page with titles is never that page.
std::vector<Response> TitlesWithoutAddresses() {
    const std::vector<std::string> scripts = {"javascript:void(0)", "javascript:go(1)"};
    std::string quoting = shapes::Today(scripts, Next::None);
    const std::string snippet = "A snippet about k, number 1.";
    quoting.replace(quoting.find(snippet), snippet.size(),
                    "Your search - k - did not match any documents.");
    return {Page(shapes::Today(scripts, Next::None)), Page(quoting)};
}

}  // namespace

// A page that shows no result the program can read, or the challenge in another language, is a
// failed attempt: three of them are "Error!", never "not found".
TEST_F(PlainPages, PagesWithoutReadableResultsAreFailedAttempts) {
    std::vector<Response> pages = TitlesWithoutAddresses();
    pages.push_back(Page(shapes::GermanChallenge()));
    TForm1& form = Start();
    for (const Response& page : pages) {
        service_->SetPages({page}, true);
        dialogs_.ClearShown();
        pauses_.clear();
        const std::size_t before = server_->RequestCount();
        Check(form, "site.example");
        EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});
        EXPECT_EQ(pauses_, (std::vector<unsigned>{5000, 5000}));
        EXPECT_EQ(server_->RequestCount() - before, 3u);
        EXPECT_EQ(form.ListView1->Count(), 0);
    }
}

TEST_F(EnginePages, PagesWithoutReadableResultsAreFailedAttempts) {
    UseTheUsersHelperWithoutAScreen();
    TakeStillPagesSooner();
    TForm1& form = Start();
    for (const Response& page : TitlesWithoutAddresses()) {
        service_->SetPages({page});
        dialogs_.ClearShown();
        pauses_.clear();
        const int before = service_->BrowserRequests();
        Check(form, "site.example");
        EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});
        EXPECT_EQ(pauses_, (std::vector<unsigned>{5000, 5000}));
        EXPECT_EQ(service_->BrowserRequests() - before, 3);
        EXPECT_EQ(form.ListView1->Count(), 0);
    }
}

// A check as a phone goes to the engine's phone page at once; its titles are headings by role,
// and "More results" is its next page. The one page serves every phone check of the run.
TEST_F(EnginePages, APhonesPagesAreReadAsAPhoneGetsThem) {
    browser::SetHelperPathForTesting(PLACEWATCH_TESTING_HELPER);
    WriteBytes(StatePath("Placewatch.ini"),
               "[Search]\r\nDevice=mobile\r\nPauseMin=0\r\nPauseMax=0\r\n");
    TForm1& form = Start();
    const PageCase c = NextCase("a phone's More results", Next::MoreResults, shapes::Phone);
    service_->SetPages(c.pages);
    for (int run = 0; run < 2; ++run) {
        dialogs_.ClearShown();
        Check(form, c.url);
        Expect(form, c, "phone");
    }
    EXPECT_EQ(service_->PlainRequests(), 0);
    EXPECT_EQ(service_->BrowserRequests(), 4);
    for (const TodayService::Seen& request : service_->ResultRequests())
        EXPECT_NE(request.userAgent.find(" Mobile "), std::string::npos) << request.userAgent;
    EXPECT_EQ(form.BrowserEngine()->Starts(), 1);
}

// The engine users get, without a screen: the German challenge is one too.
TEST_F(EnginePages, TheChallengeInGermanIsOneToo) {
    UseTheUsersHelperWithoutAScreen();
    TakeStillPagesSooner();
    TForm1& form = Start();
    service_->SetPages({Page(shapes::GermanChallenge())});
    Check(form, "site.example");
    EXPECT_EQ(FirstLines(dialogs_.Messages()),
              (std::vector<std::string>{
                  "The search service asked for a person to answer it, and no window can be "
                  "shown here.",
                  "Error!"}));
    EXPECT_EQ(service_->BrowserRequests(), 3);
}
