// The tracking run of one site's keywords, with no window: each keyword's scan in table order,
// its row rewritten by the position and best rule, its check kept in the history, and a result
// handed on as each row finishes. "Google Search" of "Mode 2" and a scheduled run both drive it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "checking/CheckRecorder.h"
#include "checking/PageSource.h"
#include "checking/Scan.h"
#include "checking/ScanOutcome.h"
#include "history/HistoryView.h"
#include "text/SearchSettings.h"
#include "tracking/KeywordRow.h"

namespace checking {

// One row as its check left it: the texts the table shows, the change against the keyword's
// previous check, and the scan's own outcome.
struct RowResult {
    std::string keyword, position, best, date;
    history::Movement movement;
    ScanOutcome outcome;

    // False for a row whose check failed; it keeps the texts it had.
    bool Checked() const { return outcome.Finished(); }
};

class TrackingRun {
public:
    // Checks rows of the site url over pageCount pages under settings. pages and history are
    // borrowed for the run.
    TrackingRun(PageSource& pages, CheckRecorder& history, std::string url, int pageCount,
                text::SearchSettings settings, std::vector<KeywordRow> rows);

    // Called as a wanted row's check starts.
    std::function<void(int row, const std::string& keyword)> rowStarting;
    // Called once a row has finished: checked, or failed where the run goes on past a failure.
    std::function<void(int row, const RowResult& result)> onRow;
    // Refuses a row to leave it unchecked, as it is.
    std::function<bool(int row)> rowWanted;
    // Where nobody answers a box: a failed row keeps its texts and the run goes on (a stop, or a
    // page nobody can answer, still ends it).
    bool goOnPastFailure = false;
    // What the window shows of each keyword's scan.
    ScanView view;

    // The outcome of the check that ended the run early; a finished one when every wanted row was
    // checked or went on past its failure.
    ScanOutcome Run();
    // Ends the run before its next page, as "Stop Search" does.
    static void Stop();

    // The rows as the run has left them so far.
    const std::vector<KeywordRow>& Rows() const { return rows_; }

private:
    PageSource& pages_;
    CheckRecorder& history_;
    const std::string url_;
    const int pageCount_;
    const text::SearchSettings settings_;
    std::vector<KeywordRow> rows_;
};

}  // namespace checking
