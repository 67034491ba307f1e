// What a scheduled run prints: a line per keyword checked, a line per failed site, a summary.
#pragma once

#include <string>
#include <vector>

#include "scheduled/CommandLine.h"

namespace scheduled {

// site, keyword, position (or "n/a"), best, date and the change since the keyword's last check
// ("+2", "-1", "0", "new", "lost"; "" with none before), tab-separated.
std::string KeywordLine(const std::string& site, const std::string& keyword,
                        const std::string& position, const std::string& best,
                        const std::string& date, const std::string& movement);
// The keyword whose fetch failed keeps the row it had stored; the site's other keywords are still
// checked. The reason, when known, says why in words.
std::string FailureLine(const std::string& site, const std::string& keyword,
                        const std::string& reason);
// A stop request ended the site's run before that keyword; the site keeps what it had stored.
std::string StoppedLine(const std::string& site, const std::string& keyword);
// A stop request came before these sites were started.
std::string NotStartedLine(int sites);
// The service asked for a person at that keyword: the run ended there, the site keeps its stored
// rows, and sitesLeft sites were not started.
std::string AskedForPersonLine(const std::string& site, const std::string& keyword, int sitesLeft);
// The same where every proxy of [Search] Proxies= rests (after a challenge or three failures in a
// row), so no address was left to ask through.
std::string ProxiesRestLine(const std::string& site, const std::string& keyword, int sitesLeft);

struct Tally {
    int sites = 0;
    int keywords = 0;  // in the tables of the sites run
    int checked = 0;
    int failedKeywords = 0;
    bool stopped = false;              // a stop request left a check undone
    bool askedForPerson = false;       // a challenge or consent page ended the run
    int proxies = 0;                   // [Search] Proxies=: how many the run went through
    std::vector<std::string> resting;  // their hosts, of those resting at the end

    ExitStatus Status() const {
        if (askedForPerson) return kAskedForPerson;
        return failedKeywords > 0 || stopped ? kFetchFailed : kEveryKeywordChecked;
    }
};
std::string SummaryLine(const Tally& tally);

}  // namespace scheduled
