#include "scheduled/Report.h"

namespace scheduled {

namespace {

std::string Count(int n, const char* one, const char* many) {
    // Only exactly 1 takes the singular, so zero reads "0 sites". Callers may pass the verb too,
    // which keeps it in agreement: "1 site was", "2 sites were".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string KeywordLine(const std::string& site, const std::string& keyword,
                        const std::string& position, const std::string& best,
                        const std::string& date, const std::string& movement) {
    // An empty field still keeps its tab, so the movement stays sixth even when it is "".
    return site + '\t' + keyword + '\t' + position + '\t' + best + '\t' + date + '\t' + movement;
}

std::string FailureLine(const std::string& site, const std::string& keyword,
                        const std::string& reason) {
    std::string line =
        "Placewatch: " + site + ": the fetch for the keyword \"" + keyword + "\" failed";
    if (!reason.empty()) line += ": " + reason;
    return line + "; the keyword keeps its stored row.";
}

std::string StoppedLine(const std::string& site, const std::string& keyword) {
    return "Placewatch: " + site + ": the run was stopped before the keyword \"" + keyword +
           "\"; the site keeps its stored rows.";
}

std::string NotStartedLine(int sites) {
    return "Placewatch: the run was stopped; " + Count(sites, "site was", "sites were") +
           " not checked.";
}

namespace {

std::string EndedAtLine(std::string line, const std::string& site, const std::string& keyword,
                        int sitesLeft) {
    line += ": the run ended at the keyword \"" + keyword + "\" of " + site +
            " without another request to the service; the site keeps its stored rows";
    if (sitesLeft > 0)
        line += ", and " + Count(sitesLeft, "site was", "sites were") + " not checked";
    return line + ".";
}

}  // namespace

std::string AskedForPersonLine(const std::string& site, const std::string& keyword, int sitesLeft) {
    return EndedAtLine(
        "Placewatch: The search service asked for a person to answer it, and "
        "nobody is there in a scheduled run",
        site, keyword, sitesLeft);
}

std::string ProxiesRestLine(const std::string& site, const std::string& keyword, int sitesLeft) {
    return EndedAtLine("Placewatch: Every proxy rests after a challenge or three failures in a row",
                       site, keyword, sitesLeft);
}

std::string SummaryLine(const Tally& tally) {
    std::string line = Count(tally.sites, "site", "sites") + ", " + std::to_string(tally.checked) +
                       " of " + Count(tally.keywords, "keyword", "keywords") + " checked";
    if (tally.failedKeywords > 0)
        line += ", " + Count(tally.failedKeywords, "keyword", "keywords") + " failed";
    if (tally.stopped) line += ", the run was stopped";
    if (tally.askedForPerson) line += ", the search service asked for a person";
    if (tally.proxies > 0) {
        line += ", through " + Count(tally.proxies, "proxy", "proxies");
        if (!tally.resting.empty()) {
            line += " (resting: ";
            for (std::size_t i = 0; i < tally.resting.size(); ++i)
                line += (i > 0 ? ", " : "") + tally.resting[i];
            line += ")";
        }
    }
    return line + ".";
}

}  // namespace scheduled
