// The blocks a result page shows beside its results, one small page of our own per block: which
// blocks the reader tells, how many ads it counts, which addresses it keeps for the scan to match
// the site against, and that the results around a block stand where they stood without it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/Classes.h"
#include "text/GoogleUtils.h"

namespace {

using text::FeatureBit;
using text::PageFeature;
using text::PageKind;
using text::PageReading;
using text::ReadResultPage;
using text::ReadTitledResults;
using text::TitledPage;
using Links = std::vector<std::pair<PageFeature, std::string>>;

std::string Column(const std::string& body) {
    return "<!doctype html><html><head><title>k</title></head><body><div id=\"rcnt\">"
           "<div id=\"center_col\"><div id=\"res\"><div id=\"search\"><div id=\"rso\">" +
           body + "</div></div></div></div></div></body></html>";
}

std::string Result(const std::string& link) {
    return "<div class=\"MjjYud\"><div class=\"g\"><div><a href=\"" + link +
           "\"><h3>Title</h3><cite>site</cite></a></div><div>A snippet.</div></div></div>";
}

// A card of a carousel or a section: a link titled by the heading role.
std::string Card(const std::string& link) {
    return "<div><a href=\"" + link + "\"><div role=\"heading\">Card</div></a></div>";
}

// The results the blocks stand among: one before, two after.
const std::vector<std::string> kOrganic = {"http://one.example/", "http://two.example/",
                                           "http://three.example/"};

std::string PageWith(const std::string& top, const std::string& bottom = "") {
    return Column(Result(kOrganic[0]) + top + Result(kOrganic[1]) + Result(kOrganic[2]) + bottom);
}

std::uint16_t Bits(std::initializer_list<PageFeature> features) {
    std::uint16_t bits = 0;
    for (PageFeature f : features) bits |= FeatureBit(f);
    return bits;
}

struct FeatureCase {
    const char* what;
    std::string top;     // written after the first result
    std::string bottom;  // written after the last
    std::uint16_t present;
    int ads;
    Links links;
};

const std::string kFeatured =
    "<div class=\"MjjYud\"><block-component><div class=\"g\"><h2>Featured snippet</h2>"
    "<div role=\"heading\" aria-level=\"3\">The answer is this.</div><div class=\"g\"><div><a "
    "href=\"http://source.example/\"><h3>Source</h3></a></div></div></div></block-component></div>";

TEST(PageFeatures, EachBlockIsToldAndTheResultsAroundItStandWhereTheyStood) {
    using F = PageFeature;
    const std::vector<FeatureCase> cases = {
        {"a page with none of them", "", "", 0, 0, {}},
        {"people also ask, by the element of the first question",
         "<div data-initq=\"k\"><div role=\"heading\">People also ask</div><div><div "
         "role=\"button\">Why?</div></div></div>",
         "",
         Bits({F::PeopleAlsoAsk}),
         0,
         {}},
        {"people also ask, by a question's pair alone",
         "<div><div class=\"related-question-pair\"><div role=\"button\">Why?</div></div></div>",
         "",
         Bits({F::PeopleAlsoAsk}),
         0,
         {}},
        {"a local pack: its map in the results and its places' links, by the id on a place or its "
         "name",
         "<div><div><a href=\"/search?q=k&amp;tbm=lcl\"><img id=\"lu_map\" src=\"m.png\"></a></div>"
         "<div data-cid=\"7\"><a href=\"/maps/place/shop\">Shop</a><a "
         "href=\"http://shop.example/\">Website</a></div><div data-cid=\"8\"><a "
         "href=\"/url?q=http://cafe.example/&amp;sa=U\">Website</a></div><div><a data-cid=\"9\" "
         "role=\"link\">Bakery</a><a href=\"http://bakery.example/\">Website</a></div></div>",
         "",
         Bits({F::LocalPack}),
         0,
         {{F::LocalPack, "https://www.google.com/maps/place/shop"},
          {F::LocalPack, "http://shop.example/"},
          {F::LocalPack, "http://cafe.example/"},
          {F::LocalPack, "http://bakery.example/"}}},
        {"an older local pack's box",
         "<div id=\"lclbox\"><div><a href=\"http://shop.example/\"><h3>Shop</h3></a></div></div>",
         "",
         Bits({F::LocalPack}),
         0,
         {{F::LocalPack, "http://shop.example/"}}},
        {"one place's map in the side panel is no pack",
         "",
         "<div id=\"rhs\"><img id=\"lu_map\" src=\"m.png\"><div data-cid=\"7\"><a "
         "href=\"http://place.example/\">Website</a></div></div>",
         0,
         0,
         {}},
        {"top stories: cards off the service in a section under its heading",
         "<g-section-with-header><div role=\"heading\">Top stories</div><g-scrolling-carousel>" +
             Card("https://news.example/story") + Card("https://paper.example/story") +
             "</g-scrolling-carousel></g-section-with-header>",
         "",
         Bits({F::TopStories}),
         0,
         {}},
        {"a section of the service's own searches is no stories",
         "<g-section-with-header><div role=\"heading\">Related</div>" + Card("/search?q=k+more") +
             "</g-section-with-header>",
         "",
         0,
         0,
         {}},
        {"videos: a section of cards that lead to watch pages, no stories",
         "<g-section-with-header><div role=\"heading\">Videos</div>" +
             Card("https://video.example/watch?v=1") + "</g-section-with-header>",
         "",
         Bits({F::Videos}),
         0,
         {}},
        {"videos: a carousel of watch pages",
         "<g-scrolling-carousel>" + Card("https://m.video.example/watch?v=2") +
             "</g-scrolling-carousel>",
         "",
         Bits({F::Videos}),
         0,
         {}},
        {"videos: today's video element and a card's attribute",
         "<div><div role=\"heading\">Videos</div><video-voyager><div data-vid=\"x\">" +
             Card("https://video.example/v/3") + "</div></video-voyager></div>",
         "",
         Bits({F::Videos}),
         0,
         {}},
        {"images, by the block's id",
         "<div id=\"iur\"><a href=\"/search?tbm=isch&amp;q=k\"><img "
         "src=\"i.png\"></a></div>",
         "",
         Bits({F::Images}),
         0,
         {}},
        {"images, by the attribute that names the block's kind",
         "<div><div data-attrid=\"images universal\"><a href=\"/imgres?u=x\"><img "
         "src=\"i.png\"></a></div></div>",
         "",
         Bits({F::Images}),
         0,
         {}},
        {"the AI overview: the section its heading opens, with its sources",
         "<div><h2>AI Overview</h2><div>A written answer.</div><ul><li><a "
         "href=\"http://source.example/a\">Source</a></li><li><a "
         "href=\"/search?q=k+more\">More</a></li></ul></div>",
         "",
         Bits({F::AiOverview}),
         0,
         {{F::AiOverview, "http://source.example/a"}}},
        {"shopping units",
         "<div class=\"cu-container\"><div class=\"commercial-unit-desktop-top\"><a "
         "href=\"/aclk?sa=l\"><div role=\"heading\">A product</div></a></div></div>",
         "",
         Bits({F::Shopping}),
         0,
         {}},
        {"ads above and below, each counted once with its sitelinks",
         "<div id=\"tads\"><div data-text-ad=\"1\"><a href=\"http://ad.example/\"><div "
         "role=\"heading\">Ad one</div></a><div><a href=\"http://ad.example/more\"><div "
         "role=\"heading\">Its sitelink</div></a></div></div><div data-text-ad=\"1\"><a "
         "href=\"http://ad2.example/\"><div role=\"heading\">Ad two</div></a></div></div>",
         "<div id=\"bottomads\"><ol><li><h3><a href=\"/aclk?b\">Ad three</a><a "
         "href=\"/aclk?b2\">again</a></h3><ul><li><h3><a href=\"/aclk?c\">Its "
         "sitelink</a></h3></li></ul></li></ol></div>",
         Bits({F::Ads}),
         3,
         {}},
        {"an ad of the basic page: a title that leads to the ad click",
         "<div><a href=\"https://www.google.com/aclk?sa=l&amp;ai=x\"><div role=\"heading\">An "
         "ad</div></a><a href=\"#\">Its sitelink</a></div>",
         "",
         Bits({F::Ads}),
         1,
         {}},
    };
    const std::string plain = PageWith("");
    const TitledPage without = ReadTitledResults(plain, "www.google.com");
    ASSERT_EQ(without.links, kOrganic);
    for (const FeatureCase& c : cases) {
        const TitledPage page = ReadTitledResults(PageWith(c.top, c.bottom), "www.google.com");
        EXPECT_EQ(page.features.present, c.present) << c.what;
        EXPECT_EQ(page.features.ads, c.ads) << c.what;
        EXPECT_EQ(page.features.links, c.links) << c.what;
        EXPECT_EQ(page.features.held, 0) << c.what;
        EXPECT_EQ(page.links, without.links) << c.what;
    }
}

// A featured snippet's source is a result where it stands, and its address is kept for the scan;
// a page that shows it again below has it twice, as before.
TEST(PageFeatures, AFeaturedSnippetKeepsItsSourceAsTheFirstResult) {
    const TitledPage page = ReadTitledResults(
        Column(kFeatured + Result("http://a.example/") + Result("http://source.example/")),
        "www.google.com");
    EXPECT_EQ(page.features.present, FeatureBit(PageFeature::FeaturedSnippet));
    EXPECT_EQ(page.features.links,
              (Links{{PageFeature::FeaturedSnippet, "http://source.example/"}}));
    EXPECT_EQ(page.links, (std::vector<std::string>{"http://source.example/", "http://a.example/",
                                                    "http://source.example/"}));

    // A heading in a result after its own title (its reviews, its parts) answers nothing.
    const TitledPage own = ReadTitledResults(
        Column("<div class=\"g\"><a href=\"http://own.example/\"><h3>Own</h3></a><div "
               "role=\"heading\">Reviews</div><div class=\"g\"><a "
               "href=\"http://own.example/more\"><h3>More</h3></a></div></div>"),
        "www.google.com");
    EXPECT_EQ(own.features.present, 0);
    EXPECT_EQ(own.links, (std::vector<std::string>{"http://own.example/"}));
}

// The scan reads pages through ReadResultPage, the engine's snapshots too: the blocks come with
// the reading whether the page had results or not.
TEST(PageFeatures, TheReadingOfAPageCarriesItsBlocks) {
    base::TStringList links;
    const PageReading results =
        ReadResultPage(PageWith("<div data-initq=\"k\"></div>",
                                "<div id=\"tadsb\"><ol><li><h3><a "
                                "href=\"/aclk?x\">Ad</a></h3></li></ol></div>"),
                       "https://www.google.com/search?q=k", links);
    EXPECT_EQ(results.kind, PageKind::Results);
    EXPECT_EQ(results.count, 3);
    EXPECT_EQ(results.features.present,
              FeatureBit(PageFeature::PeopleAlsoAsk) | FeatureBit(PageFeature::Ads));
    EXPECT_EQ(results.features.ads, 1);

    const PageReading adsOnly = ReadResultPage(
        Column("<div id=\"tads\"><ol><li><h3><a href=\"/aclk?x\">Ad</a></h3></li></ol></div>"),
        "https://www.google.com/search?q=k", links);
    EXPECT_NE(adsOnly.kind, PageKind::Results);
    EXPECT_EQ(adsOnly.features.ads, 1);
}

}  // namespace
