#include "window/RunProgress.h"

#include <algorithm>
#include <cmath>

namespace window {

std::string DurationText(double seconds) {
    const long long whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    if (whole < 60) return std::to_string(whole) + " s";
    const long long minutes = (whole + 59) / 60;
    if (minutes < 60) return std::to_string(minutes) + " min";
    const std::string hours = std::to_string(minutes / 60) + " h";
    return minutes % 60 == 0 ? hours : hours + " " + std::to_string(minutes % 60) + " min";
}

std::string ProgressText(const RunProgress& p) {
    std::string text;
    if (p.count == 0) {
        text = "Page " + std::to_string(p.page) + " of " + std::to_string(p.pages);
    } else {
        text = "\"" + p.keyword + "\": " + std::to_string(p.index) + " of " +
               std::to_string(p.count) + ", page " + std::to_string(p.page);
    }
    if (p.pauseLeft > 0) text += ", waiting " + DurationText(p.pauseLeft);
    // The pace is known once a keyword is done; the last one's own time is not yet counted.
    if (p.count > 0 && p.keywordsDone > 0 && p.keywordsDone < p.count) {
        const double pace = std::max(p.doneElapsed / p.keywordsDone, p.pauseMean);
        const double left = pace * (p.count - p.keywordsDone) - (p.elapsed - p.doneElapsed);
        // A keyword slower than the pace so far is not done at once: at least a second is left.
        text += " - about " + DurationText(std::max(left, 1.0)) + " left";
    }
    return text;
}
}  // namespace window
