// Input: the bytes of a tracking data file. Reading, through the program's own text functions,
// either fails with the platform's own error or gives sites whose four keyword texts hold the same
// number of lines; written back and read again, they come back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tracking/TrackingData.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::vector<tracking::TrackedSite> ReadSites(std::string_view text) {
    std::vector<tracking::TrackedSite> sites;
    tracking::ReadTrackingText(
        text, [&](tracking::TrackedSite site) { sites.push_back(std::move(site)); });
    return sites;
}

std::size_t LineCount(const std::string& text) {
    return base::SplitLines(text).size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<tracking::TrackedSite> sites;
    try {
        sites = ReadSites(text);
    } catch (const base::EPlatformError&) {
        return 0;
    }
    std::vector<std::pair<std::string_view, const TURLKeywords*>> views;
    for (const auto& site : sites) {
        const TURLKeywords& k = *site.Keywords;
        const std::size_t n = LineCount(k.Keywords);
        Check(LineCount(k.Positions) == n && LineCount(k.Bests) == n && LineCount(k.Dates) == n);
        views.emplace_back(site.Url, &k);
    }
    // Every line read came from a line of the file, so it holds no line break and survives.
    const auto again = ReadSites(tracking::TrackingText(views));
    Check(again.size() == sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) {
        Check(again[i].Url == sites[i].Url);
        Check(again[i].Keywords->Keywords == sites[i].Keywords->Keywords);
        Check(again[i].Keywords->Positions == sites[i].Keywords->Positions);
        Check(again[i].Keywords->Bests == sites[i].Keywords->Bests);
        Check(again[i].Keywords->Dates == sites[i].Keywords->Dates);
    }
    return 0;
}
