// The main window: both mode pages, the rank scans, the tracking run and the state files.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Classes.h"
#include "base/IniFiles.h"
#include "checking/CheckRecorder.h"
#include "checking/PageSource.h"
#include "checking/RunState.h"
#include "checking/Scan.h"
#include "checking/ScanOutcome.h"
#include "platform/Controls.h"
#include "platform/HTTPGet.h"
#include "text/SearchSettings.h"
#include "tracking/KeywordRow.h"
#include "tracking/SiteSettings.h"
#include "tracking/TrackingData.h"
#include "window/RunProgress.h"

// Moves the box's text to the top of its history, dropping the old entry equal to it.
void PromoteComboText(platform::TComboBox& box);
// Destroys every entry's keyword table, leaving the entries.
void FreeSiteObjects(platform::TComboBox& box);

// Every row as one line of fields, caption first, joined by separator.
void ListToLines(const platform::TListView& list, base::TStringList& lines,
                 const std::string& separator);
// Every field quoted, comma-separated, CR LF after every line.
void ExportListToCsv(const std::string& fileName, const platform::TListView& list);

struct TForm1Access;

class TForm1 : public platform::TForm {
public:
    TForm1();            // builds the layout, then FormCreate
    ~TForm1() override;  // FormDestroy

    // A window for a run where nobody looks: built and wired, never shown, and it neither loads
    // nor saves the state files by itself.
    struct Unattended {};
    explicit TForm1(Unattended);

    // Outside the pages.
    std::unique_ptr<platform::TPageControl> PageControl1;  // the pages "Mode 1" and "Mode 2"
    platform::TTabSheet* TabSheet1 = nullptr;              // "Mode 1", the single check
    platform::TTabSheet* TabSheet2 = nullptr;              // "Mode 2", the tracking
    std::unique_ptr<platform::TButton> Button6;            // "Home Page"
    std::unique_ptr<platform::TButton> Button5;            // "E-mail contact"
    std::unique_ptr<platform::TButton> Button4;            // "Visit Google"
    std::unique_ptr<platform::TButton> Button3;            // "Help"
    std::unique_ptr<platform::TButton> Button2;            // "Exit"
    std::unique_ptr<platform::TLabel> Label7;              // the copyright notice
    std::unique_ptr<platform::TLabel> Label8;              // the publisher's site, a link

    // "Mode 1".
    std::unique_ptr<platform::TLabel> Label1;              // "Your URL"
    std::unique_ptr<platform::TLabel> Label2;              // "Keyword"
    std::unique_ptr<platform::TLabel> Label3;              // "Check first"
    std::unique_ptr<platform::TLabel> Label5;              // "pages"
    std::unique_ptr<platform::TLabel> Label6;              // "Top"
    std::unique_ptr<platform::TLabel> Label4;              // "Notes"
    std::unique_ptr<platform::TComboBox> ComboBox2;        // the URL, with its history cb2.dat
    std::unique_ptr<platform::TComboBox> ComboBox1;        // the keyword, with its history cb1.dat
    std::unique_ptr<platform::TEdit> Edit1;                // the page count, beside UpDown1
    std::unique_ptr<platform::TUpDown> UpDown1;            // pages to check, 1 to 100
    std::unique_ptr<platform::TButton> Button1;            // "Google Search" of Mode 1
    std::unique_ptr<platform::TButton> Button13;           // "Stop Search" of Mode 1
    std::unique_ptr<platform::TProgressBar> ProgressBar1;  // the pages fetched
    std::unique_ptr<platform::TListView> ListView1;        // the result links: "N", "Link"
    std::unique_ptr<platform::TMemo> Memo1;                // the notes, log.dat
    // The check's progress in words, shown during a check only.
    std::unique_ptr<platform::TLabel> Label12;

    // "Mode 2".
    std::unique_ptr<platform::TLabel> Label9;              // "Your URL"
    std::unique_ptr<platform::TLabel> Label10;             // "Check first"
    std::unique_ptr<platform::TLabel> Label11;             // "pages"
    std::unique_ptr<platform::TComboBox> ComboBox3;        // the tracked sites
    std::unique_ptr<platform::TButton> Button10;           // "Add URL..."
    std::unique_ptr<platform::TButton> Button7;            // "Google Search" of Mode 2
    std::unique_ptr<platform::TButton> Button12;           // "Stop Search" of Mode 2
    std::unique_ptr<platform::TButton> Button8;            // "Add keyword..."
    std::unique_ptr<platform::TButton> Button9;            // "Delete"
    std::unique_ptr<platform::TButton> Button11;           // "Clear"
    std::unique_ptr<platform::TEdit> Edit2;                // the page count, beside UpDown2
    std::unique_ptr<platform::TUpDown> UpDown2;            // pages to check per keyword, 1 to 100
    std::unique_ptr<platform::TProgressBar> ProgressBar2;  // the keywords checked
    // The keyword table: "Keyword", "Position", "Best", "Date", and the shown "Change".
    std::unique_ptr<platform::TListView> ListView2;
    // The run's progress in words, shown during a run only.
    std::unique_ptr<platform::TLabel> Label13;

    std::unique_ptr<platform::TPopupMenu> PopupMenu1;  // ListView1's: "Visit URL", "Export"...
    std::unique_ptr<platform::TPopupMenu> PopupMenu2;  // ListView2's: "Export"...
    std::unique_ptr<platform::TPopupMenu> PopupMenu3;  // the site list's: "Delete site..."
    // Counts down the pause in the progress words while a check runs.
    std::unique_ptr<platform::TTimer> Timer1;
    std::unique_ptr<platform::TSaveDialog> SaveDialog1;  // "Export", for either list's CSV file
    std::unique_ptr<platform::THTTPGet> HTTPGet1;        // the client that fetches result pages

    // Handlers.
    void FormCreate();
    void FormDestroy();
    void FormCloseQuery(bool& canClose);
    void PageControl1Changing(bool& allowChange);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Label8Click();
    void Button13Click();
    void Button12Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();
    void ComboBox3Click();
    void ComboBox3KeyDown(int& key);
    void ListView1DblClick();
    void Clipboard1Click();
    void File1Click();
    void Clipboard2Click();
    void File2Click();
    void History1Click();
    void History2Click();
    void SearchSettings1Click();
    void SearchSettings2Click();
    void AddKeywords1Click();
    void DeleteSite1Click();
    void Timer1Timer();
    void ScheduleChecks2Click();
    // "Mode 2" with the site selected and the History window of all its keywords, as a click on
    // a run's notification asks; false when the list holds no such site (matched ignoring letter
    // case).
    bool ShowSiteHistory(const std::string& site);
    void HTTPGet1DoneString(platform::THTTPGet* sender, const std::string& result);
    void HTTPGet1Error(platform::THTTPGet* sender);

    // The browser engine once the service asked for one (nullptr before); for tests and
    // benchmarks that watch it.
    browser::Engine* BrowserEngine() const { return pages_->Engine(); }

private:
    friend struct TForm1Access;
    class RunScope;

    void BuildLayout();
    void BuildSideColumn();
    void BuildMode1Page();
    void BuildMode2Page();
    void NameControls();
    void LimitSize();
    void BuildComponents();
    void WireHandlers();

    checking::ScanOutcome ScanWithListing(const std::string& keyword, const std::string& url,
                                          int pageCount);
    checking::ScanOutcome ScanQuiet(const std::string& keyword, const std::string& url,
                                    int pageCount);
    // The progress words of either page's scan.
    checking::ScanView ProgressScanView();
    // What ScanQuiet shows of a keyword's scan on "Mode 2".
    checking::ScanView QuietScanView();
    // "Error!" with the keyword and why, unless nobody looks.
    void SayScanFailed(const std::string& keyword, const checking::ScanOutcome& outcome);
    // The outcome of the check that ended the run early; a finished one when every row was checked.
    checking::ScanOutcome RunTracking(const std::string& url, int pageCount);

    TURLKeywords* SelectedSite() const;
    // ListView2's rows as the table holds them.
    std::vector<KeywordRow> TableRows() const;
    void ShowKeywordTable(const TURLKeywords& keywords);
    void StoreKeywordTable(TURLKeywords& keywords);
    void SetSiteCommandsEnabled(bool enabled);
    void EndRun();
    // Removes the selected site and shows the first one left.
    void DeleteSelectedSite();
    // The run's start for the progress words, on the page's label.
    void StartProgress(platform::TLabel& label);
    // The progress words of the running check, on its page's label.
    void ShowProgress();
    // The "Change" column of the row (every row for -1) from the history.
    void ShowChanges(int onlyRow = -1);

    void LoadSettings();
    void SaveSettings();
    void LoadTrackingData();
    void SaveTrackingData();
    void LoadSequence();
    void SaveSequence();
    // Before a save replaces a state file the load did not read whole, the file is kept aside.
    void KeepUnreadFile(const std::string& name);
    // False, after its error box, when an export would write over one of the program's own files.
    bool ExportTargetAllowed(const std::string& path) const;

    // The search settings: the defaults of [Search] in Placewatch.ini, each site's own in
    // Placewatch.sites (GoogleU1Search.cpp).
    void SaveSearchDefaults(base::TIniFile& ini) const;
    void LoadSiteSettings();
    void SaveSiteSettings();
    // A site new to the list takes a kept block of Placewatch.sites with its name, as the next
    // start would give it.
    void AdoptSiteSettings(int index);
    // What a check of the site (nullptr: a "Mode 1" check) runs under.
    text::SearchSettings SettingsOf(const TURLKeywords* site) const;
    // The dialog for the site (nullptr: the defaults alone), its first request for keyword.
    void EditSearchSettings(TURLKeywords* site, const std::string& siteName,
                            const std::string& keyword);

    // The history: opened on first need, never in the way of a check.
    void OpenHistory(const std::string& site, std::vector<std::string> keywords);
    void CloseHistory();

    bool runInProgress_ = false;
    window::RunProgress progress_;
    std::chrono::steady_clock::time_point runStart_;
    bool closeAfterRun_ = false;
    bool destroyed_ = false;
    std::vector<std::string> unreadFiles_;
    // Built for a scheduled run: never shown, nobody to answer a window.
    const bool unattended_ = false;
    std::unique_ptr<checking::PageSource> pages_;  // made with HTTPGet1
    checking::CheckRecorder history_;
    text::SearchSettings searchDefaults_;
    // Written at exit only once the user changed them, so the file's own text stays as it is.
    bool searchDefaultsChanged_ = false;
    // Values of [Search] that are none of their kind: said after the load, and not used.
    std::vector<std::string> settingsProblems_;
    // Blocks of Placewatch.sites for no site of the list (one the tracking file did not give):
    // kept as they are.
    std::vector<tracking::SiteSettingsEntry> otherSites_;
};
