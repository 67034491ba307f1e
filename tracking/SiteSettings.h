// The tracked sites' own search settings, Placewatch.sites beside the tracking data file: one
// block for each site that does not follow [Search] of Placewatch.ini, so a site without settings
// of its own costs nothing and mode2.dat keeps its format.
//
//   [Site]
//   URL=example.com
//   Country=de
//   Device=mobile
//
// The URL is the site's name as the site list holds it, every byte after "=" counted; a setting
// left out follows the defaults, one given empty turns that setting off for the site. Lines end
// in CR LF, a blank line stands between blocks, lines starting with ";" are comments. Keys this
// version does not know are kept as they are. The file is UTF-8, as an editor writes it today;
// one that is no UTF-8 (as the program's first versions wrote it) is read in the code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/SearchSettings.h"

namespace tracking {

struct SiteSearchSettings {
    std::optional<std::string> country, language, device, location;
    // Lines of keys this version does not know, key and value as read.
    std::vector<std::pair<std::string, std::string>> otherKeys;

    // Nothing of its own: the site follows the defaults and has no block.
    bool Empty() const;
    // Which settings the site has of its own, apart from the keys kept for a later version.
    bool HasOwn() const;
    // The defaults with each setting of the site's own in its place.
    text::SearchSettings Over(const text::SearchSettings& defaults) const;
    // Every setting of the site's own, so later changes of the defaults leave it as it is.
    void SetAll(const text::SearchSettings& settings);
    // Back to the defaults in every setting (the kept keys stay).
    void ClearOwn();

    bool operator==(const SiteSearchSettings&) const = default;
};

struct SiteSettingsEntry {
    std::string url;
    SiteSearchSettings settings;
};

// The blocks of a Placewatch.sites text as the file holds it, in file order, in the code page.
// Throws EPlatformError naming path and the
// line for a text that is not one: a line outside a block, a block without its URL, a setting
// given twice or a value that is none of its kind.
std::vector<SiteSettingsEntry> ReadSiteSettingsText(std::string_view text, const std::string& path);

// The file's text of the blocks in order, in UTF-8; an entry with nothing of its own is left out.
// A URL holding a line break is written up to it, as the tracking data file writes it.
std::string SiteSettingsText(
    const std::vector<std::pair<std::string_view, const SiteSearchSettings*>>& sites);
}  // namespace tracking
