// The rank scans against the loopback search service, through the real HTTP component.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/CodePage.h"
#include "platform/Forms.h"
#include "support/WindowFixture.h"

using namespace testsupport;

namespace {

std::string Query(const std::string& q, int start) {
    return "http://www.google.com/search?q=" + q +
           "&hl=en&lr=&ie=UTF-8&start=" + std::to_string(start) + "&sa=N";
}

std::vector<std::string> Column(const platform::TListView& list, int sub) {
    std::vector<std::string> out;
    for (int row = 0; row < list.Count(); ++row)
        out.push_back(sub < 0 ? list.Caption(row) : list.SubItem(row, sub));
    return out;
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
    };
    for (const auto& c : cases) {
        platform::SetActiveCodePage(c.codePage);
        EXPECT_EQ(EncodeKeyword(c.keyword), c.expected) << c.keyword;
    }
    platform::SetActiveCodePage(1252);
    EXPECT_EQ(PercentEscapeByte(0x0F), "%0F");
    EXPECT_EQ(PercentEscapeByte(0xAB), "%AB");
}

TEST(KeywordEncoding, LongKeywordsAreEncodedWhole) {
    platform::SetActiveCodePage(1252);
    const std::string keyword(30000, '\xE9');  // 60,000 UTF-8 bytes, past a 16-bit count
    const std::string encoded = EncodeKeyword(keyword);
    ASSERT_EQ(encoded.size(), 30000u * 6);
    EXPECT_EQ(encoded.substr(encoded.size() - 6), "%C3%A9");
}

using ScanTest = WindowTest;

TEST_F(ScanTest, SendsTheQueryOfEachPageAsBuilt) {
    TForm1& form = Start();
    for (int p = 0; p < 3; ++p) server_->Enqueue(LinksPage(10 * p + 1, 10));
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "seo tools", "nowhere.example", 3), 0);

    const auto targets = server_->Targets();
    ASSERT_EQ(targets.size(), 3u);
    // The blank cannot stand raw in a request line; everything else goes as built.
    EXPECT_EQ(targets[0], Query("seo%20tools", 0));
    EXPECT_EQ(targets[2], Query("seo%20tools", 20));
    for (const std::string& head : server_->Requests()) {
        EXPECT_EQ(head.rfind("GET " + targets[0].substr(0, 40), 0), 0u) << head;
        EXPECT_NE(head.find(" HTTP/1.0\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nUser-Agent: Placewatch/1.1\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nAccept: */*\r\n"), std::string::npos) << head;
        for (const char* absent : {"Referer:", "Authorization:", "Cookie:"})
            EXPECT_EQ(head.find(absent), std::string::npos) << head;
    }
}

TEST_F(ScanTest, MatchOnTheThirdLinkListsThePageAndStops) {
    TForm1& form = Start();
    server_->Enqueue(LinksPage(1, 10));
    SearchActive = true;
    // Capitals in the URL match the link's small letters.
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "SITE3.Example", 5), 3);
    EXPECT_EQ(server_->RequestCount(), 1u);
    EXPECT_EQ(Column(*form.ListView1, -1),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(form.ListView1->SubItem(2, 0), "http://site3.example/page");
    EXPECT_EQ(form.ProgressBar1->Position(), 1);
}

TEST_F(ScanTest, RanksRunOnAcrossFullPagesAndAShortPageEndsTheScan) {
    TForm1& form = Start();
    server_->Enqueue(LinksPage(1, 10));
    server_->Enqueue(LinksPage(11, 4));
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "absent.example", 10), 0);
    ASSERT_EQ(server_->RequestCount(), 2u);
    EXPECT_EQ(server_->Targets()[1], Query("k", 10));
    ASSERT_EQ(form.ListView1->Count(), 14);
    EXPECT_EQ(form.ListView1->Caption(13), "14");
    EXPECT_EQ(form.ListView1->SubItem(13, 0), "http://site14.example/page");
}

TEST_F(ScanTest, RanksOfALongPageRepeatOnTheNextPage) {
    TForm1& form = Start();
    server_->Enqueue(LinksPage(1, 12));
    server_->Enqueue(LinksPage(13, 10));
    SearchActive = true;
    // The match is the 3rd link of page 2, rank 10 * 1 + 3; the first of two matches counts.
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "site15.example", 10), 13);
    EXPECT_EQ(form.ListView1->Caption(11), "12");
    EXPECT_EQ(form.ListView1->Caption(12), "11");
}

TEST_F(ScanTest, EmptyUrlIsNeverFound) {
    TForm1& form = Start();
    server_->Enqueue(LinksPage(1, 10));
    server_->Enqueue(LinksPage(11, 10));
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "", 2), 0);
    EXPECT_EQ(form.ListView1->Count(), 20);
}

TEST_F(ScanTest, NoPagesMeansNoRequestButAnEmptiedList) {
    TForm1& form = Start();
    form.ListView1->AddRow("1", {"old"});
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "x", 0), 0);
    EXPECT_EQ(TForm1Access::ScanQuiet(form, "k", "x", 0), 0);
    EXPECT_EQ(server_->RequestCount(), 0u);
    EXPECT_EQ(form.ListView1->Count(), 0);
}

TEST_F(ScanTest, StopBeforeAPageSwapsThatPagesButtonsBack) {
    TForm1& form = Start();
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

TEST_F(ScanTest, StopDuringADownloadLetsThatPageCount) {
    TForm1& form = Start();
    auto stop = [&form] { OnUi([&form] { form.Button13->Click(); }); };
    // With pages left the scan ends at the next page...
    server_->Enqueue(Delayed(WithHook(LinksPage(1, 10), stop), 100));
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "absent.example", 3), -1);
    EXPECT_EQ(form.ListView1->Count(), 10);
    EXPECT_EQ(server_->RequestCount(), 1u);

    // ...but when the page being fetched is the last one anyway, its result stands.
    server_->Enqueue(Delayed(WithHook(LinksPage(1, 10), stop), 100));
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "site4.example", 1), 4);
    EXPECT_FALSE(SearchActive);
}

TEST_F(ScanTest, AFailedAttemptIsRetriedAfterAPause) {
    TForm1& form = Start();
    server_->Enqueue(Reset());
    server_->Enqueue(LinksPage(1, 10));
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "site2.example", 1), 2);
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
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Error!"});
    EXPECT_EQ(dialogs_.Shown().back().caption, "Placewatch");
    EXPECT_EQ(pauses_, (std::vector<unsigned>{5000, 5000}));
    EXPECT_EQ(form.ListView1->Count(), 10);
    EXPECT_EQ(server_->RequestCount(), 4u);
}

TEST_F(ScanTest, AnErrorStatusIsAFailedAttemptNotAnEmptyResult) {
    TForm1& form = Start();
    const std::string refusal = ResultPage(NumberedLinks(1, 3));
    for (int status : {503, 429, 403}) server_->Enqueue(Page(refusal, status));
    form.Button7->Hide();
    form.Button12->Show();
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanQuiet(form, "k", "site1.example", 5), -1);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Error!"});
    // The quiet scan puts its own page's buttons back after a failure.
    EXPECT_TRUE(form.Button7->Visible());
    EXPECT_FALSE(form.Button12->Visible());
}

TEST_F(ScanTest, ThePauseBetweenAttemptsIsRealByDefault) {
    platform::SetSleepForTesting(nullptr);
    TForm1& form = Start();
    server_->Enqueue(CloseEmpty());
    server_->Enqueue(LinksPage(1, 2));
    SearchActive = true;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(TForm1Access::ScanQuiet(form, "k", "site1.example", 1), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900));
}

TEST_F(ScanTest, ARefusedStartWaitsOutTheOutstandingDownloadThenFetchesItsOwnPage) {
    TForm1& form = Start();
    // A download still outstanding, as a stopped scan's can be; its page is not this scan's.
    server_->Enqueue(Delayed(LinksPage(100, 10), 200));
    server_->Enqueue(LinksPage(1, 3));
    form.HTTPGet1->URL = Query("stale", 0);
    ASSERT_TRUE(form.HTTPGet1->GetString());
    SearchActive = true;
    EXPECT_EQ(TForm1Access::ScanWithListing(form, "k", "site2.example", 1), 2);
    EXPECT_EQ(Column(*form.ListView1, 0), NumberedLinks(1, 3));
    EXPECT_EQ(server_->Targets(), (std::vector<std::string>{Query("stale", 0), Query("k", 0)}));
    EXPECT_TRUE(pauses_.empty());
    EXPECT_TRUE(dialogs_.Messages().empty());
}
