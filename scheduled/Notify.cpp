#include "scheduled/Notify.h"

#include <algorithm>

namespace scheduled {

namespace {

std::string Count(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Quoted(const std::string& keyword) {
    return "\"" + keyword + "\"";
}

}  // namespace

Notification NotificationOf(const RunNews& news, int minChange) {
    using Kind = history::Movement::Kind;
    Notification note;
    // Nobody reads a scheduled run's errors as they come: a run that could not start says why.
    if (!news.refused.empty()) {
        note.summary = "Placewatch: the run did not start";
        note.body = news.refused;
        return note;
    }
    std::vector<std::string> lines;
    auto name = [&note](const std::string& site) {
        if (note.site.empty()) note.site = site;
    };
    int failed = 0;
    for (const RunNews::Failure& f : news.failures) {
        ++failed;
        name(f.site);
        lines.push_back(f.askedForPerson ? f.site + ": the search service asked for a person at " +
                                               Quoted(f.keyword) + "; the run ended there"
                                         : f.site + ": " + Quoted(f.keyword) + " failed" +
                                               (f.reason.empty() ? "" : ": " + f.reason));
    }
    int moved = 0, lost = 0, found = 0;
    for (const RunNews::Check& c : news.checks) {
        const history::Movement& m = c.movement;
        std::string line;
        if ((m.kind == Kind::Up || m.kind == Kind::Down) && m.places >= minChange) {
            ++moved;
            line = (m.kind == Kind::Up ? " up " : " down ") + std::to_string(m.places) + " to " +
                   std::to_string(c.position);
        } else if (m.kind == Kind::Lost) {
            ++lost;
            line = " lost";
        } else if (m.kind == Kind::New) {
            ++found;
            line = " found at " + std::to_string(c.position);
        } else {
            continue;
        }
        name(c.site);
        lines.push_back(c.site + ": " + Quoted(c.keyword) + line);
    }
    if (note.site.empty() && !news.checks.empty()) note.site = news.checks.front().site;

    std::vector<std::string> parts;
    if (moved > 0) parts.push_back(std::to_string(moved) + " moved");
    if (found > 0) parts.push_back(std::to_string(found) + " found");
    if (lost > 0) parts.push_back(std::to_string(lost) + " lost");
    if (failed > 0) parts.push_back(std::to_string(failed) + " failed");
    note.summary = "Placewatch: ";
    if (parts.empty()) {
        note.summary += "nothing moved by " + Count(minChange, "place", "places") + " or more";
    } else {
        for (std::size_t i = 0; i < parts.size(); ++i)
            note.summary += (i > 0 ? ", " : "") + parts[i];
    }
    note.body = std::to_string(news.checks.size()) + " of " +
                Count(news.keywords, "keyword", "keywords") + " of " +
                Count(news.sites, "site", "sites") + " checked" +
                (news.stopped ? "; the run was stopped." : ".");
    const std::size_t shown = std::min<std::size_t>(lines.size(), kMostNotifiedLines);
    for (std::size_t i = 0; i < shown; ++i) note.body += "\n" + lines[i];
    if (lines.size() > shown)
        note.body += "\nand " + std::to_string(lines.size() - shown) + " more";
    return note;
}

}  // namespace scheduled
