// The stored result pages of some keywords as CSV: date, keyword, rank, link and a mark on the
// link that matched, a row per link, every field quoted, CR LF after every row. No Qt.
#pragma once

#include <string>
#include <vector>

#include "history/HistoryStore.h"

namespace history {

// The keywords in the order given, each one's checks oldest first. False when the store failed;
// its Error() says why and out holds nothing.
bool ResultPagesCsv(HistoryStore& store, const std::string& site,
                    const std::vector<std::string>& keywords, int codePage, std::string& out);

}  // namespace history
