#include "history/HistoryView.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace history {

std::vector<TableRow> TableRows(const std::vector<CheckRecord>& checks) {
    std::vector<const CheckRecord*> order;
    order.reserve(checks.size());
    for (const CheckRecord& c : checks) order.push_back(&c);
    // The stored text sorts as the time does; the id breaks ties in the order of storing.
    std::stable_sort(order.begin(), order.end(), [](const CheckRecord* a, const CheckRecord* b) {
        return std::tie(a->time, a->id) < std::tie(b->time, b->id);
    });
    std::map<std::pair<std::string, int>, int> best;
    std::vector<TableRow> rows;
    rows.reserve(order.size());
    for (const CheckRecord* c : order) {
        int& b = best[{c->keyword, c->codePage}];
        if (c->position > 0 && (b == 0 || c->position < b)) b = c->position;
        rows.push_back(
            {ParseUtcIso(c->time), c->keyword, c->codePage, c->position, b, c->matchLink});
    }
    std::reverse(rows.begin(), rows.end());
    return rows;
}

int AxisMaximum(int worstPosition) {
    if (worstPosition <= 0) return 10;
    return worstPosition + std::max(1, (worstPosition + 9) / 10);
}

ChartData BuildChart(const std::vector<std::vector<CheckRecord>>& checksByKeyword) {
    ChartData chart;
    int worst = 0;
    bool any = false;
    for (const std::vector<CheckRecord>& checks : checksByKeyword) {
        ChartSeries series;
        if (!checks.empty()) {
            series.keyword = checks.front().keyword;
            series.codePage = checks.front().codePage;
        }
        bool open = false;
        for (const CheckRecord& c : checks) {
            const std::int64_t t = ParseUtcIso(c.time);
            if (!any || t < chart.firstTime) chart.firstTime = t;
            if (!any || t > chart.lastTime) chart.lastTime = t;
            any = true;
            if (c.position <= 0) {
                series.misses.push_back(t);
                open = false;
                continue;
            }
            if (!open) series.segments.emplace_back();
            open = true;
            series.segments.back().push_back({t, c.position});
            worst = std::max(worst, c.position);
        }
        chart.series.push_back(std::move(series));
    }
    // Nothing checked yet: the time axis shows today rather than the epoch.
    if (!any) chart.firstTime = chart.lastTime = ParseUtcIso(UtcNowIso());
    chart.axisMax = AxisMaximum(worst);
    return chart;
}

}  // namespace history
