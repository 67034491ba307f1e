// What a rank scan hands on: one shape for a result page from either source, and the scan's
// outcome as a value its caller receives.
#pragma once

#include <string>
#include <vector>

#include "history/HistoryStore.h"

namespace checking {

// One result page as the scan reads it, whichever source fetched it.
struct ScannedPage {
    std::vector<std::string> links;
    int firstRank = 0;     // 0-based rank of links[0]
    bool hasNext = false;  // the scan may go on to another page
};

// A fetch of one result page.
struct FetchResult {
    enum class Kind {
        Page,     // page holds the result links
        Stopped,  // "Stop Search" (or the window's close) ended the fetch
        Failed,   // no page after every attempt
        Refused,  // the service answered in place of results
    };
    Kind kind = Kind::Failed;
    ScannedPage page;
    std::string reason;  // why it failed or was refused, in words; may be empty
    // A challenge or consent page where nobody can answer it (a scheduled run): not asked again.
    bool askedForPerson = false;
};

struct ScanOutcome {
    // The 1-based position; 0 when not found within the pages; -1 when stopped or failed.
    int position = -1;
    std::vector<history::ResultLink> links;  // every link seen, with its 1-based rank
    std::string match;                       // the link that gave the position
    bool stopped = false;
    bool refused = false;           // it ended on a page the service refused
    std::string failure;            // why it failed, when it did
    bool askedForPerson = false;    // it ended on a challenge or consent page nobody can answer
    text::SearchSettings settings;  // where and on what it searched

    bool Finished() const { return position >= 0; }
    bool Failed() const { return position < 0 && !stopped; }
    // Why a failed check failed, in words, also where the fetch gave no reason.
    std::string FailureReason() const {
        return !failure.empty() ? failure
               : refused        ? "the search service refused the search"
                                : "no result page could be fetched";
    }
};
}  // namespace checking
