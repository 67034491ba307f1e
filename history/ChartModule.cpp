// Finding and loading the History window's chart library (declared in HistoryChart.h).
#include <QLibrary>

#include "base/Files.h"
#include "history/HistoryChart.h"
#include "platform/QtText.h"

namespace history {

namespace {

struct Loading {
    bool tried = false;
    const ChartTable* table = nullptr;
    QString failure;
    const ChartTable* tableForTesting = nullptr;
    std::string pathForTesting;
};

Loading& State() {
    static Loading state;
    return state;
}

const ChartTable* Load(const std::string& path, QString& failure) {
    const QString file = platform::PathToQString(path);
    QLibrary library(file);
    // Never unloaded: the charts' items and their code live in it to the end.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        failure = library.errorString();
        return nullptr;
    }
    using Entry = const ChartTable* (*)();
    const auto entry = reinterpret_cast<Entry>(library.resolve(kChartEntry));
    if (entry == nullptr) {
        failure = file + QStringLiteral(" is not a chart library of Placewatch: it has no ") +
                  QLatin1String(kChartEntry);
        return nullptr;
    }
    const ChartTable* table = entry();
    if (table == nullptr || table->version != kChartTableVersion) {
        failure = file + QStringLiteral(" is the chart library of another Placewatch build");
        return nullptr;
    }
    return table;
}

}  // namespace

const ChartTable* LoadChart(QString* error) {
    Loading& state = State();
    if (state.tableForTesting != nullptr) return state.tableForTesting;
    if (!state.tried) {
        state.tried = true;
        const std::string path = state.pathForTesting.empty()
                                     ? FindChartModule(base::ProgramFolder())
                                     : state.pathForTesting;
        state.table = Load(path, state.failure);
    }
    if (state.table == nullptr && error != nullptr) *error = state.failure;
    return state.table;
}

std::string FindChartModule(const std::string& programFolder) {
    return base::ProgramFileIn(programFolder, kChartModuleName);
}

void SetChartForTesting(const ChartTable* table, const std::string& path) {
    State() = Loading{};
    State().tableForTesting = table;
    State().pathForTesting = path;
}

}  // namespace history
