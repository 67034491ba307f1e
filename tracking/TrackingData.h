// The tracking data file's format: each site's keyword table and the text that stores them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Classes.h"
#include "tracking/SiteSettings.h"

// The keyword table of one tracked site: four texts of CR LF-terminated lines, line i of each
// belonging to keyword i. The site's URL is the text of the list entry that owns it.
class TURLKeywords : public base::TObject {
public:
    std::string Keywords;
    std::string Positions;
    std::string Bests;
    std::string Dates;
    // The site's own search settings (Placewatch.sites); none: it follows the defaults.
    tracking::SiteSearchSettings Search;
};

void WriteKeywordRecord(const TURLKeywords& keywords, base::TStringList& lines);
void ReadKeywordRecord(TURLKeywords& keywords, base::LineReader& lines);

namespace tracking {

// The tracking data file's text: its sites in order, each with its keyword table.
struct TrackedSite {
    std::string Url;
    std::unique_ptr<TURLKeywords> Keywords;
};

// Reads the sites of a tracking data text, handing each to add as soon as its block is read whole,
// so a text that fails part-way has given every site before the failing one. Throws the
// platform's errors for a malformed text.
void ReadTrackingText(std::string_view text, const std::function<void(TrackedSite)>& add);

// The tracking data text of sites in order. A URL holding a line break is written up to it, and
// every group of a keyword table as many lines as it has keywords, so the text always reads back.
std::string TrackingText(
    const std::vector<std::pair<std::string_view, const TURLKeywords*>>& sites);

// One site's lines of that text, its URL and its keyword table, each line ended: a text of the
// sites is its two first lines and theirs in order, so a run that changes one site at a time
// writes the others' again without making them anew.
std::string TrackedSiteText(std::string_view url, const TURLKeywords& keywords);
// The tracking data text of sites given by their lines, in order.
std::string TrackingTextOfSites(const std::vector<std::string>& siteTexts);

// Gives each site its block of the site settings file, by the name as the list holds it; a name
// held twice takes its blocks in order. Returns the blocks of no site, in order.
std::vector<SiteSettingsEntry> GiveSiteSettings(
    std::vector<SiteSettingsEntry> entries,
    const std::vector<std::pair<std::string_view, TURLKeywords*>>& sites);

}  // namespace tracking
