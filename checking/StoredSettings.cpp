#include "checking/StoredSettings.h"

#include <algorithm>

#include "base/Files.h"

using namespace base;
using namespace platform;

namespace checking {

namespace {

constexpr const char* kSection = "Main";
constexpr const char* kSearchSection = "Search";

}  // namespace

RunSettings ReadRunSettings(const TIniFile& ini, const std::string& path) {
    RunSettings settings;
    // The spinner of "Mode 2" holds no other value.
    settings.trackingPages = std::clamp(ini.ReadInteger(kSection, "MaxPageCount2", 10), 1, 100);
    settings.browserEnabled = ini.ReadInteger(kSearchSection, "Browser", 1) != 0;
    settings.pause = browser::ReadPauseRange(ini.ReadString(kSearchSection, "PauseMin", ""),
                                             ini.ReadString(kSearchSection, "PauseMax", ""));
    if (!ini.Problem().empty()) settings.problems.push_back(ini.Problem());
    for (const text::searchsettings::SettingKey& key : text::searchsettings::SettingKeys()) {
        const std::string text = ini.ReadString(kSearchSection, key.name, "");
        if (std::optional<std::string> value = key.normal(text)) {
            settings.searchDefaults.*key.field = std::move(*value);
            continue;
        }
        settings.problems.push_back(PathForMessage(path) + ": [Search] " + key.name + "=" + text +
                                    " is not " + key.kind + ", so it is not used");
    }
    return settings;
}

std::vector<tracking::TrackedSite> ReadTrackedSites(
    const std::string& trackingPath, const std::string& sitesPath,
    std::vector<tracking::SiteSettingsEntry>& otherSites) {
    std::vector<tracking::TrackedSite> sites;
    if (FileExists(trackingPath))
        tracking::ReadTrackingText(
            ReadStateFile(trackingPath),
            [&sites](tracking::TrackedSite site) { sites.push_back(std::move(site)); });
    std::vector<std::pair<std::string_view, TURLKeywords*>> owners;
    for (tracking::TrackedSite& site : sites) owners.emplace_back(site.Url, site.Keywords.get());
    otherSites.clear();
    if (FileExists(sitesPath))
        otherSites = tracking::GiveSiteSettings(
            tracking::ReadSiteSettingsText(ReadStateText(sitesPath), sitesPath), owners);
    return sites;
}

}  // namespace checking
