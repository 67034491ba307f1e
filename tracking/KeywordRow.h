// One row of a site's keyword table, and the rule a check applies to it.
#pragma once

#include <string>
#include <vector>

#include "tracking/TrackingData.h"

struct KeywordRow {
    std::string Keyword;
    std::string Position;  // "7", "n/a" when not found, "" before the first check
    std::string Best;      // the lowest position seen so far, or ""
    std::string Date;      // the short date of the last check, or ""

    bool operator==(const KeywordRow&) const = default;
};

namespace tracking {

// The table's rows, line i of each of the four texts in row i; a short group gives empty texts.
std::vector<KeywordRow> KeywordRowsOf(const TURLKeywords& keywords);
// The four texts of the rows, each line ended by CR LF; no rows give four empty texts.
void StoreKeywordRows(const std::vector<KeywordRow>& rows, TURLKeywords& keywords);

// The row after a check that found the site at position (0: not found) on the date today. The best
// is the lower of the old best (or, without one, the position before this check) and the new
// position; a text that reads as no number, or as 999999, is no value.
KeywordRow CheckedRow(const KeywordRow& row, int position, const std::string& today);

}  // namespace tracking
