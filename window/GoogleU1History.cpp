// The position history's commands: "History..." on both pages, and the windows closed at exit.
#include <algorithm>

#include "window/GoogleU1.h"
#include "history/HistoryWindow.h"
#include "base/CodePage.h"
#include "platform/Dialogs.h"
#include "base/Files.h"

using namespace platform;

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
