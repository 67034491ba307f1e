// The History window's chart, the one part of the window that needs Qt Charts. It is built twice:
// linked into the tests, benchmarks and tools, and as a module of its own that the program maps
// only when a History window first shows a chart, so a start that opens none maps none of Qt
// Charts. The module links Qt alone: what needs the program's code (names in the code page, the
// axes' choice, tooltips) is worked out by the window and handed over, or asked for on hover.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "history/HistoryView.h"
#include "text/PageFeatures.h"

class QWidget;

namespace history {

// The blocks that can hold the site, as the chart marks the checks where they did: a letter in a
// box of its own above the check's point, named in the legend, so no colour has to tell them.
struct HeldBlock {
    text::PageFeature feature;
    char letter;
    const char* legend;
};
inline constexpr HeldBlock kHeldBlocks[] = {
    {text::PageFeature::FeaturedSnippet, 'F', "Site in the featured snippet"},
    {text::PageFeature::LocalPack, 'L', "Site in the local pack"},
    {text::PageFeature::AiOverview, 'A', "Site in the AI overview"},
};

// What one chart shows: the data, read in place for as long as it is shown, and what the window
// worked out for it.
struct ChartShown {
    std::shared_ptr<const ChartData> data;
    std::vector<QString> names;  // each series' name, as typed
    TimeAxis time;
    double positionTop = 0;  // PositionAxisTop
    int positionStep = 1;    // PositionStep
};

// The words of a point's tooltip, asked for when the pointer comes to the point; context is the
// one given with it.
using ChartTip = QString (*)(const void* context, const ChartSeries& series,
                             const ChartPoint& point);

struct ChartTable {
    // kChartTableVersion, raised with each change of the table's shape: a module of another shape
    // is refused rather than called.
    int version;
    // A chart view in parent, named "historyChart", showing shown.
    QWidget* (*make)(QWidget* parent, ChartShown shown, ChartTip tip, const void* context);
    // view (made by make) shows shown instead of what it showed.
    void (*show)(QWidget* view, ChartShown shown);
};
inline constexpr int kChartTableVersion = 1;

// The module's file name and its one entry, which returns its table.
inline constexpr const char* kChartModuleName = "placewatch-chart.so";
inline constexpr const char* kChartEntry = "placewatch_chart_table";

// The table linked into this program: only the tests, benchmarks and tools link it.
const ChartTable& LinkedChartTable();

// Loaded when first asked for and kept to the end, as is a failure; nullptr when it cannot be,
// error (when given) saying why.
const ChartTable* LoadChart(QString* error = nullptr);
// The module beside the program (a portable copy, the build) first, else the one in its private
// folder; the one beside when neither is there, which then fails to load.
std::string FindChartModule(const std::string& programFolder);

// The charts shown next come from table (LinkedChartTable()), or, with none, from the module at
// path (empty: found as the program finds it); a module loaded before stays mapped.
void SetChartForTesting(const ChartTable* table, const std::string& path = {});

}  // namespace history
