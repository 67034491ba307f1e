// Cuts the result links out of one search result page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/Classes.h"
#include "text/PageFeatures.h"
#include "text/ServiceRefusal.h"

// Empties links, appends the page's result links in page order and returns how many it appended.
// A result link is the href of an anchor written "<p><a href=" in any letter case; an anchor right
// after "]</b></font></span>" counts too.
int ExtractResultLinks(const std::string& pageText, base::TStringList& links);

namespace text {

// Whether link holds the site of a check for url, as its position has it: url's text inside the
// link, letter case ignored. lowerUrl is url in small letters; an empty one is in no link.
bool LinkHoldsSite(const std::string& link, const std::string& lowerUrl);

// A page as its titles show it, the way result pages have been written since 2005: anchors with
// an h3 (or a heading role) inside or around them, in the results column, ads and side blocks
// left out, the service's redirects followed (text/ResultShape.h).
struct TitledPage {
    std::vector<std::string> links;  // in page order, each once
    int titles = 0;                  // result titles shown, whether a link was taken or not
    bool hasNext = false;            // "Next" by its id, label, text or place, or "More results"
    PageFeatures features;
};
TitledPage ReadTitledResults(std::string_view page, std::string_view serviceHost);

// What one fetched page is to the scan.
enum class PageKind {
    Results,     // links were taken
    NoResults,   // the service's page for a query without results: the only "not found" page
    Refused,     // the service answered in place of results: a failed attempt
    Unreadable,  // no link taken, yet no page without results either: a failed attempt
};

struct PageReading {
    PageKind kind = PageKind::Unreadable;
    ServiceRefusal refusal = ServiceRefusal::None;  // which refusal, for Refused
    // The links came from the "<p><a href=" rule: they rank ten a page, and a full page means
    // there is a next one. Otherwise they came from the titles, and hasNext says so.
    bool classic = false;
    bool hasNext = false;
    int count = 0;          // links appended
    PageFeatures features;  // held is left for the scan, which knows the site
};

// Empties links and reads one page into it. Where "<p><a href=" finds links, it alone decides;
// elsewhere the titles do. A page without a link is then a refusal only when it shows no result
// title and carries a refusal's marker (or its final address is one), and a page without
// results only when it shows no result title and carries the service's words for one.
PageReading ReadResultPage(const std::string& pageText, std::string_view finalUrl,
                           base::TStringList& links);
}  // namespace text
