// Keeps every finished check in the position history: opened on first need, never in the way of
// a check.
#pragma once

#include <memory>
#include <string>

#include "history/HistoryStore.h"
#include "window/ScanOutcome.h"

class CheckRecorder {
public:
    CheckRecorder() = default;
    CheckRecorder(const CheckRecorder&) = delete;
    CheckRecorder& operator=(const CheckRecorder&) = delete;

    // The open store, or nullptr once its failure has been said (once a program run).
    history::HistoryStore* Store();
    // Keeps a finished check of keyword for url over pageCount pages.
    void Record(const std::string& keyword, const std::string& url, int pageCount,
                ScanOutcome outcome);
    // Says the store's last failure in an error box, the first time only.
    void ReportError();
    // Closes the store; an unreadable file is moved aside for whoever can still read it.
    void Close();
    bool IsOpen() const { return store_ != nullptr; }

private:
    std::unique_ptr<history::HistoryStore> store_;
    bool errorShown_ = false;
};
