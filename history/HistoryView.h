// What the history window shows, worked out without Qt: the table's rows and the chart's series.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/HistoryStore.h"

namespace history {

struct TableRow {
    std::int64_t time;  // seconds since the epoch, UTC
    std::string keyword;
    int codePage;
    int position;  // 0: not found
    int best;      // the best position up to this check; 0 while none was found
    std::string link;
};

// Newest first; checks of one moment keep the order they were stored in, newest first too.
std::vector<TableRow> TableRows(const std::vector<CheckRecord>& checks);

struct ChartPoint {
    std::int64_t time;
    int position;
};

// One keyword's line: it breaks wherever a check did not find the site, and those checks are
// marked at the bottom edge instead.
struct ChartSeries {
    std::string keyword;
    int codePage = 1252;
    std::vector<std::vector<ChartPoint>> segments;
    std::vector<std::int64_t> misses;
};

struct ChartData {
    std::vector<ChartSeries> series;
    int axisMin = 1;
    int axisMax = 10;  // the worst position seen plus a margin; the bottom edge
    std::int64_t firstTime = 0;
    std::int64_t lastTime = 0;
};

// The worst position plus a tenth of it, at least one, so the worst point never sits on the edge
// where the misses are drawn. Ten when nothing was found.
int AxisMaximum(int worstPosition);

// checksByKeyword: each keyword's checks, oldest first.
ChartData BuildChart(const std::vector<std::vector<CheckRecord>>& checksByKeyword);

}  // namespace history
