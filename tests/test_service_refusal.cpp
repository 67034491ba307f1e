// A page the search service sends in place of results is a failed attempt: retried, "Error!"
// after the third, and a tracking run keeps its stored positions. With the browser engine off
// (or for refusals the engine cannot answer) the plain client meets them as it meets any failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/Files.h"
#include "base/IniFiles.h"
#include "support/SearchService.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"

using namespace testsupport;

namespace {

Response Redirect(const std::string& location) {
    Response r = Page("<html>moved</html>", 302);
    r.extraHeaders.push_back("Location: " + location);
    return r;
}

}  // namespace

class RefusalTest : public WindowTest {
protected:
    TForm1& StartWithBrowser(bool on) {
        WriteBytes(StatePath("Placewatch.ini"),
                   std::string("[Search]\r\nBrowser=") + (on ? "1" : "0") + "\r\n");
        return Start();
    }
};

// Each refusal, three times over: a failed page, never a keyword without results.
TEST_F(RefusalTest, ThreeRefusalsAreAFailedPage) {
    struct Case {
        const char* what;
        std::vector<Response> attempt;  // the answers to one attempt (a redirect and its target)
    };
    const std::vector<Case> cases = {
        {"challenge page", {Page(ChallengePage())}},
        {"consent page", {Page(ConsentPage())}},
        {"interstitial, engine off", {Page(InterstitialPage())}},
        {"redirect to /sorry/",
         {Redirect("http://www.google.com/sorry/index?continue=x"), Page("<html>sorry</html>")}},
        {"redirect to consent",
         {Redirect("http://consent.google.com/ml?continue=x"), Page("<html>before you go</html>")}},
    };
    TForm1& form = StartWithBrowser(false);
    for (const Case& c : cases) {
        dialogs_.ClearShown();
        pauses_.clear();
        const std::size_t before = server_->RequestCount();
        for (int i = 0; i < 3; ++i)
            for (const Response& r : c.attempt) server_->Enqueue(r);
        // As the user starts it: "Error!" alone, never "not found".
        form.ComboBox1->SetText("k");
        form.ComboBox2->SetText("site.example");
        form.Edit1->SetText("5");
        Click(*form.Button1);
        EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"}) << c.what;
        EXPECT_EQ(pauses_, (std::vector<unsigned>{5000, 5000})) << c.what;
        EXPECT_EQ(server_->RequestCount() - before, 3 * c.attempt.size()) << c.what;
    }
    EXPECT_EQ(form.BrowserEngine(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(StatePath("Placewatch.web")));
}

TEST_F(RefusalTest, ARefusalThenResultsIsOnePauseAndNoMessage) {
    TForm1& form = Start();
    server_->Enqueue(Page(ChallengePage(), 200));
    server_->Enqueue(Page(ResultPage({"http://a.example/", "http://site.example/x"})));
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "site.example", 5), 2);
    EXPECT_TRUE(dialogs_.Messages().empty());
    EXPECT_EQ(pauses_, std::vector<unsigned>{5000});
    EXPECT_EQ(form.BrowserEngine(), nullptr);
}

TEST_F(RefusalTest, PagesWithResultsOrTheServicesNoResultsWordsAreProcessedAsBefore) {
    TForm1& form = Start();
    // Quoting the challenge's words beside a result keeps it a result page.
    server_->Enqueue(Page(ResultPage({"http://help.example/why-our-systems-have-detected-unusual-"
                                      "traffic"}) +
                          "Our systems have detected unusual traffic"));
    server_->Enqueue(
        Page("<html><body>Your search - <b>k</b> - did not match any documents."
             "</body></html>"));
    for (int run = 0; run < 2; ++run) {
        SearchActive = true;
        EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "site.example", 5), 0) << run;
    }
    EXPECT_TRUE(dialogs_.Messages().empty());
    EXPECT_TRUE(pauses_.empty());
    EXPECT_EQ(server_->RequestCount(), 2u);
}

// A page with neither a result nor the service's words for none may be anything (a page of a
// proxy, a page of a shape not known yet): "not found" would be a false answer.
TEST_F(RefusalTest, APageWithoutResultsOrTheWordsForNoneIsAFailedAttempt) {
    TForm1& form = Start();
    for (int i = 0; i < 3; ++i)
        server_->Enqueue(Page("<html><body>No results for this keyword</body></html>"));
    SearchActive = true;
    const checking::ScanOutcome outcome = TForm1Access::Scan(form, "k", "site.example", 5);
    EXPECT_EQ(outcome.position, -1);
    EXPECT_TRUE(outcome.refused);
    EXPECT_FALSE(outcome.failure.empty());
    EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});
    EXPECT_EQ(pauses_, (std::vector<unsigned>{5000, 5000}));
    EXPECT_EQ(server_->RequestCount(), 3u);
}

TEST_F(RefusalTest, ATrackingRunStopsAtARefusalAndKeepsTheStoredPositions) {
    TForm1& form = StartWithBrowser(false);
    ClickTab(*form.PageControl1, 1);
    dialogs_.AnswerInput("site.example");
    Click(*form.Button10);
    for (const char* k : {"a", "b"}) form.ListView2->AddRow(k, {"4", "2", "1/1/20"});
    auto& site = *static_cast<TURLKeywords*>(form.ComboBox3->Object(0));
    TForm1Access::StoreKeywordTable(form, site);
    form.Edit2->SetText("1");
    const std::string positions = site.Positions, dates = site.Dates;
    server_->Enqueue(Page(ResultPage({"http://site.example/"})));
    for (int i = 0; i < 3; ++i) server_->Enqueue(Page(InterstitialPage()));
    Click(*form.Button7);
    EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});
    EXPECT_EQ(form.ListView2->SubItem(1, 0), "4");
    EXPECT_EQ(site.Positions, positions);
    EXPECT_EQ(site.Dates, dates);
}

TEST_F(RefusalTest, TheBrowserKeyIsReadAndWrittenAtExitBesideTheOtherSections) {
    const std::string ini = StatePath("Placewatch.ini");
    Start();
    Exit();
    EXPECT_EQ(base::TIniFile(ini).ReadInteger("Search", "Browser", -1), 1);

    WriteBytes(ini, "[Main]\r\nMaxPageCount=7\r\n[Other]\r\nKept=yes\r\n[Search]\r\nBrowser=0\r\n");
    TForm1& form = Start();
    for (int i = 0; i < 3; ++i) server_->Enqueue(Page(InterstitialPage()));
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "site.example", 1), -1);
    EXPECT_EQ(form.BrowserEngine(), nullptr);
    Exit();
    const base::TIniFile saved(ini);
    EXPECT_EQ(saved.ReadInteger("Search", "Browser", -1), 0);
    EXPECT_NE(base::ReadWholeFile(ini).find("[Other]\r\nKept=yes"), std::string::npos);
    EXPECT_EQ(saved.ReadInteger("Main", "MaxPageCount", 0), 7);
}
