// The browser engine's Qt-free rules: the service's refusal pages, the pipe between the program
// and its helper, which anchors are results, the engine's user agent and its proxy, where the
// program finds its helper, the address it asks and the hosts that are the service's, and the
// pause between its requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <numeric>

#include "browser/Engine.h"
#include "browser/KeptPages.h"
#include "browser/Pacing.h"
#include "browser/Protocol.h"
#include "browser/ResultLinks.h"
#include "browser/ServiceAddress.h"
#include "support/ProgramFiles.h"
#include "support/ScratchFolder.h"
#include "text/GoogleUtils.h"
#include "text/ResultShape.h"
#include "text/ServiceRefusal.h"
#include "text/ServiceWords.h"

using namespace browser;

struct RefusalCase {
    const char* what;
    std::string page;
    std::string finalUrl;
    text::ServiceRefusal expected;
};

namespace {

// The refusal the scan takes a page for, or None: a page with result links or titles never is one.
text::ServiceRefusal RefusedPageKind(const std::string& page, std::string_view finalUrl) {
    base::TStringList links;
    const text::PageReading reading = text::ReadResultPage(page, finalUrl, links);
    return reading.kind == text::PageKind::Refused ? reading.refusal : text::ServiceRefusal::None;
}

}  // namespace

TEST(ServiceRefusal, EachMarkerAndEachAddressIsARefusal) {
    const std::string query = "http://www.google.com/search?q=k&hl=en&lr=&ie=UTF-8&start=0&sa=N";
    const std::vector<RefusalCase> cases = {
        {"noscript refresh", "<noscript><meta content=\"0;url=/httpservice/retry/enablejs?sei=a\">",
         query, text::ServiceRefusal::JavaScriptRequired},
        {"redirect words", "Please click here if you are NOT redirected within a few seconds.",
         query, text::ServiceRefusal::JavaScriptRequired},
        {"trouble element", "<div id=\"yvlrue\">If you're having trouble</div>", query,
         text::ServiceRefusal::JavaScriptRequired},
        {"unusual traffic", "Our systems have detected unusual traffic from your network", query,
         text::ServiceRefusal::Challenge},
        {"captcha form", "<form id=\"captcha-form\" action=\"index\">", query,
         text::ServiceRefusal::Challenge},
        {"recaptcha", "<div class=\"g-recaptcha\" data-sitekey=\"x\">", query,
         text::ServiceRefusal::Challenge},
        {"consent form", "<form action=\"https://consent.google.de/save\" method=\"post\">", query,
         text::ServiceRefusal::Consent},
        {"consent save address", "<form action='//consent.google.com/save?hl=en' method=post>",
         query, text::ServiceRefusal::Consent},
        {"sorry address", "<html>anything</html>",
         "http://www.google.com/sorry/index?continue=http://www.google.com/search",
         text::ServiceRefusal::Challenge},
        {"enablejs address", "", "http://www.google.com/httpservice/retry/enablejs?sei=a",
         text::ServiceRefusal::JavaScriptRequired},
        {"consent address", "", "https://CONSENT.google.de/ml?continue=x",
         text::ServiceRefusal::Consent},
        {"consent address behind a user", "", "https://u@consent.google.de:443/ml",
         text::ServiceRefusal::Consent},
        {"consent address escaped", "", "https://%63onsent.google.de/ml",
         text::ServiceRefusal::Consent},
        {"a country's consent form", "<form method=post action=\"https://consent.google.co.uk/s\">",
         query, text::ServiceRefusal::Consent},
        // Only the service's own consent host asks, and only by a form: a script that holds its
        // address as text (a result page's scripts do) or a lookalike host is no consent page.
        {"consent address in a script",
         "<script>var save = \"https://consent.google.com/save\"; document.write('<form "
         "action=\"https://consent.google.com/save\">');</script>",
         query, text::ServiceRefusal::None},
        {"a form posting to a lookalike", "<form action=\"https://consent.google.evil.com/save\">",
         query, text::ServiceRefusal::None},
        {"a lookalike address", "", "https://consent.google.evil.com/ml",
         text::ServiceRefusal::None},
        {"plain page", "<html><body>Nothing here</body></html>", query, text::ServiceRefusal::None},
        // Only the address's path and host count, not a keyword that names one of them.
        {"keyword names them", "",
         "http://www.google.com/search?q=/sorry/+consent.google.com&start=0",
         text::ServiceRefusal::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::FindServiceRefusal(c.page, c.finalUrl), c.expected) << c.what;
        EXPECT_EQ(RefusedPageKind(c.page, c.finalUrl), c.expected) << c.what;
    }
}

TEST(ServiceRefusal, AResultPageThatQuotesTheWordsIsStillAResultPage) {
    const std::string page =
        "<html><body><p><a href=http://help.example/unusual>Help</a> Why does it say \"Our "
        "systems have detected unusual traffic\"? Fix g-recaptcha and captcha-form errors.</p>"
        "<p><a href=http://blog.example/js>Blog</a> Please click here if you are not redirected "
        "within a few seconds</p></body></html>";
    ASSERT_NE(text::FindServiceRefusal(page, ""), text::ServiceRefusal::None);
    EXPECT_EQ(RefusedPageKind(page, ""), text::ServiceRefusal::None);
    // A redirect to the challenge is a refusal only when the page brought no result either.
    EXPECT_EQ(RefusedPageKind(page, "http://www.google.com/sorry/index"),
              text::ServiceRefusal::None);
}

TEST(Protocol, ASnapshotWithAnyBytesCrossesThePipeWhole) {
    const EngineSnapshot snapshot{"https://www.google.com/search?q=a%25b",
                                  "<!DOCTYPE html><html><body>\t<a href=\"http://t.example/"
                                  "100%25%\">\r\n\xE9t\xE9</a>\n</body></html>",
                                  "unsettled"};
    const Message m = SnapshotMessage(7, snapshot);
    const std::string line = EncodeMessage(m);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(std::size_t(std::count(line.begin(), line.end(), '\t')), m.fields.size());
    const std::string withoutNewline = line.substr(0, line.size() - 1);
    EXPECT_EQ(DecodeMessage(withoutNewline), m);
    EXPECT_EQ(ReadSnapshotMessage(*DecodeMessage(withoutNewline)), snapshot);

    // A failure carries what the page held, where it held anything.
    EXPECT_EQ(FailedSnapshot(FailedMessage(3, "why", snapshot)),
              (EngineSnapshot{snapshot.url, snapshot.html, {}}));
    EXPECT_EQ(FailedMessage(3, "why"), (Message{"failed", {"3", "why"}}));
    EXPECT_EQ(FailedSnapshot(FailedMessage(3, "why")), EngineSnapshot{});
}

TEST(Protocol, BadLinesAndPartialReads) {
    for (const char* bad : {"", "page\t%", "page\t%4", "page\t%zz"})
        EXPECT_FALSE(DecodeMessage(bad)) << bad;
    for (const Message& notAPage :
         {Message{"failed", {"1", "x", "u"}}, Message{"page", {"1"}}, Message{"page", {"1", "u"}},
          Message{"page", {"1", "u", "h", "how", "more"}}})
        EXPECT_FALSE(ReadSnapshotMessage(notAPage)) << notAPage.fields.size();
    EXPECT_EQ(ReadSnapshotMessage(Message{"page", {"3", "u", ""}}), (EngineSnapshot{"u", "", ""}));

    std::string buffer = "ready\nshown\t1\npage\t1\thttps://a.ex";
    EXPECT_EQ(TakeLines(buffer), (std::vector<std::string>{"ready", "shown\t1"}));
    EXPECT_EQ(buffer, "page\t1\thttps://a.ex");
    buffer += "ample/\t<html>\n";
    EXPECT_EQ(TakeLines(buffer), (std::vector<std::string>{"page\t1\thttps://a.example/\t<html>"}));
    EXPECT_EQ(buffer, "");
}

// The helper's output arrives in pieces of any size; a line is whole once its end came, and one
// that outgrows the bound is refused, with the lines before it still taken.
TEST(Protocol, TheHelpersLinesAreTakenWholeAndBounded) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
        bool overlong;
    };
    const std::vector<Case> cases = {
        {"in one piece", {"ready\t1\nshown\t2\n"}, {"ready\t1", "shown\t2"}, false},
        {"a line in three pieces", {"pa", "ge\t1", "\t0\n"}, {"page\t1\t0"}, false},
        {"a piece that ends with its line end", {"a\n", "b\n"}, {"a", "b"}, false},
        {"an empty line", {"\n\nx\n"}, {"", "", "x"}, false},
        {"no line end yet", {"page\t1"}, {}, false},
        {"a line of the bound", {"0123456789\n"}, {"0123456789"}, false},
        {"the bound reached over pieces", {"01234", "56789", "\n"}, {"0123456789"}, false},
        {"a byte beyond the bound", {"a\n0123456789x\n"}, {"a"}, true},
        {"beyond the bound over pieces, no end in sight", {"012345", "67890"}, {}, true},
        {"nothing after a refused line", {"0123456789x", "\nb\n"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PipeLines reader(10);
        std::vector<std::string> lines;
        for (const std::string& piece : c.pieces)
            for (std::string& line : reader.Append(piece)) lines.push_back(std::move(line));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(reader.Overlong(), c.overlong);
        // A new helper starts afresh.
        reader.Clear();
        EXPECT_EQ(reader.Append("x\n"), std::vector<std::string>{"x"});
    }
}

TEST(Protocol, AFetchSaysWhetherToAskAsAPhone) {
    // The tabs in the address and in the keyword must leave as %09, or each would be read as the
    // start of another field.
    const std::string url = "http://www.google.com/search?q=a\tb&hl=de";
    // A desktop's fetch is the line it always was.
    EXPECT_EQ(EncodeMessage(FetchMessage({4, url, "a\tb", Device::Desktop})),
              "fetch\t4\thttp://www.google.com/search?q=a%09b&hl=de\ta%09b\n");
    // The empty keyword still takes its place, seen as two tabs in a row. Without it "mobile"
    // would move up and be read as the keyword.
    EXPECT_EQ(EncodeMessage(FetchMessage({4, url, "", Device::Mobile})),
              "fetch\t4\thttp://www.google.com/search?q=a%09b&hl=de\t\tmobile\n");
    for (Device device : {Device::Desktop, Device::Mobile}) {
        const std::string line = EncodeMessage(FetchMessage({12, url, "k w", device}));
        EXPECT_EQ(ReadFetchMessage(*DecodeMessage(line.substr(0, line.size() - 1))),
                  (FetchRequest{12, url, "k w", device}));
    }
    // Without its keyword, as an older Placewatch sends it.
    EXPECT_EQ(ReadFetchMessage(Message{"fetch", {"3", url}}),
              (FetchRequest{3, url, "", Device::Desktop}));
    // In turn: no address, a number that is none, a number with a letter after it, an unknown
    // device, one field too many, and another verb.
    for (const Message& bad :
         {Message{"fetch", {"1"}}, Message{"fetch", {"x", url}}, Message{"fetch", {"1x", url}},
          Message{"fetch", {"1", url, "k", "tablet"}},
          Message{"fetch", {"1", url, "k", "mobile", "more"}}, Message{"cancel", {"1", url}}})
        EXPECT_FALSE(ReadFetchMessage(bad)) << EncodeMessage(bad);
}

TEST(Protocol, APhonesAgentIsTheSameEngineOnAndroid) {
    EXPECT_EQ(MobileUserAgent("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like "
                              "Gecko) Chrome/108.0.5359.220 Safari/537.36"),
              "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/108.0.0.0 Mobile Safari/537.36");
    // Tokens at the end of the text, and an agent that names no Chrome.
    EXPECT_EQ(MobileUserAgent("Mozilla/5.0 AppleWebKit/605.1 Chrome/99"),
              "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/605.1 (KHTML, like Gecko) "
              "Chrome/99.0.0.0 Mobile Safari/537.36");
    // With neither token to read, the AppleWebKit version falls back to 537.36 and Chrome's to 0,
    // so the result still has its full form.
    EXPECT_EQ(MobileUserAgent("Mozilla/5.0"),
              "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/0.0.0.0 Mobile Safari/537.36");
}

struct HrefCase {
    std::string href;
    text::shape::Target kind;
    std::string link;
};

// What a title's href leads to: the service's redirects followed, its own host a result except on
// the paths that lead to no result.
TEST(TitleAddresses, RedirectsAreFollowedAndOnlyTheServicesOwnPathsLeftOut) {
    using text::shape::Target;
    const std::vector<HrefCase> cases = {
        {"http://a.example/1", Target::Result, "http://a.example/1"},
        {"  https://b.example/\"quoted\" >x y ", Target::Result,
         "https://b.example/\"quoted\" >x y"},
        {"//c.example/p", Target::Result, "https://c.example/p"},
        {"http://www.google.com.evil.example/", Target::Result,
         "http://www.google.com.evil.example/"},
        // The basic page's redirect, relative, and the old one that held the keyword in q.
        {"/url?q=http://d.example/a%3Fb%3D1&sa=U&ved=x", Target::Result, "http://d.example/a?b=1"},
        {"https://www.google.com/url?sa=t&q=seo+tools&url=https%3A%2F%2Fe.example%2F&cd=1",
         Target::Result, "https://e.example/"},
        {"/url?q=/search%3Fq%3Dx", Target::Service, ""},
        {"HTTPS://WWW.GOOGLE.COM:443/url?q=x", Target::Other, ""},
        {"/url?sa=U", Target::Other, ""},
        // The service's home page and Maps are results; its search, ads, images, settings,
        // sign-in and interstitials are not.
        {"https://www.google.com/", Target::Result, "https://www.google.com/"},
        {"http://user@www.google.com/", Target::Result, "http://user@www.google.com/"},
        {"https://www.google.com/maps/place/Zoo", Target::Result,
         "https://www.google.com/maps/place/Zoo"},
        {"/maps?q=zoo", Target::Result, "https://www.google.com/maps?q=zoo"},
        {"https://docs.google.com/document/d/1", Target::Result,
         "https://docs.google.com/document/d/1"},
        {"https://google.com/search?q=a", Target::Service, ""},
        {"/search?q=related", Target::Service, ""},
        {"http://www.google.com/preferences", Target::Service, ""},
        {"/aclk?sa=l&adurl=http://shop.example/", Target::Service, ""},
        {"https://www.googleadservices.com/pagead/aclk?x", Target::Service, ""},
        {"https://ad.doubleclick.net/ddm/clk/1", Target::Service, ""},
        // A host that only ends in an ad host's letters is someone else's.
        {"https://www.mydoubleclick.net/", Target::Result, "https://www.mydoubleclick.net/"},
        {"/imgres?imgurl=http://i.example/a.png", Target::Service, ""},
        {"https://accounts.google.com/ServiceLogin?continue=x", Target::Service, ""},
        {"https://accounts.google.com/v3/signin/identifier?x", Target::Service, ""},
        {"https://www.google.com/accounts/ServiceLogin?service=mail", Target::Service, ""},
        // The service's accounts pages that are no sign-in are results where they stand.
        {"https://accounts.google.com/", Target::Result, "https://accounts.google.com/"},
        {"https://www.google.com/account/about/", Target::Result,
         "https://www.google.com/account/about/"},
        {"https://consent.google.com/ml?continue=x", Target::Service, ""},
        {"/interstitial?url=http://bad.example/", Target::Service, ""},
        // A script, a fragment, a page-relative path: nothing a result can be, not followed.
        {"javascript:window.open('https://f.example/')", Target::Other, ""},
        {"#", Target::Other, ""},
        {"mailto:a@b.example", Target::Other, ""},
        {"ftp://c.example/", Target::Other, ""},
        // An address inside a relative one is no absolute link.
        {"page.html?u=http://a.example/", Target::Other, ""},
        {"/url?q=go%3Fto%3Dhttp://a.example/", Target::Other, ""},
        {"", Target::Other, ""},
    };
    for (const auto& c : cases) {
        const text::shape::TitleTarget t = text::shape::ReadTitleHref(c.href, "www.google.com");
        EXPECT_EQ(t.kind, c.kind) << c.href;
        EXPECT_EQ(t.link, c.link) << c.href;
    }
}

TEST(TitleAddresses, EveryTitleWhereItStandsAndASecondTitleOfATakenBlockIsItsSitelink) {
    const std::vector<text::shape::Title> titles = {
        {"http://a.example/", 0},
        {"http://a.example/about", 0},  // a sitelink of block 0
        {"/search?q=x", 1},
        {"http://b.example/", 1},   // the service's title takes nothing
        {"http://a.example/", -1},  // a link repeated is a result again
        {"javascript:void(0)", 2},
        {"http://c.example/", 2},  // block 2 was taken by the script's title
    };
    const text::shape::TitleReading r = text::shape::ReadTitles(titles, "www.google.com");
    EXPECT_EQ(r.links, (std::vector<std::string>{"http://a.example/", "http://b.example/",
                                                 "http://a.example/"}));
    EXPECT_EQ(r.titles, 4);
}

// Blocks inside blocks: a title inside any block whose title was taken is a sitelink of that
// result; blocks side by side in a block that has no title of its own are results each.
TEST(TitleAddresses, ATitlesResultIsTheOutermostBlockWithATitle) {
    // Block 0 holds 1 (in a table of sitelinks) and 2 (inside 1); block 3 holds 4 and 5.
    const std::vector<int> enclosing = {-1, 0, 1, -1, 3, 3};
    const std::vector<text::shape::Title> titles = {
        {"http://a.example/", 0},      {"http://a.example/one", 1},
        {"http://a.example/two", 2},   {"http://group.example/x", 4},
        {"http://group.example/y", 5}, {"http://group.example/y#more", 5},
    };
    const text::shape::TitleReading r =
        text::shape::ReadTitles(titles, "www.google.com", enclosing);
    EXPECT_EQ(r.links, (std::vector<std::string>{"http://a.example/", "http://group.example/x",
                                                 "http://group.example/y"}));
}

TEST(ResultLinks, UserAgentAndProxy) {
    EXPECT_EQ(WithoutToolkitToken("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, "
                                  "like Gecko) QtWebEngine/6.4.2 Chrome/102.0.5005.177 "
                                  "Safari/537.36"),
              "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/102.0.5005.177 Safari/537.36");
    EXPECT_EQ(WithoutToolkitToken("Mozilla/5.0 Chrome/1 QtWebEngine/6.4.2"),
              "Mozilla/5.0 Chrome/1");
    EXPECT_EQ(WithoutToolkitToken("Mozilla/5.0 Chrome/1"), "Mozilla/5.0 Chrome/1");

    EXPECT_EQ(ProxyFlags("", "localhost"), "");
    EXPECT_EQ(ProxyFlags("http://127.0.0.1:3128", ""),
              "--proxy-server=http://127.0.0.1:3128 --proxy-bypass-list=<-loopback>");
    EXPECT_EQ(ProxyFlags("http://proxy:8080", " intranet.example, .corp ,,"),
              "--proxy-server=http://proxy:8080 "
              "--proxy-bypass-list=<-loopback>;intranet.example;.corp");
}

TEST(Protocol, ArgumentsCarryAnyBytesAsPrintableAscii) {
    // The null byte is appended on its own, since a string built from a plain literal would end at
    // it and lose the "z".
    const std::string bytes = std::string("/tmp/nu\xE9x/a b%\t\x01\x7F\xFF") + '\0' + "z";
    const std::string argument = EscapeArgument(bytes);
    // The range from '!' to '~' leaves out the blank as well, so the escaped argument holds no
    // white space at all.
    for (char c : argument) EXPECT_TRUE(c >= '!' && c <= '~') << int(c);
    // The blank turns into %20, the percent sign into %25 and the null byte into %00, while
    // letters and slashes stay readable.
    EXPECT_EQ(argument, "/tmp/nu%E9x/a%20b%25%09%01%7F%FF%00z");
    EXPECT_EQ(UnescapeArgument(argument), bytes);
    EXPECT_EQ(UnescapeArgument("/plain/path"), "/plain/path");
    // An escape cut short is refused and not passed on as it stands.
    EXPECT_FALSE(UnescapeArgument("/bad%4"));
}

TEST(Protocol, DurationsInWords) {
    const std::vector<std::pair<long long, std::string>> cases = {
        {30000, "30 s"}, {300, "0.3 s"},        {35000, "35 s"},  {0, "0 s"},
        {1249, "1.2 s"}, {90000, "1 min 30 s"}, {120000, "2 min"}};
    for (const auto& [ms, words] : cases) EXPECT_EQ(DurationWords(ms), words) << ms;
}

TEST(ServiceAddress, TheEngineAsksTheServiceOverHttpsWithThePlainRequestsEscapes) {
    const std::string service = "http://www.google.com/search?q=";
    const std::string secure = "https://www.google.com/search?q=";
    struct Case {
        std::string requestLine, engine;
    };
    // In "100%%20c%23&x=%" the first percent sign is followed by "%2", which is no escape, so it
    // becomes %25. The %20 and %23 after it are kept, and the last sign, with nothing behind it,
    // becomes %25 too. This repair applies to other hosts as well, but they keep their http.
    const std::vector<Case> cases = {
        {service + "c%23%20tutorial&start=0", secure + "c%23%20tutorial&start=0"},
        {service + "a+b&c=d&e=\"{|}^`", secure + "a+b&c=d&e=\"{|}^`"},
        {service + "caf%C3%A9", secure + "caf%C3%A9"},
        // A '%' that starts no escape would make the engine's parser escape every other one.
        {service + "100%%20c%23&x=%", secure + "100%25%20c%23&x=%25"},
        {service + "%4", secure + "%254"},
        {"HTTP://WWW.GOOGLE.COM/search?q=k", secure + "k"},
        // Only the service's own address changes its scheme.
        {"http://www.google.com.evil.example/search?q=k",
         "http://www.google.com.evil.example/search?q=k"},
        {"http://elsewhere.example/a%zz", "http://elsewhere.example/a%25zz"},
    };
    for (const Case& c : cases) EXPECT_EQ(EngineAddress(c.requestLine), c.engine) << c.requestLine;
}

TEST(ServiceAddress, TheServicesOwnHostsAndThoseOfItsResults) {
    struct Case {
        std::string host;
        bool own, results;
    };
    const std::vector<Case> cases = {
        {"www.google.com", true, true},
        {"WWW.Google.COM.", true, true},
        {"google.com", true, true},
        {"consent.google.com", true, false},
        {"consent.google.de", true, false},
        {"consent.google.zz", true, false},
        {"consent.google.co.uk", true, false},
        {"consent.google.com.br", true, false},
        {"images.google.com", true, false},
        {"www.google.de", false, false},
        {"www.google.com.evil.example", false, false},
        {"evilgoogle.com", false, false},
        {"google.com.evil", false, false},
        {"consent.google.evil.example", false, false},
        {"consent.google.evil.com", false, false},
        {"consent.google.", false, false},
        {"elsewhere.example", false, false},
        {"www.", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsServiceHost(c.host), c.own) << c.host;
        EXPECT_EQ(IsResultHost(c.host), c.results) << c.host;
    }

    EXPECT_EQ(text::HostOf("https://user@WWW.Google.com:443/search?q=a@b"), "www.google.com");
    EXPECT_EQ(text::HostOf("http://elsewhere.example./x"), "elsewhere.example");
    EXPECT_EQ(text::HostOf("http://[::1]:8080/"), "[::1]");
    EXPECT_EQ(text::HostOf("about:blank"), "");
}

TEST(Pacing, TheSettingsReadAsAUserWritesThem) {
    struct Case {
        const char* min;
        const char* max;
        PauseRange range;
    };
    const std::vector<Case> cases = {
        {"", "", {3, 8}},
        {"2.5", "4", {2.5, 4}},
        {" 0,25 ", "1,5", {0.25, 1.5}},
        {"0", "0", {0, 0}},
        {"9", "4", {4, 4}},  // a min above the max reads as the max
        {"5", "", {5, 8}},
        {"", "2", {2, 2}},
        {"-1", "1e3", {0, 8}},    // below 0 is 0; no exponents
        {"abc", "0x10", {3, 8}},  // no number keeps the default
        {"inf", "nan", {3, 8}},
        {"1.2.3", "+2", {2, 2}},
        {"5000", "99999", {3600, 3600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadPauseRange(c.min, c.max), c.range) << c.min << " / " << c.max;

    for (auto [seconds, text] : std::vector<std::pair<double, std::string>>{
             {3, "3"}, {2.5, "2.5"}, {0.25, "0.25"}, {0, "0"}, {1.0004, "1"}, {3600, "3600"}})
        EXPECT_EQ(PauseText(seconds), text) << seconds;
}

TEST(Pacing, EachRequestWaitsItsDrawnPauseFromTheStartOfTheOneBefore) {
    using namespace std::chrono;
    using Clock = Pacer::Clock;
    const Clock::time_point t0 = Clock::now();
    Pacer pacer({2, 5}, 42);
    // The first request of a run goes at once.
    EXPECT_EQ(pacer.Remaining(t0), Clock::duration::zero());

    std::vector<double> draws;
    Clock::time_point start = t0;
    for (int i = 0; i < 2000; ++i) {
        pacer.Started(start);
        const double pause = duration<double>(pacer.LastPause()).count();
        draws.push_back(pause);
        ASSERT_GE(pause, 2.0);
        ASSERT_LE(pause, 5.0);
        // Measured from the start: a page that took a second leaves the rest of the pause.
        EXPECT_EQ(pacer.Remaining(start + seconds(1)), pacer.LastPause() - seconds(1));
        EXPECT_EQ(pacer.Remaining(start + pacer.LastPause()), Clock::duration::zero());
        start += seconds(10);
    }
    // Drawn over the whole range, not at its ends or its middle only.
    const auto [low, high] = std::minmax_element(draws.begin(), draws.end());
    EXPECT_LT(*low, 2.1);
    EXPECT_GT(*high, 4.9);
    const double mean = std::accumulate(draws.begin(), draws.end(), 0.0) / double(draws.size());
    EXPECT_NEAR(mean, 3.5, 0.1);

    // A request that left only a second after its start (a helper still starting) keeps its
    // whole pause from then; before any request there is nothing to count from.
    Pacer late({2, 5}, 7);
    late.Left(t0);
    EXPECT_EQ(late.Remaining(t0), Clock::duration::zero());
    late.Started(t0);
    late.Left(t0 + seconds(1));
    EXPECT_EQ(late.Remaining(t0 + seconds(1)), late.LastPause());

    Pacer off({0, 0}, 1);
    off.Started(t0);
    EXPECT_EQ(off.Remaining(t0), Clock::duration::zero());
    Pacer fixed({1.5, 1.5}, 1);
    fixed.Started(t0);
    EXPECT_EQ(fixed.Remaining(t0), duration_cast<Clock::duration>(milliseconds(1500)));
}

// The helper beside the program wins (a portable copy, the build); an installed program finds
// its own in its private folder.
TEST(FindHelper, BesideTheProgramFirstThenInItsPrivateFolder) {
    testsupport::ExpectFoundBesideTheProgramFirst("placewatch-browser", FindHelper);
}

// ---- The pages kept for the user ----------------------------------------------------------

TEST(KeptPages, NamedByDateKeywordAndSiteInBytesAFileNameTakes) {
    const std::time_t when = 1767225600;  // 2026-01-01 00:00:00 UTC
    struct Case {
        const char* keyword;
        const char* site;
        const char* name;  // after the date
    };
    const std::vector<Case> cases = {
        {"seo tools", "www.site.example", "_seo_tools_www.site.example.html"},
        {"../../etc/passwd", "a/b\\c", "__._.._etc_passwd_a_b_c.html"},
        {"caf\xE9 <b>\"x\"</b>", "http://s.example/?q=1&r=2",
         "_caf_b_x_b__http_s.example_q_1_r_2.html"},
        {"", "", "____.html"},
        {".hidden", "-x", "__hidden_-x.html"},
    };
    for (const Case& c : cases) {
        const std::string name = KeptPageName(when, c.keyword, c.site);
        EXPECT_EQ(name.substr(19), c.name) << c.keyword;
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
    }
    // The date and time, so names sort as the pages were read.
    EXPECT_LT(KeptPageName(when, "k", "s"), KeptPageName(when + 1, "k", "s"));
    EXPECT_EQ(KeptPageName(when, std::string(500, 'k'), "s").size(), 19u + 1 + 60 + 1 + 1 + 5);
}

TEST(KeptPages, TheNewestFiftyAndAtMostTwentyMebibytesStay) {
    testsupport::ScratchFolder scratch;
    const std::string profile = scratch.Path("Placewatch.web");
    const std::string pages = profile + kKeptPagesFolder;
    auto kept = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(pages))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::time_t first = 1767225600;
    std::vector<std::string> paths;
    for (int i = 0; i < kMostKeptPages + 5; ++i)
        paths.push_back(KeepPage(profile, "<html>" + std::to_string(i), "k", "s", first + i));
    std::vector<std::string> names = kept();
    ASSERT_EQ(names.size(), std::size_t(kMostKeptPages));
    EXPECT_EQ(names.front(), KeptPageName(first + 5, "k", "s"));  // the oldest five went
    EXPECT_EQ(names.back(), KeptPageName(first + kMostKeptPages + 4, "k", "s"));
    EXPECT_EQ(testsupport::ReadBytes(paths.back()), "<html>54");

    // Pages of 7 MiB: only two of them fit into 20 MiB, the newest.
    const std::string big(7u << 20, 'x');
    for (int i = 0; i < 3; ++i) KeepPage(profile, big, "big", "s", first + 100 + i);
    names = kept();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names, (std::vector<std::string>{KeptPageName(first + 101, "big", "s"),
                                               KeptPageName(first + 102, "big", "s")}));
    // One page over the limit is not kept, and the ones there stay.
    EXPECT_EQ(KeepPage(profile, std::string(kMostKeptBytes + 1, 'x'), "huge", "s", first + 200),
              "");
    EXPECT_EQ(kept().size(), 2u);
    // Two pages of one second, keyword and site keep a file each.
    const std::string a = KeepPage(profile, "<a>", "same", "s", first + 300);
    const std::string b = KeepPage(profile, "<b>", "same", "s", first + 300);
    EXPECT_NE(a, b);
    EXPECT_EQ(testsupport::ReadBytes(a), "<a>");
    EXPECT_EQ(testsupport::ReadBytes(b), "<b>");
}

TEST(KeptPages, AFolderThatCannotBeMadeKeepsNothing) {
    testsupport::ScratchFolder scratch;
    // Where the profile folder should be stands a file.
    const std::string profile = scratch.Path("Placewatch.web");
    testsupport::WriteBytes(profile, "a file");
    EXPECT_EQ(KeepPage(profile, "<html>", "k", "s", 1767225600), "");
    EXPECT_EQ(testsupport::ReadBytes(profile), "a file");
}
