// How the service's result pages have shown their results since 2005, as one description that
// the plain reading follows over the page's text and the browser engine's script over the
// rendered page: where the results stand, which blocks hold none, what marks a title, where
// "Next" is, and which addresses of a title are results. Qt-free and free of the code pages, so
// the engine's helper compiles it too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text::shape {

// Elements (by id) that hold the results: the results column, the block above it where a
// featured result stands, the phone and basic pages' main block. A page with none of them is
// read whole.
extern const std::vector<std::string_view> kColumnIds;

// Blocks inside the column that hold no organic result, by id, element name, class, attribute
// present or role: ads, "People also ask", carousels and top stories, local packs, the side
// panel, related searches. A block is left out for what it is, never for what it encloses.
extern const std::vector<std::string_view> kLeftOutIds;
extern const std::vector<std::string_view> kLeftOutTags;
extern const std::vector<std::string_view> kLeftOutClasses;
extern const std::vector<std::string_view> kLeftOutAttributes;
extern const std::vector<std::string_view> kLeftOutRoles;

// Panels about the keyword's subject (a film, a place, a company), by id or class, that may wrap
// the whole results column: inside one only titles that stand in a result block are results, so
// its video cards and side facts are not (a phone's panel, whose results stand in no such block,
// is read by its titles, its sections under headings of their own left out).
extern const std::vector<std::string_view> kPanelIds;
extern const std::vector<std::string_view> kPanelClasses;

// A control (by element name or role): a heading inside one is its label, no title.
inline constexpr std::string_view kControlTag = "button";
inline constexpr std::string_view kControlRole = "button";

// A title: an h3, or an element of this role (phone pages), inside the title's anchor or around
// it.
inline constexpr std::string_view kTitleTag = "h3";
inline constexpr std::string_view kTitleRole = "heading";
// On a page with neither (the basic phone page), a title is the first block of text (a div) of
// an anchor to the service's redirect that begins so.
inline constexpr std::string_view kBasicTitleHref = "/url?q=";
inline constexpr std::string_view kBasicTitleTag = "div";

// The block of one result (by class). A title's result is the outermost such block around it: a
// second title inside a block whose title was taken (a sitelink, a nested block) belongs to that
// result and is none of its own.
inline constexpr std::string_view kResultBlockClass = "g";

// The pagination: by id, element name or role. "Next" is also the link in it to the number
// after the current page's, which has no link.
extern const std::vector<std::string_view> kPaginationIds;
extern const std::vector<std::string_view> kPaginationTags;
extern const std::vector<std::string_view> kPaginationRoles;
// The id of the link to the next page.
extern const std::vector<std::string_view> kNextIds;

// The blocks beside the results (text/PageFeatures.h), by what names their kind where the page
// writes it so, by their structure elsewhere.
// Ads: the areas that hold them (by id, or the attribute each modern ad carries), and in an area
// the item of one ad (a list item, or the element that carries the attribute): its first title is
// the ad, the titles after it its sitelinks. Elsewhere (the basic and phone pages) an ad is a title
// that leads to the service's ad click.
extern const std::vector<std::string_view> kAdIds;
inline constexpr std::string_view kAdAttribute = "data-text-ad";
inline constexpr std::string_view kAdItemTag = "li";
// "People also ask": the element that carries the first question, or a question's pair.
inline constexpr std::string_view kQuestionsAttribute = "data-initq";
inline constexpr std::string_view kQuestionClass = "related-question-pair";
// A local pack: its box or its map, in the results (the map of one place in the side panel is the
// place's, not a pack's); its links are those in the box and in its places, the element that
// carries a place's id and the one around it.
extern const std::vector<std::string_view> kLocalPackIds;
inline constexpr std::string_view kPlaceAttribute = "data-cid";
extern const std::vector<std::string_view> kSideIds;
inline constexpr std::string_view kSideRole = "complementary";
// Images: the block of image results by id, or by the attribute that names a block's kind.
extern const std::vector<std::string_view> kImagesIds;
inline constexpr std::string_view kKindAttribute = "data-attrid";
inline constexpr std::string_view kImagesKind = "images universal";
// Videos: the video element of today's pages, the attribute a video card carries, or a card of a
// carousel or a section that leads to a video's watch page.
inline constexpr std::string_view kVideoTag = "video-voyager";
inline constexpr std::string_view kVideoAttribute = "data-vid";
inline constexpr std::string_view kWatchPath = "/watch?v=";
inline constexpr std::string_view kCarouselTag = "g-scrolling-carousel";
// Top stories: a section under a heading of its own whose cards, titled by the heading role, lead
// off the service to pages that are no videos.
inline constexpr std::string_view kSectionTag = "g-section-with-header";
// Shopping: only classes have ever named its units.
extern const std::vector<std::string_view> kShoppingClasses;
// A featured snippet is a result block whose answer, a heading that is no title, stands before a
// title in a result block inside it: the answer's source. The AI overview is the section its
// heading opens, told by the heading's words (text/ServiceWords.h) as nothing else names it.

// What a title's href leads to.
enum class Target {
    Result,   // an organic result, at link
    Service,  // the service's own search, redirect, ad, image result, settings or sign-in address
    Other,    // nothing a result can be (a script, a fragment, a redirect to nowhere)
};

struct TitleTarget {
    Target kind = Target::Other;
    std::string link;  // the address, for a result
    bool ad = false;   // a Service address that is the service's ad click
};

// Reads a title's href (entities decoded): the service's redirects (/url?q=, &url=) are followed
// to the address they name; a path without a host is on serviceHost; its own host counts as a
// result except on the service's non-result paths.
TitleTarget ReadTitleHref(std::string_view href, std::string_view serviceHost);

// One title a rule found in the column, outside the left-out blocks, in page order.
struct Title {
    std::string href;  // its anchor's href, entities decoded
    int block = -1;    // the innermost result block that holds it (a number naming it), -1 none
};

struct TitleReading {
    std::vector<std::string> links;  // the results, in page order
    // Titles that are results, or that lead nowhere a rule can follow: a page that shows one
    // has results, whether or not a link could be taken from it.
    int titles = 0;
    int ads = 0;  // titles that lead to the service's ad click
};

// The results among a page's titles: the service's own addresses left out, a title in a block
// whose title was taken left out as its sitelink. A link that stands twice (a featured result
// and its repeat below) is two results, as the page shows it. enclosing[b], where given, is the
// result block around block b (-1 none): a title inside any block whose title was taken belongs
// to that result, while blocks side by side in a block without a title of its own (a group of
// one site's results) are results each.
TitleReading ReadTitles(const std::vector<Title>& titles, std::string_view serviceHost,
                        const std::vector<int>& enclosing = {});
// The same over titles whose hrefs the caller keeps.
struct TitleView {
    std::string_view href;
    int block = -1;
};
TitleReading ReadTitles(const std::vector<TitleView>& titles, std::string_view serviceHost,
                        const std::vector<int>& enclosing = {});

// Whether text (as SignText makes it) is the number of a page: digits only, at most four.
bool IsPageNumber(std::string_view text);

}  // namespace text::shape
