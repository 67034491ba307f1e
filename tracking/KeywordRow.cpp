#include "tracking/KeywordRow.h"

using namespace base;

namespace tracking {

namespace {

// A Position or Best without a value reads as this.
constexpr int kNoRank = 999999;

bool ReadRank(const std::string& text, int& value) {
    return TryStrToInt(text, value) && value != kNoRank;
}

}  // namespace

std::vector<KeywordRow> KeywordRowsOf(const TURLKeywords& keywords) {
    const std::vector<std::string> words = SplitLines(keywords.Keywords);
    const std::vector<std::string> positions = SplitLines(keywords.Positions);
    const std::vector<std::string> bests = SplitLines(keywords.Bests);
    const std::vector<std::string> dates = SplitLines(keywords.Dates);
    auto line = [](const std::vector<std::string>& lines, std::size_t i) {
        return i < lines.size() ? lines[i] : std::string();
    };
    std::vector<KeywordRow> rows;
    rows.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        rows.push_back({words[i], line(positions, i), line(bests, i), line(dates, i)});
    return rows;
}

void StoreKeywordRows(const std::vector<KeywordRow>& rows, TURLKeywords& keywords) {
    keywords.Keywords.clear();
    keywords.Positions.clear();
    keywords.Bests.clear();
    keywords.Dates.clear();
    for (const KeywordRow& row : rows) {
        keywords.Keywords += row.Keyword + "\r\n";
        keywords.Positions += row.Position + "\r\n";
        keywords.Bests += row.Best + "\r\n";
        keywords.Dates += row.Date + "\r\n";
    }
}

KeywordRow CheckedRow(const KeywordRow& row, int position, const std::string& today) {
    KeywordRow next = row;
    // The best so far, or else the previous position (read before this check replaces it).
    int best = kNoRank;
    if (!ReadRank(row.Best, best) && !ReadRank(row.Position, best)) best = kNoRank;
    if (best != kNoRank) next.Best = std::to_string(best);
    if (position > 0) {
        next.Position = std::to_string(position);
        if (position < best) next.Best = std::to_string(position);
    } else {
        next.Position = "n/a";
    }
    next.Date = today;
    return next;
}

}  // namespace tracking
