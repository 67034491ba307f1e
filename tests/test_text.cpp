#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Classes.h"
#include "base/CodePage.h"
#include "base/UTF.h"
#include "text/GoogleUtils.h"
#include "text/Punycode.h"
#include "text/ResultShape.h"
#include "text/ServiceWords.h"
#include "text/UrlHost.h"
#include "text/strplus.h"

using namespace std::string_literals;

namespace {

// The case rules come from the active code page; these tests pin it to 1252.
class Text1252 : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = base::ActiveCodePage();
        base::SetActiveCodePage(1252);
    }
    void TearDown() override { base::SetActiveCodePage(saved_); }

private:
    int saved_ = 1252;
};

TEST(WideToUtf8, EncodesEachUnitByItself) {
    struct Case {
        std::u16string wide;
        std::string utf8;
    };
    // The encoded length grows from one byte to two at 0x80 and to three at 0x800, so both sides
    // of each step are listed. U+20AC splits into the bits 0010, 000010 and 101100, which gives E2
    // 82 AC. The last literal is in two parts because the 'b' would otherwise be read as a further
    // hex digit.
    const std::vector<Case> cases = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\0"s, "\0"s},
        {u"\u007F", "\x7F"},
        {u"\u0080", "\xC2\x80"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        // A surrogate pair is not combined: two three-byte sequences.
        {u"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80"},
        {u"a\u0416b",
         "a\xD0\x96"
         "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(WideToUtf8(c.wide), c.utf8);

    // Each unit takes two bytes, so the result has 200000 and its last character starts at offset
    // 199998.
    const std::u16string longText(100000, u'\u0416');
    const std::string encoded = WideToUtf8(longText);
    ASSERT_EQ(encoded.size(), 200000u);
    EXPECT_EQ(encoded.substr(199998), "\xD0\x96");
}

// A lookalike host is named as it reads and as the address holds it.
TEST(Punycode, HostsAreNamedAsTheyReadBesideTheirPunycode) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Greek omicrons, not the letter o.
        {"www.xn--ggle-0nda.com", "www.g\xCE\xBF\xCE\xBFgle.com (www.xn--ggle-0nda.com)"},
        {"www.xn--ggle-graa.com", "www.g\xC3\xB8\xC3\xB8gle.com (www.xn--ggle-graa.com)"},
        {"xn--mnchen-3ya.de",
         "m\xC3\xBC"
         "nchen.de (xn--mnchen-3ya.de)"},
        {"XN--MNCHEN-3YA.de",
         "m\xC3\xBC"
         "nchen.de (XN--MNCHEN-3YA.de)"},
        {"xn--wgv71a119e.jp", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.jp (xn--wgv71a119e.jp)"},
        {"shop.xn--bcher-kva.example",
         "shop.b\xC3\xBC"
         "cher.example (shop.xn--bcher-kva.example)"},
        // No punycode, or none that decodes: the host as it is.
        {"www.google.com", "www.google.com"},
        {"", ""},
        {"xn--", "xn--"},
        {"xn--ggle-0nd!.com", "xn--ggle-0nd!.com"},
        {"xn--99999999999999.com", "xn--99999999999999.com"},
        {"xn--abc-.com", "xn--abc-.com"},
    };
    for (const auto& [host, words] : cases) EXPECT_EQ(text::HostForReason(host), words) << host;
}

TEST(HostOf, OneRuleForEveryAddress) {
    struct Case {
        const char* url;
        const char* host;
    };
    const std::vector<Case> cases = {
        {"https://www.google.com/search?q=a", "www.google.com"},
        {"https://www.google.com./search?q=a", "www.google.com"},
        {"HTTPS://WWW.Google.COM/x", "www.google.com"},
        {"https://user:pa@ss@www.google.com/x", "www.google.com"},
        {"https://www.google.com:443/search?q=a@b", "www.google.com"},
        {"https://evil.example@www.google.com./x", "www.google.com"},
        {"https://www.google.com.evil.example/x", "www.google.com.evil.example"},
        {"http://www.%67oogle.com/", "www.google.com"},
        {"http://www.google.com%2e/", "www.google.com"},
        {"http://a%zz.example/", "a%zz.example"},
        {"http://a%4/", "a%4"},
        {"http://[::1]:8080/", "[::1]"},
        {"http://[FE80::1]/x", "[fe80::1]"},
        {"http://[::1", "[::1"},
        {"http://host.example?q=1", "host.example"},
        {"http://host.example#top", "host.example"},
        {"http://host.example", "host.example"},
        {"http://elsewhere.example./x", "elsewhere.example"},
        {"http:///x", ""},
        {"http://user@/x", ""},
        {"//consent.google.com/save?hl=en", "consent.google.com"},
        {"/search?q=//x.example", ""},
        {"/url?q=http://x.example/", ""},
        {"//a.example/?u=http://b.example/", "a.example"},
        {"http://a.example/?u=http://b.example/", "a.example"},
        {"about:blank", ""},
        {"www.google.com/search", ""},
        {"page?://b.example", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text::HostOf(c.url), c.host) << c.url;
}

// The address that one place took for a result and another for the service's own page.
TEST(HostOf, TheReaderTakesTheServicesHostWithATrailingDotForTheService) {
    for (const char* href :
         {"https://www.google.com./search?q=a", "https://WWW.GOOGLE.COM/search?q=a"})
        EXPECT_EQ(text::shape::ReadTitleHref(href, "www.google.com").kind,
                  text::shape::Target::Service)
            << href;
    EXPECT_EQ(
        text::shape::ReadTitleHref("https://www.google.com.evil.example/", "www.google.com").kind,
        text::shape::Target::Result);
}

TEST(FindTextFrom, FindsTheFirstOccurrenceAtOrAfterStart) {
    struct Case {
        std::string pattern;
        std::string text;
        int start;
        int position;
    };
    // Positions count from 1, and 0 means not found. A start below 1 searches from the beginning,
    // one past the end finds nothing, and an empty pattern is never found. In "abcabc" the second
    // "bc" is at 5, so a start of 5 still finds it and 6 does not.
    const std::vector<Case> cases = {
        {"b", "abcabc", 1, 2},
        {"b", "abcabc", 2, 2},
        {"b", "abcabc", 3, 5},
        {"bc", "abcabc", 5, 5},
        {"bc", "abcabc", 6, 0},  // beyond the last position a match could
                                 // start
        {"abc", "abcabc", 4, 4},
        {"abc", "abcabc", 5, 0},
        {"b", "abcabc", 100, 0},
        {"b", "", 1, 0},
        {"x", "abc", 1, 0},
        {"abcd", "abc", 1, 0},
        {"B", "abc", 1, 0},  // byte-exact
        {"a", "abc", 0, 1},
        {"a", "abc", -5, 1},
        {"", "abc", 1, 0},
        {"\0b"s, "a\0b"s, 1, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindTextFrom(c.pattern, c.text, c.start), c.position)
            << "'" << c.pattern << "' in '" << c.text << "' from " << c.start;
}

TEST_F(Text1252, ReplacePatternIgnoresCaseButKeepsTheRest) {
    struct Case {
        std::string text;
        std::string oldPattern;
        std::string newPattern;
        std::string result;
    };
    // Matches are taken from left to right without overlap, and inserted text is not searched
    // again: "aaa" with "aa" to "b" gives "ba", and "a" to "aa" ends after three replacements.
    // \xC9 and \xE9 are one letter in two cases in 1252, while \xDF does not match "SS". In the
    // case starting with "]]" the first bracket fails at its second character, and the match has
    // to be found from the next one.
    const std::vector<Case> cases = {
        {"", "a", "b", ""},
        {"abc", "", "x", "abc"},
        {"abc", "abcd", "x", "abc"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"aaaa", "aa", "a", "aa"},
        {"aaa", "aa", "b", "ba"},
        {"xAbCx", "abc", "-", "x-x"},
        {"Hello World", "o", "0", "Hell0 W0rld"},
        {"Hello World", "WORLD", "", "Hello "},
        {"caf\xC9 caf\xE9", "\xE9", "e", "cafe cafe"},
        {"\xC0 Stra\xDF"
         "e",
         "STRASSE", "x",
         "\xC0 Stra\xDF"
         "e"},
        {"x]</B></FONT></SPAN><A HREF=y", "]</b></font></span><a", "<p><a", "x<p><a HREF=y"},
        {"]]</b></font></span><a", "]</b></font></span><a", "<p><a", "]<p><a"},
        {"abc", "abc", "ABC", "ABC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplacePattern(c.text, c.oldPattern, c.newPattern), c.result)
            << "'" << c.oldPattern << "' in '" << c.text << "'";
}

TEST_F(Text1252, ReplacePatternHandlesLongPatternsAndManyOccurrences) {
    // Past the in-place length the search goes through an upper-cased copy instead.
    const std::string longPattern = std::string(80, 'a') + "B";
    // The pattern is 80 letters and a "b". Of the 100 capitals the first match takes the last 80
    // with the "b" behind them, leaving 20; the second match follows directly, and only "y"
    // remains.
    const std::string text = "x" + std::string(100, 'A') + "b" + std::string(80, 'a') + "by";
    EXPECT_EQ(ReplacePattern(text, longPattern, "#"), "x" + std::string(20, 'A') + "##y");

    std::string page, expected;
    for (int i = 0; i < 100000; ++i) {
        page += i % 2 ? "]</b></font></span><a" : "]</B></FONT></SPAN><A";
        // This letter stands between the matches and has to come out as written, which would fail
        // if text from an upper-cased copy got into the result.
        page += "\xC9";
        expected += "<p><a\xC9";
    }
    EXPECT_EQ(ReplacePattern(page, "]</b></font></span><a", "<p><a"), expected);
}

// Under UTF-8 the byte tables hold the ASCII letters alone; a short pattern, matched in place, and
// a long one, through an upper-cased copy, agree on that.
TEST(ReplacePatternUnderUtf8, BothWaysOfFindingIgnoreTheCaseOfAsciiLettersOnly) {
    base::SetActiveCodePage(base::kUtf8CodePage);
    const std::string lower = "\xD0\xBA\xD0\xBE\xD1\x84\xD0\xB5",
                      upper = "\xD0\x9A\xD0\x9E\xD0\xA4\xD0\x95";
    for (const std::string& fill : {std::string(), std::string(70, 'x')}) {
        SCOPED_TRACE(fill.size());
        EXPECT_EQ(ReplacePattern("<" + upper + fill + ">", "<" + upper + fill + ">", "#"), "#");
        EXPECT_EQ(ReplacePattern("<" + upper + fill + ">", "<" + lower + fill + ">", "#"),
                  "<" + upper + fill + ">");
        EXPECT_EQ(ReplacePattern("<A" + fill + ">", "<a" + fill + ">", "#"), "#");
    }
    base::SetActiveCodePage(1252);
}

TEST_F(Text1252, ExtractResultLinksCutsTheHrefs) {
    struct Case {
        const char* name;
        std::string page;
        std::vector<std::string> links;
    };
    const std::string anchor = "<p><a href=/a.html>A</a>";
    const std::vector<Case> cases = {
        {"no anchors", "<html><P>text <a href=/x>x</a></html>", {}},
        {"empty page", "", {}},
        {"plain", anchor, {"/a.html"}},
        {"upper case tags keep the link's case", "<P><A HREF=/Docs/A.html>D</A>", {"/Docs/A.html"}},
        {"blank ends the link", "<p><a href=/a.html class=x>A</a>", {"/a.html"}},
        {"quotes removed", "<p><a href=\"/a.html\">A</a>", {"/a.html"}},
        {"blank inside quotes", "<p><a href=\"/a b.html\">A</a>", {"/"}},
        {"two quotes only", "<p><a href=\"\">A</a>", {"\"\""}},
        {"single quotes stay", "<p><a href='/a.html'>A</a>", {"'/a.html'"}},
        {"empty href counts", "<p><a href=>A</a>", {""}},
        {"label close", "]</B></FONT></SPAN><A HREF=/b.pdf>B</A>", {"/b.pdf"}},
        {"label close after text", "x]</b></font></span><a href=/c.html>", {"/c.html"}},
        {"twice", anchor + anchor, {"/a.html", "/a.html"}},
        {"unfinished last anchor", anchor + "<p><a href=/end", {"/a.html"}},
        {"blank but no '>'", "<p><a href=/a.html x", {}},
        {"nested anchor", "<p><a href=x<p><a href=y>", {"x<p"}},
        {"1252 letters", "<P><A HREF=/caf\xC9.html>x</A>", {"/caf\xC9.html"}},
        {"mixed case anchor", "<p><A hReF=/m>", {"/m"}},
    };
    for (const auto& c : cases) {
        base::TStringList links;
        links.Add("left over");
        const int count = ExtractResultLinks(c.page, links);
        EXPECT_EQ(links.Lines(), c.links) << c.name;
        EXPECT_EQ(count, static_cast<int>(c.links.size())) << c.name;
    }
}

TEST_F(Text1252, ExtractResultLinksKeepsOrderOverManyAnchors) {
    // Anchors ending at a blank with one '>' far below: each must still end at its own blank.
    std::string page;
    std::vector<std::string> expected;
    for (int i = 0; i < 2000; ++i) {
        page += "<p><a href=/r" + std::to_string(i) + " ";
        expected.push_back("/r" + std::to_string(i));
    }
    page += ">";
    base::TStringList links;
    EXPECT_EQ(ExtractResultLinks(page, links), 2000);
    EXPECT_EQ(links.Lines(), expected);

    // Without that '>' the last anchor is unfinished; the ones before end at the next "<p>".
    page.pop_back();
    expected.pop_back();
    EXPECT_EQ(ExtractResultLinks(page, links), 1999);
    EXPECT_EQ(links.Lines(), expected);
}

TEST_F(Text1252, ExtractResultLinksFindsAnchorsWhereverTheyFallInALongPage) {
    // The page is searched in pieces; an anchor must be found across any seam between them.
    for (const std::size_t seam : {std::size_t(1) << 16, std::size_t(1) << 17}) {
        for (std::size_t at = seam - 12; at <= seam + 1; ++at) {
            const std::string page = std::string(at, 'x') + "<P><a HREF=/seam>" +
                                     std::string(200, 'y') + "<p><a href=/next>";
            base::TStringList links;
            EXPECT_EQ(ExtractResultLinks(page, links), 2) << at;
            EXPECT_EQ(links.Lines(), (std::vector<std::string>{"/seam", "/next"})) << at;
        }
    }
    // A link longer than a piece, with the next anchor right behind it.
    const std::string longLink = "/" + std::string(200000, 'L');
    base::TStringList links;
    EXPECT_EQ(ExtractResultLinks("<p><a href=" + longLink + "><P><A HREF=/b>", links), 2);
    EXPECT_EQ(links.Lines(), (std::vector<std::string>{longLink, "/b"}));
}

// The markup the reading by titles must see past as a browser does: what is no markup, the
// implied ends, character references, and pages cut off or nested without end.
TEST(ReadTitledResults, SeesThePageAsABrowserBuildsIt) {
    struct Case {
        const char* name;
        std::string page;
        std::vector<std::string> links;
        int titles;
    };
    const std::string g = "<a href=\"http://g.example/\"><h3>G</h3></a>";
    const std::vector<Case> cases = {
        {"script, style, comment, template and title hold no markup",
         "<script>var s='<a href=\"http://s.example/\"><h3>x</h3></a>';</script>"
         "<style>h3{}/*<a href=\"http://c.example/\"><h3>*/</style><!-- " +
             g +
             " -->"
             "<template>" +
             g +
             "</template><title><a href=x><h3>t</h3></a></title>"
             "<SCRIPT type=x>" +
             g + "</SCRIPT >" + g,
         {"http://g.example/"},
         1},
        {"character references in the href and a relative redirect",
         "<a href=\"/url?q=http://r.example/%3Fa%3D1%26b%3D2&amp;sa=U\"><h3>R</h3></a>"
         "<a href='http://e.example/?x=1&amp;y=&#50;&#x33;'><h3>E</h3></a>",
         {"http://r.example/?a=1&b=2", "http://e.example/?x=1&y=23"},
         2},
        {"an anchor ends the open one",
         "<a href=http://x.example/>X<a href=http://y.example/>Y"
         "</a><h3>T</h3>",
         {},
         0},
        {"a heading around the anchor takes its first anchor only",
         "<h3 class=r><a href=http://one.example/>1</a> <a href=http://two.example/>2</a></h3>",
         {"http://one.example/"},
         1},
        {"an anchor without an href takes no title", "<a name=x><h3>X</h3></a>", {}, 0},
        {"an href without a value leads nowhere",
         "<a href><h3>E</h3></a>" + g,
         {"http://g.example/"},
         2},
        {"an anchor that is a heading by its role is its own title",
         "<a role=heading href=http://self.example/>S</a>",
         {"http://self.example/"},
         1},
        {"ends that close nothing are dropped",
         "</div></a></h3>" + g + "</td></li>",
         {"http://g.example/"},
         1},
        {"a page cut off inside a tag",
         g + "<a href=\"http://cut.example/",
         {"http://g.example/"},
         1},
        {"stray brackets", std::string(20000, '<') + g, {"http://g.example/"}, 1},
    };
    for (const auto& c : cases) {
        const text::TitledPage page = text::ReadTitledResults(c.page, "www.google.com");
        EXPECT_EQ(page.links, c.links) << c.name;
        EXPECT_EQ(page.titles, c.titles) << c.name;
    }
    // Nested deeper than any result page, the rest is not kept open (and takes no time).
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<div>";
    EXPECT_EQ(text::ReadTitledResults(deep + g, "www.google.com").titles, 0);
    EXPECT_EQ(text::ReadTitledResults(g + deep, "www.google.com").links,
              std::vector<std::string>{"http://g.example/"});
}

TEST(ServiceWords, SignsAreComparedAsTheirTextShowsThem) {
    EXPECT_EQ(text::SignText(" \xC2\xA0Next\xC2\xA0> "), "next");
    EXPECT_EQ(text::SignText("\tNEXT \xE2\x80\xBA"), "next");
    EXPECT_EQ(text::SignText("\xC2\xAB Next \xC2\xA0 page \xC2\xBB"), "next page");
    EXPECT_TRUE(text::IsSignText(text::PageSign::NextText, text::SignText("Weiter >")));
    EXPECT_TRUE(text::IsSignText(text::PageSign::NextLabel, text::SignText("Nächste Seite")));
    EXPECT_TRUE(text::IsSignText(text::PageSign::NextText, text::SignText("Следующая")));
    EXPECT_FALSE(text::IsSignText(text::PageSign::NextText, text::SignText("Next steps")));
    // ASCII letters in any case; the others as the service writes them.
    EXPECT_TRUE(text::ContainsSignWords(text::PageSign::NoResults,
                                        "- k - übereinstimmenden DOKUMENTE gefunden."));
    // Every language offered has its words for "Next", its label and the page without results.
    for (const char* language : {"en", "de", "fr", "es", "it", "pt", "nl", "pl", "ru", "ja"})
        for (text::PageSign sign :
             {text::PageSign::NextText, text::PageSign::NextLabel, text::PageSign::MoreResults,
              text::PageSign::NoResults, text::PageSign::Challenge})
            EXPECT_FALSE(text::SignWords(sign, language).empty()) << language << int(sign);
}

}  // namespace
