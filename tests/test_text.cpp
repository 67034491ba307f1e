#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Classes.h"
#include "base/CodePage.h"
#include "text/GoogleUtils.h"
#include "base/UTF.h"
#include "text/strplus.h"

using namespace std::string_literals;

namespace {

// The case rules come from the active code page; these tests pin it to 1252.
class Text1252 : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::ActiveCodePage();
        platform::SetActiveCodePage(1252);
    }
    void TearDown() override { platform::SetActiveCodePage(saved_); }

private:
    int saved_ = 1252;
};

TEST(WideToUtf8, EncodesEachUnitByItself) {
    struct Case {
        std::u16string wide;
        std::string utf8;
    };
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

    const std::u16string longText(100000, u'\u0416');
    const std::string encoded = WideToUtf8(longText);
    ASSERT_EQ(encoded.size(), 200000u);
    EXPECT_EQ(encoded.substr(199998), "\xD0\x96");
}

TEST(FindTextFrom, FindsTheFirstOccurrenceAtOrAfterStart) {
    struct Case {
        std::string pattern;
        std::string text;
        int start;
        int position;
    };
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
    const std::string text = "x" + std::string(100, 'A') + "b" + std::string(80, 'a') + "by";
    EXPECT_EQ(ReplacePattern(text, longPattern, "#"), "x" + std::string(20, 'A') + "##y");

    std::string page, expected;
    for (int i = 0; i < 100000; ++i) {
        page += i % 2 ? "]</b></font></span><a" : "]</B></FONT></SPAN><A";
        page += "\xC9";
        expected += "<p><a\xC9";
    }
    EXPECT_EQ(ReplacePattern(page, "]</b></font></span><a", "<p><a"), expected);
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
        platform::TStringList links;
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
    platform::TStringList links;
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
            platform::TStringList links;
            EXPECT_EQ(ExtractResultLinks(page, links), 2) << at;
            EXPECT_EQ(links.Lines(), (std::vector<std::string>{"/seam", "/next"})) << at;
        }
    }
    // A link longer than a piece, with the next anchor right behind it.
    const std::string longLink = "/" + std::string(200000, 'L');
    platform::TStringList links;
    EXPECT_EQ(ExtractResultLinks("<p><a href=" + longLink + "><P><A HREF=/b>", links), 2);
    EXPECT_EQ(links.Lines(), (std::vector<std::string>{longLink, "/b"}));
}

}  // namespace
