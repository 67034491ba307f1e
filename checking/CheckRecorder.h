// Keeps every check in the position history, finished or failed with its reason: opened on first
// need, never in the way of a check.
#pragma once

#include <memory>
#include <string>

#include "checking/ScanOutcome.h"
#include "history/HistoryStore.h"
#include "history/HistoryView.h"

namespace checking {

class CheckRecorder {
public:
    CheckRecorder() = default;
    ~CheckRecorder() { Close(); }
    CheckRecorder(const CheckRecorder&) = delete;
    CheckRecorder& operator=(const CheckRecorder&) = delete;

    // The open store, or nullptr once its failure has been said (once a program run).
    history::HistoryStore* Store();
    // A store of its own to read from, or nullptr without a word: there is no history yet (none
    // is made for reading), or it cannot be used (said, and dealt with, when a check is kept).
    history::HistoryStore* StoreForReading();
    // Keeps the check of keyword for url over pageCount pages, unless it was stopped.
    void Record(const std::string& keyword, const std::string& url, int pageCount,
                ScanOutcome outcome);
    // The checks recorded from here to EndBatch go to the history in one transaction: a
    // scheduled run's site, written once instead of once a keyword. A kill before EndBatch
    // loses those checks only, as the site's rows of the tracking file are lost with them.
    void BeginBatch() { batchWanted_ = true; }
    void EndBatch();
    // The change of the check kept last against the one before it (None when nothing was kept).
    history::Movement LastMovement() const { return lastMovement_; }
    // Whether the newest check of keyword for site under settings failed, as the history has it;
    // false without a history, and none is made just to ask.
    bool LastCheckFailed(const std::string& site, const std::string& keyword,
                         const text::SearchSettings& settings);
    // Says the store's last failure in an error box, the first time only.
    void ReportError();
    // Closes the store; an unreadable file is moved aside for whoever can still read it.
    void Close();
    bool IsOpen() const { return store_ != nullptr || reader_ != nullptr; }

private:
    std::unique_ptr<history::HistoryStore> store_;
    std::unique_ptr<history::HistoryStore> reader_;
    bool errorShown_ = false;
    bool batchWanted_ = false;
    history::Movement lastMovement_;
};
}  // namespace checking
