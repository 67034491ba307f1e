// What a scheduled run prints: a line per keyword checked, a line per failed site, a summary.
#pragma once

#include <string>

#include "scheduled/CommandLine.h"

namespace scheduled {

// site, keyword, position (or "n/a"), best and date, tab-separated.
std::string KeywordLine(const std::string& site, const std::string& keyword,
                        const std::string& position, const std::string& best,
                        const std::string& date);
// The keyword whose fetch failed ended its site's run; the site keeps what it had stored.
std::string FailureLine(const std::string& site, const std::string& keyword);

struct Tally {
    int sites = 0;
    int keywords = 0;  // in the tables of the sites run
    int checked = 0;
    int failedSites = 0;

    ExitStatus Status() const { return failedSites > 0 ? kFetchFailed : kEveryKeywordChecked; }
};
std::string SummaryLine(const Tally& tally);

}  // namespace scheduled
