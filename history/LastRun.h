// How the last scheduled run ended, kept in the history with its checks, for the schedule's
// dialog and --schedule-status.
#pragma once

#include <optional>
#include <string>

namespace history {

class HistoryStore;

struct LastRun {
    std::string time;     // UTC, as a check's time
    int status = 0;       // the run's exit status
    std::string summary;  // the run's summary line
    bool operator==(const LastRun&) const = default;
};

bool WriteLastRun(HistoryStore& store, const LastRun& run);
// nullopt when no run was recorded, or the store cannot be read.
std::optional<LastRun> ReadLastRun(HistoryStore& store);
// "2027-01-02 06:15 (local time): 1 site, 3 of 3 keywords checked."
std::string LastRunText(const LastRun& run);
// The same read from the history at path, which is only read and never made; "" when there is
// none or it records no run.
std::string LastRunTextAt(const std::string& path);

}  // namespace history
