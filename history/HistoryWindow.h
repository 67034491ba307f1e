// The history window of some keywords of a site, opened beside the main window. The main window
// module sees only this header; the window is Qt Widgets, its chart (HistoryChart.h) Qt Charts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "platform/Forms.h"

namespace history {

struct HistoryWindowRequest {
    std::string site;
    std::vector<std::string> keywords;  // bytes as typed, in codePage
    int codePage = 1252;
    // Asks where the export goes: true with the chosen path.
    std::function<bool(std::string& path)> chooseExportFile;
    // The store failed; its Error() says why.
    std::function<void()> storeFailed;
};

// Not modal: it returns once the window is shown. The window closes with its owner, and reads
// the store again only to export.
void OpenHistoryWindow(platform::TForm& owner, HistoryStore& store, HistoryWindowRequest request);
// Closes the owner's history windows at once, before the store they read goes away.
void CloseHistoryWindows(platform::TForm& owner);

}  // namespace history
