// The position history's commands: "History..." on both pages, and the windows closed at exit.
#include <algorithm>
#include <ctime>

#include "base/CodePage.h"
#include "base/Files.h"
#include "history/HistoryView.h"
#include "history/HistoryWindow.h"
#include "platform/Dialogs.h"
#include "platform/ShortDate.h"
#include "window/GoogleU1.h"

using namespace base;
using namespace platform;

namespace {

// The column after "Date" that only the window shows.
constexpr int kChangeColumn = 0;

// "↑ 3", "↓ 2", "→", "new", "lost", in UTF-8.
std::string ChangeShown(const history::Movement& m) {
    switch (m.kind) {
        case history::Movement::Up:
            return "\u2191 " + std::to_string(m.places);
        case history::Movement::Down:
            return "\u2193 " + std::to_string(m.places);
        case history::Movement::Same:
            return "\u2192";
        case history::Movement::New:
            return "new";
        case history::Movement::Lost:
            return "lost";
        case history::Movement::None:
            break;
    }
    return {};
}

// The check the change is against, as the table shows its date, in UTF-8.
std::string ChangeHint(const history::LatestChange& change) {
    if (!change.previous) return "First check";
    const std::time_t t = static_cast<std::time_t>(change.previousTime);
    std::tm local{};
    localtime_r(&t, &local);
    const std::string position =
        *change.previous > 0 ? std::to_string(*change.previous) : std::string("n/a");
    return "Previous check: " + position + " on " +
           AnsiToUtf8(ShortDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
}

}  // namespace

void TForm1::ShowChanges(int onlyRow) {
    // A run without the window shows nothing; a table without a site has nothing to compare.
    if (unattended_ || SelectedSite() == nullptr) return;
    history::HistoryStore* store = history_.StoreForReading();
    const int first = onlyRow >= 0 ? onlyRow : 0;
    const int last = onlyRow >= 0 ? onlyRow + 1 : ListView2->Count();
    for (int row = first; row < last; ++row) {
        history::SeriesKey key{ComboBox3->Text(), ListView2->Caption(row), ActiveCodePage(),
                               SettingsOf(SelectedSite())};
        std::vector<history::CheckRecord> checks;
        std::optional<history::LatestChange> change;
        // A history that cannot be read leaves the column empty; a check says why.
        if (store != nullptr && store->Checks(key.site, key.keyword, key.codePage, checks))
            change = history::LatestChangeOf(checks, key);
        if (change)
            ListView2->SetShownCell(row, kChangeColumn, ChangeShown(change->movement),
                                    ChangeHint(*change));
        else
            ListView2->SetShownCell(row, kChangeColumn, {}, {});
    }
}

void TForm1::OpenHistory(const std::string& site, std::vector<std::string> keywords) {
    history::HistoryStore* store = history_.Store();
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
    request.storeFailed = [this] { history_.ReportError(); };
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

bool TForm1::ShowSiteHistory(const std::string& site) {
    for (int i = 0; i < ComboBox3->Count(); ++i) {
        if (!AnsiSameText(ComboBox3->Item(i), site)) continue;
        PageControl1->SetActivePageIndex(1);
        ComboBox3->SetItemIndex(i);
        ComboBox3Click();
        ListView2->ClearSelection();
        History2Click();
        return true;
    }
    return false;
}

void TForm1::CloseHistory() {
    if (!history_.IsOpen()) return;
    history::CloseHistoryWindows(*this);
    history_.Close();
}
