// The browser engine's Qt-free rules: the service's refusal pages, the pipe between the program
// and its helper, which anchors are results, the engine's user agent and its proxy, and where the
// program finds its helper.
#include <gtest/gtest.h>

#include <filesystem>

#include "browser/Engine.h"
#include "browser/Protocol.h"
#include "browser/ResultLinks.h"
#include "support/ScratchFolder.h"
#include "text/ServiceRefusal.h"

using namespace browser;

struct RefusalCase {
    const char* what;
    std::string page;
    std::string finalUrl;
    ServiceRefusal expected;
};

TEST(ServiceRefusal, EachMarkerAndEachAddressIsARefusal) {
    const std::string query = "http://www.google.com/search?q=k&hl=en&lr=&ie=UTF-8&start=0&sa=N";
    const std::vector<RefusalCase> cases = {
        {"noscript refresh", "<noscript><meta content=\"0;url=/httpservice/retry/enablejs?sei=a\">",
         query, ServiceRefusal::JavaScriptRequired},
        {"redirect words", "Please click here if you are NOT redirected within a few seconds.",
         query, ServiceRefusal::JavaScriptRequired},
        {"trouble element", "<div id=\"yvlrue\">If you're having trouble</div>", query,
         ServiceRefusal::JavaScriptRequired},
        {"unusual traffic", "Our systems have detected unusual traffic from your network", query,
         ServiceRefusal::Challenge},
        {"captcha form", "<form id=\"captcha-form\" action=\"index\">", query,
         ServiceRefusal::Challenge},
        {"recaptcha", "<div class=\"g-recaptcha\" data-sitekey=\"x\">", query,
         ServiceRefusal::Challenge},
        {"consent form", "<form action=\"https://consent.google.de/save\" method=\"post\">", query,
         ServiceRefusal::Consent},
        {"consent save address", "<form action='//consent.google.com/save?hl=en' method=post>",
         query, ServiceRefusal::Consent},
        {"sorry address", "<html>anything</html>",
         "http://www.google.com/sorry/index?continue=http://www.google.com/search",
         ServiceRefusal::Challenge},
        {"enablejs address", "", "http://www.google.com/httpservice/retry/enablejs?sei=a",
         ServiceRefusal::JavaScriptRequired},
        {"consent address", "", "https://CONSENT.google.de/ml?continue=x", ServiceRefusal::Consent},
        {"plain page", "<html><body>Nothing here</body></html>", query, ServiceRefusal::None},
        // Only the address's path and host count, not a keyword that names one of them.
        {"keyword names them", "",
         "http://www.google.com/search?q=/sorry/+consent.google.com&start=0", ServiceRefusal::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindServiceRefusal(c.page, c.finalUrl), c.expected) << c.what;
        EXPECT_EQ(RefusedPageKind(c.page, c.finalUrl), c.expected) << c.what;
    }
}

TEST(ServiceRefusal, AResultPageThatQuotesTheWordsIsStillAResultPage) {
    const std::string page =
        "<html><body><p><a href=http://help.example/unusual>Help</a> Why does it say \"Our "
        "systems have detected unusual traffic\"? Fix g-recaptcha and captcha-form errors.</p>"
        "<p><a href=http://blog.example/js>Blog</a> Please click here if you are not redirected "
        "within a few seconds</p></body></html>";
    ASSERT_NE(FindServiceRefusal(page, ""), ServiceRefusal::None);
    EXPECT_EQ(RefusedPageKind(page, ""), ServiceRefusal::None);
    // A redirect to the challenge is a refusal only when the page brought no result either.
    EXPECT_EQ(RefusedPageKind(page, "http://www.google.com/sorry/index"), ServiceRefusal::None);
}

TEST(Protocol, LinksWithAnyBytesCrossThePipeWhole) {
    const Message m{"page",
                    {"7", "1", "http://q.example/a\"b>c d", "http://t.example/\ttab\r\nline",
                     "http://p.example/100%25%", "", "\xE9t\xE9"}};
    const std::string line = EncodeMessage(m);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(std::size_t(std::count(line.begin(), line.end(), '\t')), m.fields.size());
    std::string withoutNewline = line.substr(0, line.size() - 1);
    EXPECT_EQ(DecodeMessage(withoutNewline), m);

    auto page = ReadPageMessage(*DecodeMessage(withoutNewline));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->hasNext);
    EXPECT_EQ(page->links, std::vector<std::string>(m.fields.begin() + 2, m.fields.end()));
    EXPECT_EQ(PageMessage(7, *page), m);
}

TEST(Protocol, BadLinesAndPartialReads) {
    for (const char* bad : {"", "page\t%", "page\t%4", "page\t%zz"})
        EXPECT_FALSE(DecodeMessage(bad)) << bad;
    for (const Message& notAPage :
         {Message{"failed", {"1", "x"}}, Message{"page", {"1"}}, Message{"page", {"1", "yes"}}})
        EXPECT_FALSE(ReadPageMessage(notAPage)) << notAPage.verb;
    EXPECT_EQ(ReadPageMessage(Message{"page", {"3", "0"}}), (EnginePage{{}, false}));

    std::string buffer = "ready\nshown\t1\npage\t1\t0\thttp://a.ex";
    EXPECT_EQ(TakeLines(buffer), (std::vector<std::string>{"ready", "shown\t1"}));
    EXPECT_EQ(buffer, "page\t1\t0\thttp://a.ex");
    buffer += "ample/\n";
    EXPECT_EQ(TakeLines(buffer), (std::vector<std::string>{"page\t1\t0\thttp://a.example/"}));
    EXPECT_EQ(buffer, "");
}

TEST(Protocol, AFetchSaysWhetherToAskAsAPhone) {
    const std::string url = "http://www.google.com/search?q=a\tb&hl=de";
    // A desktop's fetch is the line it always was.
    EXPECT_EQ(EncodeMessage(FetchMessage({4, url, "a\tb", Device::Desktop})),
              "fetch\t4\thttp://www.google.com/search?q=a%09b&hl=de\ta%09b\n");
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
    EXPECT_EQ(MobileUserAgent("Mozilla/5.0"),
              "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/0.0.0.0 Mobile Safari/537.36");
}

TEST(ResultLinks, OnlyAbsoluteWebAddressesOffTheServiceEachOnce) {
    const std::vector<std::string> hrefs = {
        "http://a.example/1",
        "/search?q=related",
        "https://b.example/\"quoted\" >x y",
        "http://www.google.com/preferences",
        "HTTPS://WWW.GOOGLE.COM:443/url?q=x",
        "http://user@www.google.com/",
        "http://a.example/1",
        "javascript:void(0)",
        "ftp://c.example/",
        "http://www.google.com.evil.example/",
        "",
    };
    EXPECT_EQ(KeepResultLinks(hrefs, "www.google.com"),
              (std::vector<std::string>{"http://a.example/1", "https://b.example/\"quoted\" >x y",
                                        "http://www.google.com.evil.example/"}));
}

TEST(ResultLinks, NoResultsUserAgentAndProxy) {
    EXPECT_TRUE(IsNoResultsPage("Your search - <em>zz</em> - did not match any documents."));
    EXPECT_FALSE(IsNoResultsPage("<div id=\"search\"></div>"));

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

// The helper beside the program wins (a portable copy, the build); an installed program finds
// its own in its private folder.
TEST(FindHelper, BesideTheProgramFirstThenInItsPrivateFolder) {
    namespace fs = std::filesystem;
    testsupport::ScratchFolder scratch;
    struct Case {
        const char* what;
        bool beside, installed;
        const char* expected;
    };
    const Case cases[] = {
        {"beside only", true, false, "bin/placewatch-browser"},
        {"installed only", false, true, "bin/../libexec/placewatch/placewatch-browser"},
        {"both", true, true, "bin/placewatch-browser"},
        {"neither: the one beside, which then fails to start", false, false,
         "bin/placewatch-browser"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string root = scratch.Path("case" + std::to_string(n++)) + "/";
        fs::create_directories(root + "bin");
        fs::create_directories(root + "libexec/placewatch");
        if (c.beside) testsupport::WriteBytes(root + "bin/placewatch-browser", "");
        if (c.installed)
            testsupport::WriteBytes(root + "libexec/placewatch/placewatch-browser", "");
        EXPECT_EQ(FindHelper(root + "bin/"), root + c.expected) << c.what;
    }
}
