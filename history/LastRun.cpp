#include "history/LastRun.h"

#include "history/HistoryExport.h"
#include "history/HistoryStore.h"

namespace history {

namespace {

constexpr const char* kPreference = "LastTrackingRun";

}  // namespace

bool WriteLastRun(HistoryStore& store, const LastRun& run) {
    return store.WritePreference(kPreference,
                                 run.time + '\t' + std::to_string(run.status) + '\t' + run.summary);
}

std::optional<LastRun> ReadLastRun(HistoryStore& store) {
    std::string value;
    bool found = false;
    if (!store.ReadPreference(kPreference, value, found) || !found) return std::nullopt;
    const std::size_t tab = value.find('\t'), tab2 = value.find('\t', tab + 1);
    if (tab == std::string::npos || tab2 == std::string::npos) return std::nullopt;
    LastRun run;
    run.time = value.substr(0, tab);
    const std::string status = value.substr(tab + 1, tab2 - tab - 1);
    if (status.size() != 1 || status[0] < '0' || status[0] > '9') return std::nullopt;
    run.status = status[0] - '0';
    run.summary = value.substr(tab2 + 1);
    return run;
}

std::string LastRunText(const LastRun& run) {
    const std::int64_t seconds = ParseUtcIso(run.time);
    // "2027-01-02T06:15:09+01:00" read as the minute it names.
    const std::string local = seconds < 0 ? run.time : LocalIsoWithOffset(seconds);
    const std::string when = seconds < 0 ? local : local.substr(0, 10) + " " + local.substr(11, 5);
    return when + ": " + run.summary;
}

std::string LastRunTextAt(const std::string& path) {
    HistoryStore store(path);
    if (!store.Open(true)) return {};
    const std::optional<LastRun> run = ReadLastRun(store);
    return run ? LastRunText(*run) : std::string();
}

}  // namespace history
