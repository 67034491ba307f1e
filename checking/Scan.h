// The rank scan of one keyword: its pages through the page source, the match, the outcome.
#pragma once

#include <functional>
#include <string>

#include "checking/PageSource.h"
#include "checking/ScanOutcome.h"
#include "text/SearchSettings.h"

namespace checking {

// What a window shows of a scan while it runs; each is called where the scan reaches that point,
// before it lets pending messages through. Any may be left empty.
struct ScanView {
    std::function<void()> started;
    std::function<void(int page)> pageStarting;  // page (0-based) is about to be asked for
    std::function<void(int page)> pageFetched;   // page (0-based) arrived and is read next
    std::function<void(int rank, const std::string& link)> linkSeen;  // rank 1-based
    std::function<void()> ended;  // every page read, before the outcome is returned
    std::function<void()> stopped;
    std::function<void(const std::string& keyword, const ScanOutcome& outcome)> failed;
};

// features with held set for each block among whose links one holds the site of url; the links
// go, since nothing after the scan needs them.
text::PageFeatures HeldFeatures(text::PageFeatures features, const std::string& url);

// Scans up to pageCount pages for keyword, under settings, for the first link that holds url
// (letter case ignored). Stops before a page once SearchActive is cleared.
ScanOutcome Scan(PageSource& pages, const std::string& keyword, const std::string& url,
                 int pageCount, const text::SearchSettings& settings, const ScanView& view = {});

}  // namespace checking
