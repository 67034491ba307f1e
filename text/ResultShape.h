// How the service's result pages have shown their results since 2005, as one description that
// the plain reading follows over the page's text and the browser engine's script over the
// rendered page: where the results stand, which blocks hold none, what marks a title, where
// "Next" is, and which addresses of a title are results. Qt-free and free of the code pages, so
// the engine's helper compiles it too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shape {

// Elements (by id) that hold the results: the results column, the block above it where a
// featured result stands, the phone and basic pages' main block. A page with none of them is
// read whole.
extern const std::vector<std::string_view> kColumnIds;

// Blocks inside the column that hold no organic result, by id, element name, class, attribute
// present or role: ads, "People also ask", carousels and top stories, local packs, the side
// panel, related searches.
extern const std::vector<std::string_view> kLeftOutIds;
extern const std::vector<std::string_view> kLeftOutTags;
extern const std::vector<std::string_view> kLeftOutClasses;
extern const std::vector<std::string_view> kLeftOutAttributes;
extern const std::vector<std::string_view> kLeftOutRoles;

// A title: an h3, or an element of this role (phone pages), inside the title's anchor or around
// it.
inline constexpr std::string_view kTitleTag = "h3";
inline constexpr std::string_view kTitleRole = "heading";

// The block of one result (by class): a second title inside a block whose title was taken is a
// sitelink of that result, not a result.
inline constexpr std::string_view kResultBlockClass = "g";

// The pagination: by id, element name or role. "Next" is also the link in it to the number
// after the current page's, which has no link.
extern const std::vector<std::string_view> kPaginationIds;
extern const std::vector<std::string_view> kPaginationTags;
extern const std::vector<std::string_view> kPaginationRoles;
// The id of the link to the next page.
extern const std::vector<std::string_view> kNextIds;

// What a title's href leads to.
enum class Target {
    Result,   // an organic result, at link
    Service,  // the service's own search, redirect, ad, image, settings or sign-in address
    Other,    // nothing a result can be (a script, a fragment, a redirect to nowhere)
};

struct TitleTarget {
    Target kind = Target::Other;
    std::string link;  // the address, for a result
};

// Reads a title's href (entities decoded): the service's redirects (/url?q=, &url=) are followed
// to the address they name; a path without a host is on serviceHost; its own host counts as a
// result except on the service's non-result paths.
TitleTarget ReadTitleHref(std::string_view href, std::string_view serviceHost);

// One title a rule found in the column, outside the left-out blocks, in page order.
struct Title {
    std::string href;  // its anchor's href, entities decoded
    int block = -1;    // which result block holds it (any number naming that block), -1 none
};

struct TitleReading {
    std::vector<std::string> links;  // the results, in page order, each once
    // Titles that are results, or that lead nowhere a rule can follow: a page that shows one
    // has results, whether or not a link could be taken from it.
    int titles = 0;
};

// The results among a page's titles: the service's own addresses left out, a title in a block
// whose title was taken left out as its sitelink, each link once.
TitleReading ReadTitles(const std::vector<Title>& titles, std::string_view serviceHost);

// Whether text (as SignText makes it) is the number of a page: digits only, at most four.
bool IsPageNumber(std::string_view text);

}  // namespace shape
