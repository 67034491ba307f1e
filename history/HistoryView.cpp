#include "history/HistoryView.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "base/CodePage.h"
#include "text/GoogleUtils.h"

namespace history {

namespace {

// Checks by their series, read in place: a history of 100,000 checks copies no key a check.
struct SeriesLess {
    static auto Tie(const CheckRecord* c) {
        return std::tie(c->site, c->keyword, c->codePage, c->settings.country, c->settings.language,
                        c->settings.device, c->settings.location);
    }
    bool operator()(const CheckRecord* a, const CheckRecord* b) const { return Tie(a) < Tie(b); }
};

// Oldest first; the stored text sorts as the time does, and the id breaks ties in the order of
// storing.
std::vector<const CheckRecord*> InTimeOrder(const std::vector<CheckRecord>& checks) {
    std::vector<const CheckRecord*> order;
    order.reserve(checks.size());
    for (const CheckRecord& c : checks) order.push_back(&c);
    auto earlier = [](const CheckRecord* a, const CheckRecord* b) {
        return std::tie(a->time, a->id) < std::tie(b->time, b->id);
    };
    // A keyword's checks come from the store in this order already.
    if (!std::is_sorted(order.begin(), order.end(), earlier))
        std::stable_sort(order.begin(), order.end(), earlier);
    return order;
}

// The movement of each check of ordered (oldest first), in that order.
std::vector<Movement> MovementsInOrder(const std::vector<const CheckRecord*>& ordered) {
    std::map<const CheckRecord*, int, SeriesLess> last;  // the last finished check's position
    std::vector<Movement> moves;
    moves.reserve(ordered.size());
    for (const CheckRecord* c : ordered) {
        const auto it = last.find(c);
        moves.push_back(
            MovementOf(*c, it != last.end() ? std::optional<int>(it->second) : std::nullopt));
        if (!c->failed) last[c] = c->position;
    }
    return moves;
}

}  // namespace

Movement MovementOf(const CheckRecord& check, std::optional<int> previous) {
    if (check.failed) return {};
    return MovementOf(check.position, previous);
}

Movement MovementOf(int position, std::optional<int> previous) {
    const bool before = previous.has_value() && *previous > 0;
    if (position <= 0) return before ? Movement{Movement::Lost, 0} : Movement{};
    if (!before) return {Movement::New, 0};
    const int places = *previous - position;
    if (places > 0) return {Movement::Up, places};
    if (places < 0) return {Movement::Down, -places};
    return {Movement::Same, 0};
}

std::string FeaturesShown(const CheckRecord& check) {
    return check.features ? text::FeaturesText(*check.features) : std::string();
}

std::string FeaturesShown(const CompactCheck& check) {
    return check.featuresKnown ? text::FeaturesText(*check.Features()) : std::string();
}

std::string MovementText(const Movement& m) {
    switch (m.kind) {
        case Movement::Up:
            return "+" + std::to_string(m.places);
        case Movement::Down:
            return "-" + std::to_string(m.places);
        case Movement::Same:
            return "0";
        case Movement::New:
            return "new";
        case Movement::Lost:
            return "lost";
        case Movement::None:
            break;
    }
    return {};
}

std::vector<Movement> Movements(const std::vector<CheckRecord>& checks) {
    const std::vector<const CheckRecord*> ordered = InTimeOrder(checks);
    const std::vector<Movement> inOrder = MovementsInOrder(ordered);
    std::vector<Movement> moves(checks.size());
    // The distance of a pointer from the start of checks is the index the caller knows the check
    // by. Given newest first, the oldest of two checks comes first in ordered, yet its movement
    // goes to moves[1].
    for (std::size_t i = 0; i < ordered.size(); ++i)
        moves[static_cast<std::size_t>(ordered[i] - checks.data())] = inOrder[i];
    return moves;
}

std::optional<LatestChange> LatestChangeOf(const std::vector<CheckRecord>& checks,
                                           const SeriesKey& key) {
    // Filed as the store files it, so an ASCII keyword's checks from any code page are one series.
    SeriesKey wanted = key;
    wanted.codePage = base::FilingCodePage({key.site, key.keyword}, key.codePage);
    const CheckRecord* newest = nullptr;
    const CheckRecord* before = nullptr;
    for (const CheckRecord* c : InTimeOrder(checks)) {
        if (c->failed || !(KeyOf(*c) == wanted)) continue;
        before = newest;
        newest = c;
    }
    if (newest == nullptr) return std::nullopt;
    LatestChange change;
    change.time = ParseUtcIso(newest->time);
    if (before != nullptr) {
        change.previous = before->position;
        change.previousTime = ParseUtcIso(before->time);
    }
    change.movement = MovementOf(*newest, change.previous);
    return change;
}

std::vector<std::string> SettingsParts(const text::SearchSettings& s) {
    std::vector<std::string> parts;
    if (!s.country.empty()) parts.push_back(base::AnsiUpperCase(s.country));
    if (text::searchsettings::LanguageSent(s) != text::searchsettings::kDefaultLanguage)
        parts.push_back(s.language);
    if (text::searchsettings::IsMobile(s)) parts.push_back(text::searchsettings::kMobile);
    if (!s.location.empty()) parts.push_back(s.location);
    return parts;
}

namespace {

// The checks of lists (each oldest first) in one time order, oldest first, ties in the order of
// the lists.
std::vector<std::pair<std::uint32_t, std::uint32_t>> InTimeOrder(
    const std::vector<const CompactChecks*>& lists) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
    std::size_t count = 0;
    for (const CompactChecks* list : lists) count += list->checks.size();
    order.reserve(count);
    for (std::uint32_t l = 0; l < lists.size(); ++l)
        for (std::uint32_t c = 0; c < lists[l]->checks.size(); ++c) order.emplace_back(l, c);
    if (lists.size() > 1)
        std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
            const CompactCheck& x = lists[a.first]->checks[a.second];
            const CompactCheck& y = lists[b.first]->checks[b.second];
            return std::pair(x.time, x.id) < std::pair(y.time, y.id);
        });
    return order;
}

// A finished check's effect on its series: the last position it had, and the best.
struct SeriesState {
    std::optional<int> last;
    int best = 0;
    Movement Next(const CompactCheck& c) {
        if (c.failed) return {};
        Movement m = MovementOf(c.position, last);
        last = c.position;
        if (c.position > 0 && (best == 0 || c.position < best)) best = c.position;
        return m;
    }
};

}  // namespace

std::vector<TableEntry> TableEntries(const std::vector<const CompactChecks*>& lists) {
    // Each list's series by a number of their own, as the lists never share one.
    std::vector<std::size_t> firstSeries;
    std::size_t series = 0;
    for (const CompactChecks* list : lists) {
        firstSeries.push_back(series);
        series += list->series.size();
    }
    std::vector<SeriesState> states(series);
    std::vector<TableEntry> entries;
    const auto order = InTimeOrder(lists);
    entries.reserve(order.size());
    for (const auto& [l, i] : order) {
        const CompactCheck& c = lists[l]->checks[i];
        SeriesState& state = states[firstSeries[l] + c.series];
        const Movement m = state.Next(c);
        entries.push_back({l, i, state.best, m});
    }
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::vector<TableRow> TableRows(const std::vector<CheckRecord>& checks) {
    const CompactChecks compact = Compact(checks);
    std::vector<TableRow> rows;
    rows.reserve(checks.size());
    for (const TableEntry& e : TableEntries({&compact})) {
        const CompactCheck& c = compact.checks[e.check];
        const CompactChecks::Series& s = compact.SeriesOf(c);
        rows.push_back({c.time, s.keyword, s.codePage, s.settings, c.position, e.best, e.movement,
                        compact.Text(c.link), c.failed, compact.Text(c.failure)});
    }
    return rows;
}

double PositionAxisTop(int axisMin, int axisMax) {
    return axisMin - std::max(0.5, (axisMax - axisMin) * 0.04);
}

int AxisMaximum(int worstPosition) {
    if (worstPosition <= 0) return 10;
    // The tenth is rounded up: 1 gives 2, 10 gives 11 and 23 gives 26.
    return worstPosition + std::max(1, (worstPosition + 9) / 10);
}

int PositionStep(int axisMin, int axisMax, int maxLines) {
    // Widened before subtracting, so far apart limits do not overflow an int.
    const long long span = std::max(1LL, static_cast<long long>(axisMax) - axisMin);
    // Tries 1, 2, 5, 10, 20 and so on and takes the first that fits. From 1 to 46 with eight lines
    // the span is 45: 45, 22 and 9 are too many, 45 / 10 = 4 fits, so the step is 10. The second
    // condition ends the search whatever maxLines is.
    for (long long power = 1;; power *= 10)
        for (long long factor : {1, 2, 5})
            if (span / (factor * power) <= maxLines || factor * power >= span)
                return static_cast<int>(factor * power);
}

TimeAxis ChooseTimeAxis(std::int64_t first, std::int64_t last, int maxLabels) {
    TimeAxis axis;
    // A single moment still gets half a day either side, and a span a little room, so no point
    // is drawn on the frame, half hidden and hard to point at.
    if (last <= first) {
        first -= 12 * 3600;
        last += 12 * 3600;
    } else {
        // A fortieth of the span on each side, at least a second: ten days get six hours at either
        // end.
        const std::int64_t margin = std::max<std::int64_t>(1, (last - first) / 40);
        first -= margin;
        last += margin;
    }
    axis.first = first;
    axis.last = last;
    const std::int64_t span = last - first;
    // No more labels than there are whole seconds, so neighbours are at least a second apart. Two
    // is the least, even for a smaller maxLabels, which keeps the division below from dividing by
    // zero.
    axis.labels = static_cast<int>(std::clamp<std::int64_t>(span + 1, 2, std::max(2, maxLabels)));
    // A single moment spans 86400 seconds; six labels leave 17280 between them, so they name
    // minutes.
    const std::int64_t apart = span / (axis.labels - 1);
    // A local day may last 25 hours where the clock goes back: dates a day apart could repeat.
    if (apart >= 25 * 3600)
        axis.unit = TimeAxis::Days;
    else if (apart >= 60)
        axis.unit = TimeAxis::Minutes;
    else
        axis.unit = TimeAxis::Seconds;
    return axis;
}

namespace {

// One series of checks of one setting, oldest first.
ChartSeries SeriesOf(const CompactChecks& list, const std::vector<const CompactCheck*>& checks,
                     const std::string& compared, int& worst) {
    ChartSeries series;
    const CompactChecks::Series& key = list.SeriesOf(*checks.front());
    series.keyword = key.keyword;
    series.codePage = key.codePage;
    series.settings = key.settings;
    series.compared = compared;
    SeriesState state;
    bool open = false;
    for (const CompactCheck* c : checks) {
        ChartPoint point{c->time,
                         c->position,
                         state.Next(*c),
                         list.Text(c->link),
                         c->failed,
                         c->featuresKnown ? c->held : std::uint16_t(0),
                         list.Text(c->failure)};
        if (c->failed) {
            // Says nothing about the rank: the line goes on over it.
            series.failures.push_back(point);
            continue;
        }
        if (c->position <= 0) {
            series.misses.push_back(point);
            open = false;
            continue;
        }
        if (!open) series.segments.emplace_back();
        open = true;
        worst = std::max(worst, c->position);
        series.segments.back().push_back(point);
    }
    return series;
}

// compared: "" for our own site's checks.
void AddSeries(ChartData& chart, const std::vector<std::shared_ptr<const CompactChecks>>& byKeyword,
               const std::string& compared, bool& any, int& worst) {
    for (const std::shared_ptr<const CompactChecks>& list : byKeyword) {
        chart.sources.push_back(list);
        if (list->checks.empty()) {
            // A keyword without checks keeps its place among the lines.
            if (compared.empty()) chart.series.emplace_back();
            continue;
        }
        if (!any || list->checks.front().time < chart.firstTime)
            chart.firstTime = list->checks.front().time;
        if (!any || list->checks.back().time > chart.lastTime)
            chart.lastTime = list->checks.back().time;
        any = true;
        // A series per setting, in the order of their first check.
        std::vector<std::vector<const CompactCheck*>> bySeries(list->series.size());
        std::vector<std::uint32_t> firstSeen;
        for (const CompactCheck& c : list->checks) {
            if (bySeries[c.series].empty()) firstSeen.push_back(c.series);
            bySeries[c.series].push_back(&c);
        }
        for (std::uint32_t series : firstSeen)
            chart.series.push_back(SeriesOf(*list, bySeries[series], compared, worst));
    }
}

std::vector<std::shared_ptr<const CompactChecks>> Compacts(
    const std::vector<std::vector<CheckRecord>>& lists) {
    std::vector<std::shared_ptr<const CompactChecks>> compacts;
    for (const std::vector<CheckRecord>& checks : lists)
        compacts.push_back(std::make_shared<const CompactChecks>(Compact(checks)));
    return compacts;
}

}  // namespace

ChartData BuildChart(std::vector<std::shared_ptr<const CompactChecks>> byKeyword,
                     std::vector<std::shared_ptr<const CompactChecks>> compared,
                     const std::string& comparedText) {
    ChartData chart;
    int worst = 0;
    bool any = false;
    AddSeries(chart, byKeyword, {}, any, worst);
    if (!comparedText.empty()) AddSeries(chart, compared, comparedText, any, worst);
    // Nothing checked yet: the time axis shows today rather than the epoch.
    if (!any) chart.firstTime = chart.lastTime = ParseUtcIso(UtcNowIso());
    chart.axisMax = AxisMaximum(worst);
    return chart;
}

ChartData BuildChart(const std::vector<std::vector<CheckRecord>>& checksByKeyword,
                     const std::vector<std::vector<CheckRecord>>& compared,
                     const std::string& comparedText) {
    return BuildChart(Compacts(checksByKeyword), Compacts(compared), comparedText);
}

int PositionOn(const std::vector<ResultLink>& links, const std::string& text, std::string* link) {
    // The scan's own rule.
    const std::string target = base::AnsiLowerCase(text);
    for (const ResultLink& l : links) {
        if (text::LinkHoldsSite(l.link, target)) {
            if (link != nullptr) *link = l.link;
            return l.rank;
        }
    }
    return 0;
}

std::vector<CheckRecord> ComparedChecks(const std::vector<CheckRecord>& checksWithLinks,
                                        const std::string& text) {
    std::vector<CheckRecord> compared;
    for (const CheckRecord& c : checksWithLinks) {
        if (c.failed) continue;
        CheckRecord r = c;
        r.links.clear();
        r.matchLink.clear();
        // Which blocks hold the other site was never asked.
        r.features.reset();
        r.position = PositionOn(c.links, text, &r.matchLink);
        compared.push_back(std::move(r));
    }
    return compared;
}

}  // namespace history
