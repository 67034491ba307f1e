#include "checking/CheckRecorder.h"

#include "base/CodePage.h"
#include "base/Files.h"
#include "base/StateFileNames.h"
#include "platform/Dialogs.h"

namespace checking {

using namespace base;
using namespace platform;

history::HistoryStore* CheckRecorder::Store() {
    if (!store_)
        store_ =
            std::make_unique<history::HistoryStore>(StateFolder() + base::statefiles::kHistory);
    if (store_->Open()) return store_.get();
    ReportError();
    return nullptr;
}

history::HistoryStore* CheckRecorder::StoreForReading() {
    if (!reader_) {
        const std::string path = StateFolder() + base::statefiles::kHistory;
        if (!FileExists(path)) return nullptr;
        reader_ = std::make_unique<history::HistoryStore>(path);
    }
    if (reader_->Open(true)) return reader_.get();
    // Tried again on the next reading: the file may be made, or mended, meanwhile.
    reader_.reset();
    return nullptr;
}

void CheckRecorder::ReportError() {
    // A history that cannot be kept is said once; the checks go on without it.
    if (errorShown_ || !store_) return;
    errorShown_ = true;
    ShowErrorBox(store_->Error());
}

void CheckRecorder::Record(const std::string& keyword, const std::string& url, int pageCount,
                           ScanOutcome outcome) {
    lastMovement_ = {};
    // A stopped check would need pages it never asked for: no data point.
    if (outcome.stopped) return;
    history::HistoryStore* store = Store();
    if (store == nullptr) return;
    // Begun with the first check, so a site without a keyword to check writes nothing. A batch
    // that cannot begin leaves the checks to go in one by one.
    if (batchWanted_ && !store->InBatch() && !store->BeginBatch()) ReportError();
    history::CheckRecord record;
    record.time = history::UtcNowIso();
    record.site = url;
    record.keyword = keyword;
    record.codePage = ActiveCodePage();
    record.settings = std::move(outcome.settings);
    record.pages = pageCount;
    if (outcome.Failed()) {
        // Kept with its reason, so a missed night can be told from a keyword not found.
        record.failed = true;
        record.failure = outcome.FailureReason();
    } else {
        record.position = outcome.position;
        if (outcome.position > 0) record.matchLink = std::move(outcome.match);
        record.links = std::move(outcome.links);
    }
    std::optional<int> previous;
    if (!store->Add(record, &previous)) {
        ReportError();
        return;
    }
    lastMovement_ = history::MovementOf(record, previous);
}

bool CheckRecorder::LastCheckFailed(const std::string& site, const std::string& keyword,
                                    const text::SearchSettings& settings) {
    if (!FileExists(StateFolder() + base::statefiles::kHistory)) return false;
    history::HistoryStore* store = Store();
    std::vector<history::CheckRecord> checks;
    if (store == nullptr || !store->Checks(site, keyword, ActiveCodePage(), checks)) {
        ReportError();
        return false;
    }
    for (auto it = checks.rbegin(); it != checks.rend(); ++it)
        if (it->settings == settings) return it->failed;
    return false;
}

void CheckRecorder::EndBatch() {
    batchWanted_ = false;
    if (store_ && store_->InBatch() && !store_->CommitBatch()) ReportError();
}

void CheckRecorder::Close() {
    reader_.reset();
    EndBatch();
    if (!store_) return;
    const std::unique_ptr<history::HistoryStore> store = std::move(store_);
    const bool unreadable = store->Unreadable();
    store->Close();
    if (!unreadable) return;
    // Left whole for whoever can still read it; the next run starts a new history.
    try {
        MoveAside(store->Path());
        for (const char* part : {"-wal", "-shm"}) MoveAside(store->Path() + part);
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}
}  // namespace checking
