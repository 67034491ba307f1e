// The rank scans against the loopback search service, through the real HTTP component.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "base/CodePage.h"
#include "base/Escape.h"
#include "platform/Forms.h"
#include "platform/Seams.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"
#include "text/SearchQuery.h"

using namespace testsupport;

namespace {

// Gives the absolute address a scan is expected to request, since the tests reach the service
// through a proxy. q goes in as it stands, so the caller passes it already escaped. start is the
// number of results to skip: 0 for the first page, 20 for the third.
std::string Query(const std::string& q, int start) {
    return "http://www.google.com/search?q=" + q +
           "&hl=en&lr=&ie=UTF-8&start=" + std::to_string(start) + "&sa=N";
}

}  // namespace

struct EncodeCase {
    int codePage;
    std::string keyword;
    std::string expected;
};

TEST(KeywordEncoding, AsciiPassesAndAnythingElseIsEscapedInFull) {
    const std::vector<EncodeCase> cases = {
        {1252, "", ""},
        {1252, "seo tools", "seo tools"},
        {1252, "a&b+c#d%e", "a&b+c#d%e"},
        {1252, "caf\xE9", "%63%61%66%C3%A9"},
        {1252, "\x80", "%E2%82%AC"},
        {1251, "\xC6", "%D0%96"},
        {1252, "\x0F\xFF", "%0F%C3%BF"},
        // Under a UTF-8 locale the keyword is UTF-8 already.
        {base::kUtf8CodePage, "seo tools", "seo tools"},
        {base::kUtf8CodePage, "\xD0\xBA\xD0\xBE\xD1\x84\xD0\xB5", "%D0%BA%D0%BE%D1%84%D0%B5"},
        {base::kUtf8CodePage, "\xE6\x9D\xB1\xE4\xBA\xAC", "%E6%9D%B1%E4%BA%AC"},
        {base::kUtf8CodePage, "caf\xC3\xA9", "%63%61%66%C3%A9"},
        // Beyond the first plane: one sequence of four, not two of three.
        {base::kUtf8CodePage, "\xF0\x9F\x98\x80", "%F0%9F%98%80"},
    };
    for (const auto& c : cases) {
        base::SetActiveCodePage(c.codePage);
        EXPECT_EQ(EncodeKeyword(c.keyword), c.expected) << c.keyword;
    }
    base::SetActiveCodePage(1252);
    EXPECT_EQ(PercentEscapeByte(0x0F), "%0F");
    EXPECT_EQ(PercentEscapeByte(0xAB), "%AB");
}

TEST(KeywordEncoding, LongKeywordsAreEncodedWhole) {
    base::SetActiveCodePage(1252);
    const std::string keyword(30000, '\xE9');  // 60,000 UTF-8 bytes, past a 16-bit count
    const std::string encoded = EncodeKeyword(keyword);
    ASSERT_EQ(encoded.size(), 30000u * 6);
    EXPECT_EQ(encoded.substr(encoded.size() - 6), "%C3%A9");
}

using ScanTest = WindowTest;

TEST_F(ScanTest, SendsTheQueryOfEachPageAsBuilt) {
    TForm1& form = Start();
    // All three pages are full (links 1-10, 11-20, 21-30), because a page of fewer than ten links
    // would end the scan before the third request.
    for (int p = 0; p < 3; ++p) server_->Enqueue(LinksPage(10 * p + 1, 10));
    // A scan looks at this flag before it fetches a page and returns -1 if it is false, so it must
    // be set before the call.
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "seo tools", "nowhere.example", 3), 0);

    const auto targets = server_->Targets();
    ASSERT_EQ(targets.size(), 3u);
    // The blank cannot stand raw in a request line; everything else goes as built.
    EXPECT_EQ(targets[0], Query("seo%20tools", 0));
    EXPECT_EQ(targets[2], Query("seo%20tools", 20));
    for (const std::string& head : server_->Requests()) {
        // The first 40 characters end inside the keyword, at "q=seo%20too", before the start
        // parameter that differs from page to page, so one prefix fits all three requests. rfind
        // with position 0 matches at the very beginning or not at all.
        EXPECT_EQ(head.rfind("GET " + targets[0].substr(0, 40), 0), 0u) << head;
        EXPECT_NE(head.find(" HTTP/1.0\r\n"), std::string::npos) << head;
        // The line breaks on both sides make this match a whole header line, not a part of a
        // longer value.
        EXPECT_NE(head.find("\r\nUser-Agent: Placewatch/1.1\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nAccept: */*\r\n"), std::string::npos) << head;
        for (const char* absent : {"Referer:", "Authorization:", "Cookie:"})
            EXPECT_EQ(head.find(absent), std::string::npos) << head;
    }
}

namespace {

// n numbered links with the tracked site's link at the given 1-based places.
std::vector<std::string> LinksWith(int first, int n, std::vector<std::pair<int, std::string>> at) {
    std::vector<std::string> links = NumberedLinks(first, n);
    // Places count within the page, not across the scan, and must lie in 1..n, as the index is not
    // checked. With first 11, place 2 replaces link 12, which a scan ranks 12.
    for (auto& [place, link] : at) links[static_cast<std::size_t>(place - 1)] = std::move(link);
    return links;
}

struct ScanCase {
    const char* what;
    std::vector<std::vector<std::string>> pages;  // the service's answers, in order
    std::string url;
    int allowed;
    // The 1-based rank the scan returns, or 0 when the site is not found.
    int found;
    // Pages the scan should really fetch. It can be lower than the number of pages queued, which
    // shows that the scan stopped in time.
    std::size_t requests;
    std::vector<std::pair<int, std::string>> captions;  // (row, caption) checked in the listing
};

}  // namespace

TEST_F(ScanTest, ScanCases) {
    const std::string tracked = "http://tracked.example/a";
    const std::vector<ScanCase> cases = {
        {"a match lists its whole page and stops",
         {NumberedLinks(1, 10), NumberedLinks(11, 10)},
         "SITE3.Example",
         5,
         3,
         1,
         {{9, "10"}}},
        {"a link in capitals matches",
         {LinksWith(1, 10, {{6, "HTTP://WWW.TRACKED.EXAMPLE/A"}})},
         "tracked.example",
         5,
         6,
         1,
         {}},
        {"of two matches on one page the first counts",
         {LinksWith(1, 10, {{4, tracked}, {7, tracked}})},
         "tracked.example",
         5,
         4,
         1,
         {}},
        {"of matches on two pages the first page's counts",
         {LinksWith(1, 10, {{10, tracked}}), LinksWith(11, 10, {{1, tracked}})},
         "tracked.example",
         5,
         10,
         1,
         {}},
        {"ranks run on across full pages and a short page ends the scan",
         {NumberedLinks(1, 10), NumberedLinks(11, 4), NumberedLinks(15, 10)},
         "absent.example",
         10,
         0,
         2,
         {{13, "14"}}},
        {"a page of nine links is short",
         {NumberedLinks(1, 10), NumberedLinks(11, 9), NumberedLinks(20, 10)},
         "absent.example",
         10,
         0,
         2,
         {{18, "19"}}},
        {"the last allowed page ends the scan",
         {NumberedLinks(1, 10), NumberedLinks(11, 10)},
         "absent.example",
         1,
         0,
         1,
         {}},
        // Page 2's links are ranked from 11 on however many page 1 held.
        {"ranks of a long page repeat on the next page",
         {NumberedLinks(1, 12), NumberedLinks(13, 10)},
         "site15.example",
         10,
         13,
         2,
         {{11, "12"}, {12, "11"}}},
        {"a match on the second page",
         {NumberedLinks(1, 10), LinksWith(11, 10, {{2, tracked}})},
         "tracked.example",
         10,
         12,
         2,
         {}},
        {"an empty URL is never found",
         {NumberedLinks(1, 10), NumberedLinks(11, 10)},
         "",
         2,
         0,
         2,
         {{19, "20"}}},
    };
    TForm1& form = Start();
    for (const auto& c : cases) {
        // A fresh service per case, so answers a case leaves unused cannot reach the next.
        proxy_.reset();
        server_ = std::make_unique<TestServer>();
        proxy_ = std::make_unique<ProxyEnvironment>(*server_);
        std::size_t links = 0;
        for (std::size_t p = 0; p < c.pages.size(); ++p) {
            server_->Enqueue(Page(ResultPage(c.pages[p])));
            if (p < c.requests) links += c.pages[p].size();
        }
        SearchActive = true;
        EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", c.url, c.allowed), c.found) << c.what;
        EXPECT_EQ(server_->RequestCount(), c.requests) << c.what;
        ASSERT_EQ(form.ListView1->Count(), static_cast<int>(links)) << c.what;
        for (const auto& [row, caption] : c.captions)
            EXPECT_EQ(form.ListView1->Caption(row), caption) << c.what << ", row " << row;
        // The row listed with the position found holds the site's link.
        const auto captions = Column(*form.ListView1, -1);
        const auto row = std::find(captions.begin(), captions.end(), std::to_string(c.found));
        if (c.found > 0 && row != captions.end()) {
            const std::string link = Column(*form.ListView1, 0)[row - captions.begin()];
            EXPECT_NE(base::AnsiLowerCase(link).find(base::AnsiLowerCase(c.url)), std::string::npos)
                << c.what;
        }
    }
}

TEST_F(ScanTest, NoPagesMeansNoRequestButAnEmptiedList) {
    TForm1& form = Start();
    form.ListView1->AddRow("1", {"old"});
    SearchActive = true;
    // With no page allowed the answer is 0, as for a site not found, and not the -1 of a scan that
    // was stopped.
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "x", 0), 0);
    EXPECT_EQ(TForm1Access::ScanQuiet(form, "k", "x", 0), 0);
    EXPECT_EQ(server_->RequestCount(), 0u);
    EXPECT_EQ(form.ListView1->Count(), 0);
}

TEST_F(ScanTest, StopBeforeAPageSwapsThatPagesButtonsBack) {
    TForm1& form = Start();
    // The buttons are set by hand to how they stand during a run: Button1 and Button13 swap for
    // the listing scan, Button7 and Button12 for the quiet one.
    form.Button1->Hide();
    form.Button13->Show();
    form.Button7->Hide();
    form.Button12->Show();
    SearchActive = false;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "x", 3), -1);
    EXPECT_TRUE(form.Button1->Visible());
    EXPECT_FALSE(form.Button13->Visible());
    EXPECT_FALSE(form.Button7->Visible());  // the other page's buttons are not touched

    EXPECT_EQ(TForm1Access::ScanQuiet(form, "k", "x", 3), -1);
    EXPECT_TRUE(form.Button7->Visible());
    EXPECT_FALSE(form.Button12->Visible());
    EXPECT_EQ(server_->RequestCount(), 0u);
}

// The stop is looked for before a page is fetched, not after. With three pages allowed, the first
// page's ten rows are listed and the check before the second gives -1. With one page allowed no
// further check follows, so the match at rank 4 is returned.
TEST_F(ScanTest, StopDuringADownloadLetsThatPageCount) {
    TForm1& form = Start();
    form.Button1->Hide();
    form.Button13->Show();
    auto stop = [&form] { OnUi([&form] { Click(*form.Button13); }); };
    // With pages left the scan ends at the next page...
    server_->Enqueue(Delayed(WithHook(LinksPage(1, 10), stop), 100));
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "absent.example", 3), -1);
    EXPECT_EQ(form.ListView1->Count(), 10);
    EXPECT_EQ(server_->RequestCount(), 1u);

    // ...but when the page being fetched is the last one anyway, its result stands.
    form.Button1->Hide();
    // The first stop swapped the buttons back, so the running state is set up again.
    form.Button13->Show();
    server_->Enqueue(Delayed(WithHook(LinksPage(1, 10), stop), 100));
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "site4.example", 1), 4);
    // A finished scan leaves the flag alone, so false here proves that the click arrived; the 4
    // above would be returned without it too.
    EXPECT_FALSE(SearchActive);
}

TEST_F(ScanTest, AFailedAttemptIsRetriedAfterAPause) {
    TForm1& form = Start();
    server_->Enqueue(Reset());
    server_->Enqueue(LinksPage(1, 10));
    SearchActive = true;
    // The retry does not use up the page allowance: one allowed page takes two requests here.
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "site2.example", 1), 2);
    // The one place that pins the pause's length.
    EXPECT_EQ(pauses_, std::vector<unsigned>{5000});
    EXPECT_TRUE(dialogs_.Messages().empty());
    EXPECT_EQ(server_->RequestCount(), 2u);
}

TEST_F(ScanTest, ThreeFailuresShowErrorAndKeepEarlierRows) {
    TForm1& form = Start();
    server_->Enqueue(LinksPage(1, 10));
    for (int i = 0; i < 3; ++i) server_->Enqueue(Reset());
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "absent.example", 5), -1);
    EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});
    EXPECT_EQ(dialogs_.Shown().back().caption, "Placewatch");
    EXPECT_EQ(pauses_, (std::vector<unsigned>{5000, 5000}));
    EXPECT_EQ(form.ListView1->Count(), 10);
    EXPECT_EQ(server_->RequestCount(), 4u);
}

TEST_F(ScanTest, AnErrorStatusIsAFailedAttemptNotAnEmptyResult) {
    TForm1& form = Start();
    const std::string refusal = ResultPage(NumberedLinks(1, 3));
    // A redirect without a Location leads nowhere: its page is no result either.
    for (int status : {503, 302, 403}) server_->Enqueue(Page(refusal, status));
    form.Button7->Hide();
    form.Button12->Show();
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanQuiet(form, "k", "site1.example", 5), -1);
    EXPECT_EQ(FirstLines(dialogs_.Messages()), std::vector<std::string>{"Error!"});
    // The quiet scan puts its own page's buttons back after a failure.
    EXPECT_TRUE(form.Button7->Visible());
    EXPECT_FALSE(form.Button12->Visible());
}

// The scans pause through platform::Sleep (5000 ms, above); without a test's override it blocks.
TEST(Pause, SleepBlocksForItsTimeWhenNotReplaced) {
    platform::SetSleepForTesting(nullptr);
    const auto started = std::chrono::steady_clock::now();
    platform::Sleep(60);
    // Only the lower bound is checked, since a sleep may overrun on a busy machine. The steady
    // clock keeps the measure free of changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(60));
}

TEST_F(ScanTest, ARefusedStartWaitsOutTheOutstandingDownloadThenFetchesItsOwnPage) {
    TForm1& form = Start();
    // A download still outstanding, as a stopped scan's can be; its page is not this scan's.
    server_->Enqueue(Delayed(LinksPage(100, 10), 200));
    server_->Enqueue(LinksPage(1, 3));
    form.HTTPGet1->URL = Query("stale", 0);
    // The download must really be under way, or the scan's own start would not be refused and the
    // test would prove nothing.
    ASSERT_TRUE(form.HTTPGet1->GetString());
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "site2.example", 1), 2);
    EXPECT_EQ(Column(*form.ListView1, 0), NumberedLinks(1, 3));
    EXPECT_EQ(server_->Targets(), (std::vector<std::string>{Query("stale", 0), Query("k", 0)}));
    // Waiting for the other download is not a failed attempt: it costs no pause, and the targets
    // above show no repeated request.
    EXPECT_TRUE(pauses_.empty());
    EXPECT_TRUE(dialogs_.Messages().empty());
}

// The outcome a scan hands its caller: the links it saw with their ranks across pages, the
// matching link, and a failure told apart from a stop and from "not found".
TEST_F(ScanTest, TheOutcomeCarriesTheLinksTheMatchAndHowItEnded) {
    TForm1& form = Start();
    server_->Enqueue(LinksPage(1, 10));
    server_->Enqueue(LinksPage(11, 10));
    SearchActive = true;
    const checking::ScanOutcome found = TForm1Access::Scan(form, "k", "site12.example", 5);
    EXPECT_EQ(found.position, 12);
    EXPECT_EQ(found.links.size(), 20u);
    EXPECT_EQ(found.links[10], (history::ResultLink{11, NumberedLinks(11, 1)[0]}));
    EXPECT_EQ(found.match, NumberedLinks(12, 1)[0]);
    EXPECT_TRUE(found.Finished());

    server_->Enqueue(LinksPage(1, 4));
    const checking::ScanOutcome missing = TForm1Access::Scan(form, "k", "elsewhere.example", 5);
    EXPECT_EQ(missing.position, 0);
    EXPECT_EQ(missing.links.size(), 4u);
    EXPECT_TRUE(missing.match.empty());

    for (int i = 0; i < 3; ++i) server_->Enqueue(Page("", 503));
    const checking::ScanOutcome failed = TForm1Access::Scan(form, "k", "site1.example", 5);
    EXPECT_TRUE(failed.Failed());
    EXPECT_FALSE(failed.stopped);
    EXPECT_FALSE(failed.refused);

    SearchActive = false;
    const checking::ScanOutcome stopped = TForm1Access::Scan(form, "k", "site1.example", 5);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.Failed());
}
