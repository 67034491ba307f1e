// The desktop notification after a --track --notify run: what moved by at least a few places,
// what was lost and what failed, with the site names. The text is a pure rule over the run's
// news; NotifyBus sends it.
#pragma once

#include <string>
#include <vector>

#include "history/HistoryView.h"

namespace scheduled {

// What a run found, in the code page's bytes, in the order it went.
struct RunNews {
    struct Check {
        std::string site, keyword;
        history::Movement movement;
        int position = 0;  // 0: not found
    };
    struct Failure {
        std::string site, keyword, reason;
        bool askedForPerson = false;  // a challenge or consent page ended the run there
    };
    std::vector<Check> checks;
    std::vector<Failure> failures;
    int sites = 0;
    int keywords = 0;
    bool stopped = false;
    int minChange = 3;    // [Notify] MinChange= of the run's settings
    std::string refused;  // why the run checked nothing at all (a state file it cannot use)
};

// Lines of the body beyond which the rest is counted, not listed.
inline constexpr int kMostNotifiedLines = 10;

struct Notification {
    std::string summary;
    std::string body;  // lines joined by '\n', plain text
    std::string site;  // the site its History window opens for: the first one it names
};

Notification NotificationOf(const RunNews& news, int minChange);

}  // namespace scheduled
