// The words beside a run's progress bar: what is being checked, how far the run is, the pause
// before the next request and the time left at the pace so far. No Qt.
#pragma once

#include <string>

namespace window {

struct RunProgress {
    std::string keyword;   // bytes in the code page; a "Mode 2" run's keyword being checked
    int index = 0;         // 1-based, of count
    int count = 0;         // the run's keywords; 0 for a "Mode 1" check
    int page = 0;          // 1-based result page being read
    int pages = 0;         // the most pages a keyword may take
    double pauseLeft = 0;  // seconds before the next request goes out
    double elapsed = 0;    // seconds since the run started
    int keywordsDone = 0;
    double doneElapsed = 0;  // the elapsed seconds when the last keyword done was done
    // What each further request waits on average (the engine's pause; 0 without it): the first
    // keyword, asked without a pause, would otherwise set too quick a pace.
    double pauseMean = 0;
};

// "Page 2 of 10, waiting 3 s" for a "Mode 1" check; "\"kw\": 3 of 40, page 2, waiting 3 s -
// about 4 min left" for a run. The time left is the keywords left at the pace of those done, less
// the time the one under way has taken; it is said once a keyword is done.
std::string ProgressText(const RunProgress& progress);
// "45 s", "3 min", "1 h 5 min": rounded up, so a wait never reads shorter than it is.
std::string DurationText(double seconds);
}  // namespace window
