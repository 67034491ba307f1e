// What a check reads of the state files, window or not: the settings of Placewatch.ini that a run
// goes by, and the tracked sites with their own search settings.
#pragma once

#include <string>
#include <vector>

#include "base/IniFiles.h"
#include "browser/Pacing.h"
#include "checking/PageSource.h"
#include "text/SearchSettings.h"
#include "tracking/TrackingData.h"

namespace checking {

struct RunSettings {
    int trackingPages = 10;  // MaxPageCount2: the pages of each keyword in "Mode 2", 1 to 100
    bool browserEnabled = true;
    browser::PauseRange pause;
    text::SearchSettings searchDefaults;
    // The file's own problem first, then each value of [Search] that is none of its kind, which
    // is not used: a check under another setting than the user wrote would mislead.
    std::vector<std::string> problems;
};

// The run's settings in ini, the file at path (as its problems name it).
RunSettings ReadRunSettings(const base::TIniFile& ini, const std::string& path);

// [Search] Proxies=FILE and ProxyRest= set on pages; a list that cannot be used adds its problem
// and refuses every fetch, so no check goes out from the user's own address.
void LoadProxies(const base::TIniFile& ini, PageSource& pages, std::vector<std::string>& problems);

// The sites of the tracking data file at trackingPath, in file order (none without the file),
// each given its block of the site settings file at sitesPath; the blocks of no site are handed
// to otherSites. Throws the platform's errors for a file that cannot be read.
std::vector<tracking::TrackedSite> ReadTrackedSites(
    const std::string& trackingPath, const std::string& sitesPath,
    std::vector<tracking::SiteSettingsEntry>& otherSites);

}  // namespace checking
