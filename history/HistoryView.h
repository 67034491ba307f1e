// What the history window shows, worked out without Qt: each check's movement, the table's rows,
// the chart's series and axes, and the positions of another site on the stored result pages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/HistoryStore.h"

namespace history {

// The change of a check against the previous check of its series that ran to its end.
struct Movement {
    enum Kind {
        None,  // a failed check, the first check not finding the site, or a miss after a miss
        Up,    // places: how many places better
        Down,  // places: how many places worse
        Same,
        New,   // found after not found, or found by the first check
        Lost,  // found before, not found now
    };
    Kind kind = None;
    int places = 0;
    bool operator==(const Movement&) const = default;
};

// previous: the position of the previous finished check of the series (0: it did not find the
// site), nothing when there is none.
Movement MovementOf(const CheckRecord& check, std::optional<int> previous);
// The same of a check that ran to its end with position (0: not found).
Movement MovementOf(int position, std::optional<int> previous);
// "+3", "-2", "0", "new", "lost", or "" for None.
std::string MovementText(const Movement& m);
// The blocks of the check's first page as the table and the exports write them (FeaturesText);
// "" where they are not known.
std::string FeaturesShown(const CheckRecord& check);
std::string FeaturesShown(const CompactCheck& check);

// The movement of each check, in the order given; checks of any series and order.
std::vector<Movement> Movements(const std::vector<CheckRecord>& checks);

// The change of the newest check of a series that ran to its end, and the check before it.
struct LatestChange {
    Movement movement;
    std::int64_t time = 0;        // of the newest finished check
    std::optional<int> previous;  // the finished check before it (0: not found); none: the first
    std::int64_t previousTime = 0;
};
// Of checks (any series, oldest first as the store gives them), those of key; nothing when none
// of them ran to its end.
std::optional<LatestChange> LatestChangeOf(const std::vector<CheckRecord>& checks,
                                           const SeriesKey& key);

// The settings that differ from the defaults, to name a series by: the country in capitals as
// ISO writes it ("DE"), the language ("de"), the device ("mobile"), the location. Empty for a
// check with the default settings.
std::vector<std::string> SettingsParts(const text::SearchSettings& settings);

struct TableRow {
    std::int64_t time;  // seconds since the epoch, UTC
    std::string keyword;
    int codePage;
    text::SearchSettings settings;
    int position;  // 0: not found, or failed
    int best;      // the best position of the series up to this check; 0 while none was found
    Movement movement;
    std::string link;
    bool failed = false;
    std::string failure;
};

// A table row read in place from its check, which must outlive it.
struct TableEntry {
    std::uint32_t list;   // which of the lists given
    std::uint32_t check;  // in that list's checks
    int best;             // as TableRow's
    Movement movement;
};

// Newest first; checks of one moment keep the order they were stored in, newest first too. Each
// list is one keyword's checks (or any checks at all: a series is told by its list and number).
std::vector<TableEntry> TableEntries(const std::vector<const CompactChecks*>& lists);
std::vector<TableRow> TableRows(const std::vector<CheckRecord>& checks);

struct ChartPoint {
    std::int64_t time;
    int position;  // 0 for a miss or a failure
    Movement movement;
    std::string_view link;  // the matching link
    bool failed = false;
    // A FeatureBit per block of its first page that held the site; beside failed, in room a
    // point of 100,000 has anyway.
    std::uint16_t held = 0;
    std::string_view failure;  // its reason
};

// One keyword and setting's line: it breaks wherever a check did not find the site, and those
// checks are marked at the bottom edge instead; failed checks have a marker of their own there.
struct ChartSeries {
    std::string keyword;
    int codePage = 1252;
    text::SearchSettings settings;
    std::string compared;  // the text of another site whose positions these are; "" for ours
    std::vector<std::vector<ChartPoint>> segments;
    std::vector<ChartPoint> misses;
    std::vector<ChartPoint> failures;
};

struct ChartData {
    std::vector<ChartSeries> series;
    int axisMin = 1;
    int axisMax = 10;  // the worst position seen plus a margin; the bottom edge
    std::int64_t firstTime = 0;
    std::int64_t lastTime = 0;
    // What the points' texts are read from.
    std::vector<std::shared_ptr<const CompactChecks>> sources;
};

// The worst position plus a tenth of it, at least one, so the worst point never sits on the edge
// where the misses are drawn. Ten when nothing was found.
int AxisMaximum(int worstPosition);
// Where the position axis begins above position 1: a little room, so the points of position 1 are
// drawn inside the plot rather than on its edge.
double PositionAxisTop(int axisMin, int axisMax);
// The distance of the position axis' lines: 1, 2 or 5 times a power of ten, the smallest that
// draws at most maxLines lines.
int PositionStep(int axisMin, int axisMax, int maxLines = 8);

// The time axis: its span, its number of labels, and the finest unit they name. Labels a day or
// more apart name the date; closer ones also the time, to the minute or, closer still, the
// second; so no two labels read the same.
struct TimeAxis {
    enum Unit { Days, Minutes, Seconds };
    std::int64_t first = 0;
    std::int64_t last = 0;
    int labels = 2;
    Unit unit = Days;
};
TimeAxis ChooseTimeAxis(std::int64_t first, std::int64_t last, int maxLabels = 6);

// byKeyword: each keyword's checks, oldest first, of any settings: a series each setting.
// compared (optional): the positions of the site named by comparedText on the same checks
// (ComparedChecks), a series each as well.
ChartData BuildChart(std::vector<std::shared_ptr<const CompactChecks>> byKeyword,
                     std::vector<std::shared_ptr<const CompactChecks>> compared = {},
                     const std::string& comparedText = {});
ChartData BuildChart(const std::vector<std::vector<CheckRecord>>& checksByKeyword,
                     const std::vector<std::vector<CheckRecord>>& compared = {},
                     const std::string& comparedText = {});

// The position of the first stored link that holds text, ignoring letter case as the scan does
// (through the active code page); 0 when none does or text is empty.
int PositionOn(const std::vector<ResultLink>& links, const std::string& text, std::string* link);
// The finished checks (with their links) as if they had looked for text: position and matching
// link from the stored links. A check whose stored links do not hold it is a miss: the scan kept
// only the pages up to its own site. Failed checks hold no page and are left out.
std::vector<CheckRecord> ComparedChecks(const std::vector<CheckRecord>& checksWithLinks,
                                        const std::string& text);

}  // namespace history
