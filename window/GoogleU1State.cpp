// The state files: the load and save sequences, the settings and the tracking data file.
#include <algorithm>
#include <functional>

#include "base/Files.h"
#include "base/IniFiles.h"
#include "base/StateFileNames.h"
#include "checking/StoredSettings.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "window/GoogleU1.h"

using namespace base;
using namespace platform;

namespace {

constexpr const char* kNotesFile = base::statefiles::kNotes;
constexpr const char* kKeywordHistoryFile = base::statefiles::kKeywordHistory;
constexpr const char* kUrlHistoryFile = base::statefiles::kUrlHistory;
constexpr const char* kSettingsFile = base::statefiles::kSettings;
constexpr const char* kTrackingFile = base::statefiles::kTracking;
constexpr const char* kSiteSettingsFile = base::statefiles::kSiteSettings;

constexpr const char* kSection = "Main";
constexpr const char* kSearchSection = "Search";

std::string StatePath(const std::string& name) {
    return StateFolder() + name;
}

}  // namespace

bool TForm1::ExportTargetAllowed(const std::string& path) const {
    // An export truncates its file in place: over a state file (or the open history) it would
    // destroy what the program keeps, and one not there yet would be taken for the program's own,
    // so such a choice is refused as a file it cannot create.
    if (!IsProgramFile(path, StateFolder())) return true;
    ShowErrorBox(FormatMessage("Cannot create file %s", path));
    return false;
}

// ---- Start-up and shut-down --------------------------------------------------------------------

void TForm1::FormCreate() {
    try {
        LoadSequence();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    if (PageControl1->ActivePageIndex() == 0) ComboBox2->SetFocus();
}

void TForm1::LoadSequence() {
    unreadFiles_.clear();
    // Each file is read on its own: one that fails is reported and kept aside at exit, and the
    // others still load and are saved as usual.
    auto step = [this](const char* name, const std::function<void()>& load) {
        try {
            load();
            return true;
        } catch (const std::exception& e) {
            unreadFiles_.push_back(name);
            ShowErrorBox(e.what());
            return false;
        }
    };

    step(kNotesFile, [this] {
        if (FileExists(StatePath(kNotesFile))) Memo1->SetText(ReadStateFile(StatePath(kNotesFile)));
    });
    for (auto [name, box] : {std::pair{kKeywordHistoryFile, ComboBox1.get()},
                             std::pair{kUrlHistoryFile, ComboBox2.get()}}) {
        step(name, [name = name, box = box] {
            if (!FileExists(StatePath(name))) return;
            TStringList history;
            history.SetText(ReadStateFile(StatePath(name)));
            box->SetItems(std::move(history.Lines()));
        });
    }
    SetHeight(450);
    step(kSettingsFile, [this] { LoadSettings(); });
    for (const std::string& problem : settingsProblems_) ShowErrorBox(problem);
    // A tracking file that failed part-way has given the sites before the failure; none is picked.
    if (step(kTrackingFile, [this] { LoadTrackingData(); }) && ComboBox3->Count() > 0) {
        ComboBox3->SetItemIndex(0);
        ComboBox3Click();
    }
    // After the sites, whose own settings it holds.
    step(kSiteSettingsFile, [this] { LoadSiteSettings(); });
}

void TForm1::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    try {
        SaveSequence();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    CloseHistory();
    FreeSiteObjects(*ComboBox3);
}

void TForm1::KeepUnreadFile(const std::string& name) {
    auto it = std::find(unreadFiles_.begin(), unreadFiles_.end(), name);
    if (it == unreadFiles_.end()) return;
    MoveAside(StatePath(name));
    unreadFiles_.erase(it);
}

void TForm1::SaveSequence() {
    KeepUnreadFile(kNotesFile);
    ReplaceFile(StatePath(kNotesFile), Memo1->Text());
    for (auto [name, box] : {std::pair{kKeywordHistoryFile, ComboBox1.get()},
                             std::pair{kUrlHistoryFile, ComboBox2.get()}}) {
        KeepUnreadFile(name);
        TStringList history;
        history.Lines() = box->Items();
        history.SaveToFileDurable(StatePath(name));
    }
    KeepUnreadFile(kSettingsFile);
    SaveSettings();
    const int selected = ComboBox3->ItemIndex();
    if (selected >= 0) {
        StoreKeywordTable(*SelectedSite());
        ComboBox3->Move(selected, 0);
        ComboBox3->SetItemIndex(0);
    }
    KeepUnreadFile(kTrackingFile);
    SaveTrackingData();
    KeepUnreadFile(kSiteSettingsFile);
    SaveSiteSettings();
}

void TForm1::LoadSettings() {
    TIniFile ini(StatePath(kSettingsFile));
    // Defaults, as for a missing file; the file itself is kept aside at exit, unlike a missing one.
    if (!ini.Loaded()) unreadFiles_.push_back(kSettingsFile);
    // A size below the window's minimum was never written by an exit; it is not applied.
    const int width = ini.ReadInteger(kSection, "Width", 0);
    if (width != 0 && width >= MinWidth()) SetWidth(width);
    const int height = ini.ReadInteger(kSection, "Height", 0);
    if (height != 0 && height >= MinHeight()) SetHeight(height);
    UpDown1->SetPosition(ini.ReadInteger(kSection, "MaxPageCount", 10));
    const int page = ini.ReadInteger(kSection, "ActivePage", 0);
    PageControl1->SetActivePageIndex(page == 1 ? 1 : 0);
    checking::RunSettings run = checking::ReadRunSettings(ini, StatePath(kSettingsFile));
    UpDown2->SetPosition(run.trackingPages);
    pages_->SetBrowserEnabled(run.browserEnabled);
    pages_->SetPause(run.pause);
    searchDefaults_ = std::move(run.searchDefaults);
    searchDefaultsChanged_ = false;
    settingsProblems_ = std::move(run.problems);
    checking::LoadProxies(ini, *pages_, settingsProblems_);
    if (ComboBox1->Count() > 0) ComboBox1->SetItemIndex(0);
    if (ComboBox2->Count() > 0) ComboBox2->SetItemIndex(0);
}

void TForm1::SaveSettings() {
    TIniFile ini(StatePath(kSettingsFile));
    ini.SetInteger(kSection, "Width", Width());
    ini.SetInteger(kSection, "Height", Height());
    ini.SetInteger(kSection, "MaxPageCount", UpDown1->Position());
    ini.SetInteger(kSection, "MaxPageCount2", UpDown2->Position());
    ini.SetInteger(kSection, "ActivePage", PageControl1->ActivePageIndex());
    ini.SetInteger(kSearchSection, "Browser", pages_->BrowserEnabled() ? 1 : 0);
    ini.SetString(kSearchSection, "PauseMin", browser::PauseText(pages_->Pause().minSeconds));
    ini.SetString(kSearchSection, "PauseMax", browser::PauseText(pages_->Pause().maxSeconds));
    SaveSearchDefaults(ini);
    // Once, whole: an exit killed part-way leaves the old settings or the new, never some keys.
    ini.UpdateFile();
}

void TForm1::LoadTrackingData() {
    const std::string path = StatePath(kTrackingFile);
    if (!FileExists(path)) return;
    tracking::ReadTrackingText(ReadStateFile(path), [this](tracking::TrackedSite site) {
        ComboBox3->Add(std::move(site.Url), std::move(site.Keywords));
    });
}

void TForm1::SaveTrackingData() {
    std::vector<std::pair<std::string_view, const TURLKeywords*>> sites;
    sites.reserve(static_cast<std::size_t>(ComboBox3->Count()));
    for (int i = 0; i < ComboBox3->Count(); ++i)
        sites.emplace_back(ComboBox3->Item(i),
                           static_cast<const TURLKeywords*>(ComboBox3->Object(i)));
    ReplaceFile(StatePath(kTrackingFile), tracking::TrackingText(sites));
}
