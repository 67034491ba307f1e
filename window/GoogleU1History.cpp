// The position history: recording each finished check, the "History..." commands, and the file's
// care at exit.
#include <algorithm>

#include "window/GoogleU1.h"
#include "base/StateFileNames.h"
#include "history/HistoryWindow.h"
#include "base/CodePage.h"
#include "platform/Dialogs.h"
#include "base/Files.h"

using namespace platform;

namespace {

constexpr const char* kHistoryFile = statefiles::kHistory;

}  // namespace

history::HistoryStore* TForm1::History() {
    if (!history_) history_ = std::make_unique<history::HistoryStore>(StateFolder() + kHistoryFile);
    if (history_->Open()) return history_.get();
    ReportHistoryError();
    return nullptr;
}

void TForm1::ReportHistoryError() {
    // A history that cannot be kept is said once; the checks go on without it.
    if (historyErrorShown_ || !history_) return;
    historyErrorShown_ = true;
    ShowErrorBox(history_->Error());
}

void TForm1::RecordCheck(const std::string& keyword, const std::string& url, int pageCount,
                         int position) {
    history::HistoryStore* store = History();
    if (store == nullptr) return;
    history::CheckRecord record;
    record.time = history::UtcNowIso();
    record.site = url;
    record.keyword = keyword;
    record.codePage = ActiveCodePage();
    record.pages = pageCount;
    record.position = position;
    if (position > 0) record.matchLink = scanMatch_;
    record.links = std::move(scanLinks_);
    scanLinks_.clear();
    if (!store->Add(record)) ReportHistoryError();
}

void TForm1::OpenHistory(const std::string& site, std::vector<std::string> keywords) {
    history::HistoryStore* store = History();
    if (store == nullptr) return;
    history::HistoryWindowRequest request;
    request.site = site;
    request.keywords = std::move(keywords);
    request.codePage = ActiveCodePage();
    // The export shares the lists' save dialog, so it offers the path chosen last by any export.
    request.chooseExportFile = [this](std::string& path) {
        if (!SaveDialog1->Execute() || !ExportTargetAllowed(SaveDialog1->FileName)) return false;
        path = SaveDialog1->FileName;
        return true;
    };
    request.storeFailed = [this] { ReportHistoryError(); };
    history::OpenHistoryWindow(*this, *store, std::move(request));
}

void TForm1::History1Click() {
    OpenHistory(ComboBox2->Text(), {ComboBox1->Text()});
}

void TForm1::History2Click() {
    if (SelectedSite() == nullptr) return;
    std::vector<std::string> keywords;
    auto add = [&keywords](const std::string& keyword) {
        // A hand-made table may list a keyword twice; its checks are still shown once.
        if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end())
            keywords.push_back(keyword);
    };
    for (int row = 0; row < ListView2->Count(); ++row)
        if (ListView2->Selected(row)) add(ListView2->Caption(row));
    if (keywords.empty())
        for (int row = 0; row < ListView2->Count(); ++row) add(ListView2->Caption(row));
    OpenHistory(ComboBox3->Text(), std::move(keywords));
}

void TForm1::CloseHistory() {
    if (!history_) return;
    history::CloseHistoryWindows(*this);
    const std::unique_ptr<history::HistoryStore> store = std::move(history_);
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
