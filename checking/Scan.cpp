#include "checking/Scan.h"

#include "base/CodePage.h"
#include "checking/RunState.h"
#include "platform/Forms.h"
#include "text/GoogleUtils.h"
#include "text/SearchQuery.h"

using namespace base;
using namespace platform;

namespace checking {

text::PageFeatures HeldFeatures(text::PageFeatures features, const std::string& url) {
    const std::string target = AnsiLowerCase(url);
    for (const auto& [block, link] : features.links)
        if (text::LinkHoldsSite(link, target)) features.held |= text::FeatureBit(block);
    features.links.clear();
    return features;
}

ScanOutcome Scan(PageSource& pages, const std::string& keyword, const std::string& url,
                 int pageCount, const text::SearchSettings& settings, const ScanView& view) {
    const browser::Device device = text::searchsettings::IsMobile(settings)
                                       ? browser::Device::Mobile
                                       : browser::Device::Desktop;
    const std::string target = AnsiLowerCase(url);
    ScanOutcome outcome;
    outcome.settings = settings;
    int found = -1;
    int seen = 0;  // links of the earlier pages
    auto stopped = [&] {
        if (view.stopped) view.stopped();
        outcome.stopped = true;
        return outcome;
    };
    if (view.started) view.started();
    for (int page = 0; page < pageCount; ++page) {
        if (!SearchActive) return stopped();
        if (view.pageStarting) view.pageStarting(page);
        const FetchResult fetched = pages.Fetch(text::BuildQueryUrl(keyword, page, settings), page,
                                                seen, keyword, device, url);
        if (fetched.kind == FetchResult::Kind::Stopped) return stopped();
        if (fetched.kind != FetchResult::Kind::Page) {
            outcome.refused = fetched.kind == FetchResult::Kind::Refused;
            outcome.failure = fetched.reason;
            outcome.askedForPerson = fetched.askedForPerson;
            if (view.failed) view.failed(keyword, outcome);
            return outcome;
        }
        if (view.pageFetched) view.pageFetched(page);
        Application->ProcessMessages();
        const ScannedPage& result = fetched.page;
        if (page == 0) outcome.features = HeldFeatures(result.features, url);
        const int count = static_cast<int>(result.links.size());
        for (int i = 0; i < count; ++i) {
            const std::string& link = result.links[static_cast<std::size_t>(i)];
            const int rank = result.firstRank + i;
            if (found == -1 && text::LinkHoldsSite(link, target)) {
                found = rank;
                outcome.match = link;
            }
            outcome.links.push_back({rank + 1, link});
            if (view.linkSeen) view.linkSeen(rank + 1, link);
        }
        seen += count;
        if (found != -1 || !result.hasNext) break;
    }
    if (view.ended) view.ended();
    Application->ProcessMessages();
    outcome.position = found + 1;
    return outcome;
}

}  // namespace checking
