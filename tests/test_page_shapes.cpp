// The reading of result pages by their titles, one small page of our own per shape the service
// writes: what is a result, where it stands, and which blocks hold none. The reading is a pure
// function of the bytes, so every rule is tested here without a window or an engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Classes.h"
#include "text/GoogleUtils.h"

namespace {

struct ShapeCase {
    const char* what;
    std::string page;
    std::vector<std::string> links;
};

// A desktop page of today: the results column around body.
std::string Column(const std::string& body) {
    return "<!doctype html><html><head><title>k</title></head><body><div id=\"rcnt\">"
           "<div id=\"center_col\"><div id=\"res\"><div id=\"search\"><div id=\"rso\">" +
           body + "</div></div></div></div></div></body></html>";
}

// One organic result as today's pages write it.
std::string Result(const std::string& link, const std::string& inside = "") {
    return "<div class=\"MjjYud\"><div class=\"g\"><div><a href=\"" + link +
           "\"><h3>Title</h3><cite>site</cite></a></div><div>A snippet.</div>" + inside +
           "</div></div>";
}

// A card as carousels, video blocks and panels hold them: a link titled by a heading role.
std::string Card(const std::string& link) {
    return "<div><a href=\"" + link +
           "\"><div role=\"heading\" aria-level=\"3\">Card</div></a></div>";
}

void ExpectLinks(const std::vector<ShapeCase>& cases) {
    for (const ShapeCase& c : cases) {
        const text::TitledPage page = text::ReadTitledResults(c.page, "www.google.com");
        EXPECT_EQ(page.links, c.links) << c.what;
        // The same bytes read the same way, whatever was read before.
        EXPECT_EQ(text::ReadTitledResults(c.page, "www.google.com").links, page.links) << c.what;
    }
}

}  // namespace

// A block is left out for what it is, never for what it encloses: a panel about the subject
// that wraps the column keeps the results in it, and only the titles in its result blocks count.
TEST(PageShapes, APanelAroundTheColumnKeepsItsResults) {
    // A video card and a side fact stand in the panel before any heading of its own.
    const std::string panel =
        "<div class=\"kp-wholepage kp-wholepage-osrp\"><div id=\"kp-wp-tab-cont-overview\" "
        "role=\"tabpanel\"><div id=\"kp-wp-tab-overview\">" +
        Result("http://one.example/") + Card("https://www.youtube.com/watch?v=1") +
        "<div><a href=\"http://fact.example/\"><h3>Released 1999</h3></a></div>"
        "<div><div role=\"heading\">Cast</div><a href=\"/search?q=actor\"><div "
        "role=\"heading\">An actor</div></a></div>" +
        Result("http://two.example/") +
        "<g-section-with-header><div role=\"heading\">Top "
        "stories</div>" +
        Card("http://news.example/") + "</g-section-with-header>" +
        Result("http://three.example/") + "</div></div></div>";
    ExpectLinks({
        {"an entity panel around the results",
         Column(panel),
         {"http://one.example/", "http://two.example/", "http://three.example/"}},
        {"a knowledge panel beside the column is still left out",
         Column(Result("http://one.example/")) +
             "<div id=\"rhs\" role=\"complementary\"><div class=\"kp-wholepage\">" +
             Result("http://panel.example/") + "</div></div>",
         {"http://one.example/"}},
        {"a phone's panel, whose results stand in no result block",
         "<html><body><div id=\"main\"><div id=\"rso\"><div class=\"kp-wholepage\"><div "
         "role=\"heading\">The Park</div><div id=\"kp-wp-tab-overview\"><div><div "
         "role=\"heading\" aria-level=\"2\">Videos</div>" +
             Card("https://www.youtube.com/watch?v=3") + Card("http://video.example/") + "</div>" +
             Card("http://one.example/") +
             "<div><div role=\"heading\">Opening hours</div><span>9 to 5</span></div>" +
             Card("http://two.example/") + "</div></div></div></div></body></html>",
         {"http://one.example/", "http://two.example/"}},
        {"a left-out block inside the panel stays out",
         Column("<div class=\"kp-wholepage\"><div id=\"kp-wp-tab-overview\">"
                "<div data-initq=\"k\">" +
                Result("http://paa.example/") + "</div>" + Result("http://one.example/") +
                "</div></div>"),
         {"http://one.example/"}},
    });
}

// A title's result is the outermost result block with a title: sitelinks in a table, inner
// blocks and thumbnails belong to it, while one site's results grouped in a block without a title
// of its own are results each.
TEST(PageShapes, SitelinksBelongToTheResultTheyStandIn) {
    const std::string tableOfSitelinks =
        "<table><tr><td><div class=\"g\"><h3><a href=\"http://a.example/one\">One</a></h3>"
        "</div></td><td><div class=\"g\"><a href=\"http://a.example/two\"><h3>Two</h3></a>"
        "</div></td></tr></table>";
    const std::string grouped =
        "<div class=\"g\"><div class=\"g\"><a href=\"http://p.example/1\"><h3>1</h3></a></div>"
        "<ul><li><div class=\"g\"><a href=\"http://p.example/2\"><h3>2</h3></a></div></li></ul>"
        "</div>";
    ExpectLinks({
        {"sitelinks in a table in the outer block",
         Column(Result("http://a.example/", tableOfSitelinks) + Result("http://b.example/")),
         {"http://a.example/", "http://b.example/"}},
        {"a thumbnail and an inner link of the result",
         Column(Result("http://a.example/",
                       "<a href=\"http://a.example/img\"><h3>Image</h3></a><div class=\"g\"><a "
                       "href=\"http://a.example/more\"><h3>More</h3></a></div>") +
                Result("http://b.example/")),
         {"http://a.example/", "http://b.example/"}},
        {"one site's results grouped in a block",
         Column(grouped + Result("http://c.example/")),
         {"http://p.example/1", "http://p.example/2", "http://c.example/"}},
    });
}

// Every result where it stands: a link the page shows twice is two results.
TEST(PageShapes, ARepeatedLinkIsAResultAgain) {
    const std::string featured =
        "<div class=\"ULSxyf\"><div class=\"MjjYud\"><block-component><div class=\"g\">"
        "<div role=\"heading\">The answer is this.</div><div class=\"g\"><a "
        "href=\"http://f.example/\"><h3>Featured</h3></a></div></div></block-component></div>"
        "</div>";
    ExpectLinks({
        {"a featured result and its repeat below",
         Column(featured + Result("http://a.example/") + Result("http://f.example/")),
         {"http://f.example/", "http://a.example/", "http://f.example/"}},
        {"the same link in two results",
         Column(Result("http://a.example/") + Result("http://a.example/")),
         {"http://a.example/", "http://a.example/"}},
    });
}

// The service's own pages are results where they stand; only its addresses that lead to no
// result are left out.
TEST(PageShapes, TheServicesOwnPagesAreResultsWhereTheyStand) {
    const std::vector<std::string> own = {"https://www.google.com/imghp?hl=EN",
                                          "https://www.google.com/advanced_search",
                                          "https://www.google.com/webhp",
                                          "https://www.google.de/",
                                          "https://www.google.com/account/about/",
                                          "https://www.google.com/maps",
                                          "https://maps.google.com/",
                                          "https://www.youtube.com/",
                                          "https://play.google.com/store/apps/details?id=x"};
    const std::vector<std::string> none = {"/search?q=k&amp;tbm=isch",
                                           "/url?q=/search%3Fq%3Dk",
                                           "/aclk?sa=l&amp;adurl=http://s.example/",
                                           "/preferences?hl=en",
                                           "https://accounts.google.com/ServiceLogin?continue=x",
                                           "/interstitial?url=http://bad.example/",
                                           "/localservices/prolist?q=k"};
    std::string body;
    for (std::size_t i = 0; i < own.size(); ++i) {
        body += Result(own[i]);
        if (i < none.size()) body += Result(none[i]);
    }
    ExpectLinks({{"the service's pages between its non-result addresses", Column(body), own}});
}

// A heading inside a control is its label, and the cards of a section that a heading of its own
// labels (videos, stories) are not results; the local pack and its "more businesses" link hold
// none either.
TEST(PageShapes, ControlsSectionsAndTheLocalPackHoldNoResult) {
    const std::string appCard =
        "<div class=\"MjjYud\"><div role=\"button\" tabindex=\"0\"><a "
        "href=\"https://play.google.com/store/apps/details?id=app\"><div role=\"heading\">An app"
        "</div></a></div></div><div class=\"MjjYud\"><button><h3>Open</h3></button></div>";
    const std::string videos =
        "<div class=\"ULSxyf\"><div class=\"MjjYud\"><div><div><div role=\"heading\" "
        "aria-level=\"2\">Videos</div></div><div>" +
        Card("https://www.youtube.com/watch?v=2") + Card("http://video.example/") +
        "</div></div></div></div>";
    const std::string localPack =
        "<div class=\"MjjYud\"><div data-local-attribute=\"d3bn\">" +
        Card("http://place.example/") +
        "</div><div><a href=\"/search?q=k&amp;tbm=lcl&amp;rflfq=1\"><div role=\"heading\">More "
        "businesses</div></a><a href=\"/localservices/prolist?q=k\"><h3>More "
        "businesses</h3></a></div></div>";
    ExpectLinks({
        {"an app card's heading inside a button",
         Column(appCard + Result("http://one.example/")),
         {"http://one.example/"}},
        {"a video section with its own heading",
         Column(Result("http://one.example/") + videos + Result("http://two.example/")),
         {"http://one.example/", "http://two.example/"}},
        {"the local pack and its more-businesses link",
         Column(localPack + Result("http://one.example/")),
         {"http://one.example/"}},
    });
}

// A phone's basic page has neither an h3 nor a heading role: its titles are the first block of
// text of each anchor to the service's redirect in the results column.
TEST(PageShapes, TheBasicPhonePageIsReadByItsAnchorsFirstBlocks) {
    auto basicResult = [](const std::string& link, const std::string& extra = "") {
        return "<div class=\"xpd\"><div><a href=\"/url?q=" + link +
               "&amp;sa=U\"><div><div>A title</div><div>" + link +
               "</div></div></a></div><div><div>A snippet" + extra + ".</div></div></div>";
    };
    const std::string thumbnail =
        "<div><a href=\"/url?q=http://thumb.example/&amp;sa=U\"><img src=x></a></div>";
    const std::string inline_ =
        " by <span><a href=\"/url?q=http://inline.example/&amp;sa=U\"><span>someone</span></a>"
        "</span>";
    const std::string outside =
        "<div id=\"header\"><a href=\"/url?q=http://outside.example/&amp;sa=U\"><div>Out</div></a>"
        "</div>";
    auto basicPage = [&](const std::string& body) {
        return "<html><body>" + outside + "<div id=\"main\">" + body + "</div></body></html>";
    };
    const std::string body = thumbnail + basicResult("http://one.example/") +
                             basicResult("http://two.example/", inline_) +
                             "<div><a href=\"/search?q=k+more\"><div>Related</div></a></div>";
    ExpectLinks({
        {"the basic phone page", basicPage(body), {"http://one.example/", "http://two.example/"}},
        {"a page with a title element reads only those",
         basicPage(body + "<div class=\"g\"><a href=\"http://h.example/\"><h3>H</h3></a></div>"),
         {"http://h.example/"}},
    });
}

// A page is judged a refusal only when it shows no result, and then by its address or a form
// that posts to the service's consent host: a result page whose script holds that address (an
// entity panel's page, whose results the panel wraps) is a result page.
TEST(PageShapes, AScriptHoldingTheConsentAddressIsNoConsentPage) {
    const std::string script =
        "<script>var c = {action: \"https://consent.google.com/save\"}; var f = '<form "
        "action=\"https://consent.google.com/save\">';</script>";
    const std::string panel = "<div class=\"kp-wholepage\"><div id=\"kp-wp-tab-overview\">" +
                              Result("http://one.example/") + "</div></div>";
    base::TStringList links;
    const text::PageReading results = text::ReadResultPage(Column(panel) + script, "", links);
    EXPECT_EQ(results.kind, text::PageKind::Results);
    EXPECT_EQ(links.Lines(), std::vector<std::string>{"http://one.example/"});
    const text::PageReading none =
        text::ReadResultPage("<html><body>" + script + "</body></html>", "", links);
    EXPECT_EQ(none.kind, text::PageKind::Unreadable);
    const text::PageReading consent =
        text::ReadResultPage("<html><body>" + script +
                                 "<form action=\"https://consent.google.com/save\" "
                                 "method=\"post\"><button>Accept all</button></form></body></html>",
                             "", links);
    EXPECT_EQ(consent.kind, text::PageKind::Refused);
    EXPECT_EQ(consent.refusal, text::ServiceRefusal::Consent);
}

// A link's, a button's or a heading's words are read whole however the page breaks them up with
// markup, while the many texts that begin as no such words are read no further.
TEST(PageShapes, ASignsWordsSplitByMarkupAreStillItsWords) {
    struct SignCase {
        const char* what;
        std::string after;  // written after the results
        bool next;
        bool overview;
    };
    const std::string next = "<a href=\"/search?q=k&amp;start=10\">";
    const std::vector<SignCase> cases = {
        {"next in one piece", next + "Next</a>", true, false},
        {"next after a blank piece, its letters split", next + "<span> </span>N<b>e</b>xt</a>",
         true, false},
        {"next behind a reference", next + "&#78;ext</a>", true, false},
        {"a text that only ends in next", next + "Title <b>Next</b></a>", false, false},
        {"more results on a button, split",
         "<div role=\"button\"><span>More</span> <span>results</span></div>", true, false},
        {"a heading's words, split", "<div><h2>AI <b>Overview</b></h2><p>Text.</p></div>", false,
         true},
        {"a heading by its role, split after its first letter",
         "<div><div role=\"heading\">A<span>I overview</span></div></div>", false, true},
        {"a heading that only begins so", "<div><h2>AI overviews, compared</h2></div>", false,
         false},
    };
    for (const SignCase& c : cases) {
        const text::TitledPage page = text::ReadTitledResults(
            Column(Result("http://one.example/") + c.after), "www.google.com");
        EXPECT_EQ(page.hasNext, c.next) << c.what;
        EXPECT_EQ(page.features.Has(text::PageFeature::AiOverview), c.overview) << c.what;
        EXPECT_EQ(page.links, std::vector<std::string>{"http://one.example/"}) << c.what;
    }
}
