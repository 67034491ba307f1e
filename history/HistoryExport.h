// The stored result pages as CSV: a header row, then a row per link of every finished check with
// the site, the settings, the time of the check (local with its offset, and UTC), the keyword,
// the rank, the link, a mark on the link that matched and the blocks of the check's first page
// (FeaturesText, empty where not known); every field quoted, CR LF after every row. Failed checks
// hold no page and have no rows. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "history/HistoryStore.h"

namespace history {

// "2026-05-01T12:00:00+02:00": the moment in the local time zone, with its offset from UTC.
std::string LocalIsoWithOffset(std::int64_t secondsSinceEpoch);

// The keywords in the order given, each one's checks oldest first. The text goes to sink in
// pieces (a whole history may be larger than the memory); what sink throws comes through. False
// when the store failed; its Error() says why, and sink may have had the first pieces.
bool ResultPagesCsv(HistoryStore& store, const std::vector<KeywordKey>& keywords,
                    const std::function<void(std::string_view)>& sink);
// A row per check of the keywords, each keyword's checks oldest first, after a header: the local
// date and time ("2026-05-02 14:00:00", as a spreadsheet reads a date), the site, the settings
// that differ from the defaults ("country de; mobile"), the keyword, the position ("n/a" when not
// found, "failed: REASON"), the change against the series' previous finished check ("+3", "-2",
// "0", "new", "lost" or empty), the matching link and the blocks of its first page. Quoted and
// ended as the other export. False when the store failed, with out holding nothing.
bool PositionsCsv(HistoryStore& store, const std::vector<KeywordKey>& keywords, std::string& out);

// The same into out, which holds nothing after a failure.
bool ResultPagesCsv(HistoryStore& store, const std::string& site,
                    const std::vector<std::string>& keywords, int codePage, std::string& out);

}  // namespace history
