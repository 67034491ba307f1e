#include "window/GoogleU1.h"

#include <algorithm>

#include "base/CodePage.h"
#include "base/Files.h"
#include "checking/TrackingRun.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "text/Csv.h"
#include "text/SearchQuery.h"
#include "window/KeywordList.h"
#include "window/Links.h"

using namespace base;
using namespace platform;

namespace {

// "1 keyword", "12 keywords".
std::string KeywordCount(int n) {
    return std::to_string(n) + (n == 1 ? " keyword" : " keywords");
}

bool IsWebAddress(const std::string& link) {
    const std::string lower = AnsiLowerCase(link.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

// ---- Free functions over controls --------------------------------------------------------------

void PromoteComboText(TComboBox& box) {
    const std::string text = box.Text();
    int old = -1;
    for (int i = 0; i < box.Count(); ++i) {
        if (AnsiSameText(box.Item(i), text)) {
            old = i;
            break;
        }
    }
    // Inserting first shifts the older entry down by one, hence old + 1: a text found at index 2
    // stands at 3 after the insertion. The text was copied beforehand, and is set again at the end
    // whatever the list changes did to it.
    box.Insert(0, text);
    if (old != -1) box.Delete(old + 1);
    box.SetText(text);
}

void FreeSiteObjects(TComboBox& box) {
    for (int i = 0; i < box.Count(); ++i) box.FreeObject(i);
}

void ListToLines(const TListView& list, TStringList& lines, const std::string& separator) {
    lines.Clear();
    lines.Reserve(list.Count());
    for (int row = 0; row < list.Count(); ++row) {
        std::string line = list.Caption(row);
        // The separator goes before each further cell, so a line has none at its end.
        for (const std::string& sub : list.SubItems(row)) line += separator + sub;
        lines.Add(std::move(line));
    }
}

void ExportListToCsv(const std::string& fileName, const TListView& list) {
    TStringList lines;
    lines.Reserve(list.Count());
    for (int row = 0; row < list.Count(); ++row) {
        std::string line = text::CsvField(list.Caption(row));
        for (const std::string& sub : list.SubItems(row)) line += ',' + text::CsvField(sub);
        lines.Add(std::move(line));
    }
    lines.SaveToFile(fileName);
}

// ---- The window --------------------------------------------------------------------------------

// Frames a search command from its start until its handler returns: the tab lock and the refused
// site commands hold for all of it, also after "Stop Search" while the stopped run still waits.
// Its end puts the whole run state back however the handler leaves, an exception included, so
// the tabs cannot stay locked with "Stop Search" showing.
class TForm1::RunScope {
public:
    // Takes the locks only; progress bars, buttons and SearchActive are the handler's to set
    // afterwards. A handler that may return without running should do so before building the
    // scope, as Button7Click does.
    explicit RunScope(TForm1& form) : form_(form) {
        form_.runInProgress_ = true;
        form_.SetSiteCommandsEnabled(false);
    }
    ~RunScope() { form_.EndRun(); }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    TForm1& form_;
};

void TForm1::EndRun() {
    ProgressBar1->SetPosition(0);
    ProgressBar2->SetPosition(0);
    Timer1->SetEnabled(false);
    Label12->Hide();
    Label13->Hide();
    Button13->Hide();
    Button1->Show();
    Button12->Hide();
    Button7->Show();
    SearchActive = false;
    runInProgress_ = false;
    SetSiteCommandsEnabled(true);
    if (closeAfterRun_) Close();
}

void TForm1::FormCloseQuery(bool& canClose) {
    if (!runInProgress_) return;
    // The run goes on; its closing messages no longer wait, and the window closes once it ends.
    // At the session's end nobody waits for the rest of it: it stops as "Stop Search" stops it.
    if (Application != nullptr && Application->SessionEnded()) SearchActive = false;
    // The handler that started the run is still active beneath this call and goes on using the
    // form, so the close has to wait for EndRun.
    canClose = false;
    closeAfterRun_ = true;
    if (Application != nullptr) Application->Terminate();
}

// ---- Shared commands ---------------------------------------------------------------------------

void TForm1::PageControl1Changing(bool& allowChange) {
    allowChange = !SearchActive && !runInProgress_;
}

void TForm1::Button2Click() {
    Close();
}
void TForm1::Button3Click() {
    if (LaunchDocument(window::links::HelpPage)) return;
    // Without the desktop's opener the click would do nothing visible at all.
    ShowMessage(std::string("No program to open the help page was found (xdg-open). The help is "
                            "the manual page: type \"man placewatch\" in a terminal. The README "
                            "is at ") +
                window::links::HelpPage + ".");
}
void TForm1::Button4Click() {
    LaunchDocument(window::links::SearchEngineHome);
}
void TForm1::Button5Click() {
    LaunchDocument(std::string("mailto:") + window::links::SupportMail + "?subject=Placewatch");
}
void TForm1::Button6Click() {
    LaunchDocument(window::links::HomePage);
}
void TForm1::Label8Click() {
    LaunchDocument(window::links::PublisherSite);
}
void TForm1::Button13Click() {
    SearchActive = false;
}
void TForm1::Button12Click() {
    SearchActive = false;
}

// ---- Fetch and scans ---------------------------------------------------------------------------

void TForm1::HTTPGet1DoneString(THTTPGet*, const std::string& result) {
    checking::FetchDone(result);
}

void TForm1::HTTPGet1Error(THTTPGet*) {
    checking::FetchFailed();
}

void TForm1::SayScanFailed(const std::string& keyword, const checking::ScanOutcome& outcome) {
    // A scheduled run says it in a line of its own, with the site.
    if (unattended_) return;
    std::string reason = outcome.FailureReason();
    if (reason.back() != '.') reason += '.';
    ShowMessage("Error!\nThe keyword \"" + keyword + "\" could not be checked: " + reason);
}

checking::ScanOutcome TForm1::ScanWithListing(const std::string& keyword, const std::string& url,
                                              int pageCount) {
    checking::ScanView view = ProgressScanView();
    view.started = [this] { ListView1->Clear(); };
    view.pageFetched = [this](int page) { ProgressBar1->SetPosition(page + 1); };
    view.linkSeen = [this](int rank, const std::string& link) {
        ListView1->AddRow(std::to_string(rank), {link});
    };
    view.ended = [this] { ListView1->SetFocus(); };
    view.stopped = [this] {
        Button13->Hide();
        Button1->Show();
    };
    view.failed = [this](const std::string& failedKeyword, const checking::ScanOutcome& outcome) {
        SayScanFailed(failedKeyword, outcome);
    };
    return checking::Scan(*pages_, keyword, url, pageCount, SettingsOf(nullptr), view);
}

checking::ScanView TForm1::ProgressScanView() {
    checking::ScanView view;
    view.pageStarting = [this](int page) {
        progress_.page = page + 1;
        ShowProgress();
    };
    return view;
}

checking::ScanView TForm1::QuietScanView() {
    checking::ScanView view = ProgressScanView();
    view.stopped = [this] {
        Button12->Hide();
        Button7->Show();
    };
    view.failed = [this](const std::string& keyword, const checking::ScanOutcome& outcome) {
        SayScanFailed(keyword, outcome);
        Button12->Hide();
        Button7->Show();
    };
    return view;
}

checking::ScanOutcome TForm1::ScanQuiet(const std::string& keyword, const std::string& url,
                                        int pageCount) {
    // The tracking run checks the selected site, which cannot change while it runs.
    return checking::Scan(*pages_, keyword, url, pageCount, SettingsOf(SelectedSite()),
                          QuietScanView());
}

// ---- "Mode 1" ----------------------------------------------------------------------------------

void TForm1::Button1Click() {
    // Searched for or kept with '?' in place of letters, it would be another text than typed.
    for (auto [box, what] :
         {std::pair{ComboBox1.get(), "The keyword"}, std::pair{ComboBox2.get(), "The URL"}}) {
        if (!box->TextFits()) {
            ShowMessage(TextNotKeptMessage(what));
            return;
        }
    }
    RunScope run(*this);
    PromoteComboText(*ComboBox1);
    PromoteComboText(*ComboBox2);
    const int pages = UpDown1->Position();
    ProgressBar1->SetMax(pages);
    ProgressBar1->SetPosition(0);
    progress_ = {};
    progress_.pages = pages;
    StartProgress(*Label12);
    SearchActive = true;
    Button1->Hide();
    Button13->Show();
    Application->ProcessMessages();
    // The boxes stay editable during the check, so it is kept under the texts it ran with.
    const std::string keyword = ComboBox1->Text();
    const std::string url = ComboBox2->Text();
    checking::ScanOutcome outcome = ScanWithListing(keyword, url, pages);
    const int n = outcome.position;
    const bool refused = outcome.refused;
    history_.Record(keyword, url, pages, std::move(outcome));
    if (refused) {
        // The service gave no results at all, so "not found" would be a false answer; "Error!"
        // has said what there is to say.
    } else if (n <= 0) {
        ShowMessage("Process finished. Your URL is not found.");
    } else {
        ShowMessage("Process finished. Your position is " + std::to_string(n) + ".");
        ListView1->ClearSelection();
        ListView1->SetRowFocused(n - 1);
        ListView1->SetSelected(n - 1, true);
        ListView1->MakeVisible(n - 1);
    }
    // The scope's end returns the bar to 0, swaps the buttons back and clears SearchActive.
}

// ---- "Mode 2" ----------------------------------------------------------------------------------

TURLKeywords* TForm1::SelectedSite() const {
    // The object belongs to the list entry, so callers neither free it nor keep it beyond the
    // entry's deletion. Without a selection the result is null.
    const int index = ComboBox3->ItemIndex();
    return index >= 0 ? static_cast<TURLKeywords*>(ComboBox3->Object(index)) : nullptr;
}

void TForm1::SetSiteCommandsEnabled(bool enabled) {
    // These controls change the site or its rows. RunTracking takes the row count once and
    // addresses rows by index, so they must stay off while it runs.
    for (TControl* c : std::initializer_list<TControl*>{
             ComboBox3.get(), Button10.get(), Button8.get(), Button9.get(), Button11.get()})
        c->SetEnabled(enabled);
}

std::vector<KeywordRow> TForm1::TableRows() const {
    std::vector<KeywordRow> rows;
    rows.reserve(static_cast<std::size_t>(ListView2->Count()));
    for (int row = 0; row < ListView2->Count(); ++row)
        rows.push_back({ListView2->Caption(row), ListView2->SubItem(row, 0),
                        ListView2->SubItem(row, 1), ListView2->SubItem(row, 2)});
    return rows;
}

void TForm1::ShowKeywordTable(const TURLKeywords& keywords) {
    ListView2->BeginUpdate();
    ListView2->Clear();
    for (KeywordRow& row : tracking::KeywordRowsOf(keywords))
        ListView2->AddRow(std::move(row.Keyword),
                          {std::move(row.Position), std::move(row.Best), std::move(row.Date)});
    ListView2->EndUpdate();
    ShowChanges();
}

void TForm1::StoreKeywordTable(TURLKeywords& keywords) {
    tracking::StoreKeywordRows(TableRows(), keywords);
}

void TForm1::ComboBox3Click() {
    if (TURLKeywords* site = SelectedSite()) ShowKeywordTable(*site);
}

void TForm1::ComboBox3KeyDown(int& key) {
    if (key != VK_DELETE || runInProgress_) return;
    key = 0;
    if (ComboBox3->ItemIndex() < 0) return;
    if (!ConfirmWarning("Delete URL?")) return;
    DeleteSelectedSite();
}

void TForm1::DeleteSite1Click() {
    if (runInProgress_ || SelectedSite() == nullptr) return;
    if (!ConfirmWarning("Delete the site \"" + ComboBox3->Text() + "\" and its " +
                        KeywordCount(ListView2->Count()) + "?"))
        return;
    DeleteSelectedSite();
}

void TForm1::DeleteSelectedSite() {
    ComboBox3->Delete(ComboBox3->ItemIndex());
    if (ComboBox3->Count() > 0) {
        ComboBox3->SetItemIndex(0);
        ShowKeywordTable(*SelectedSite());
    } else {
        ComboBox3->SetItemIndex(-1);
        ListView2->Clear();
    }
}

void TForm1::Button10Click() {
    if (runInProgress_) return;
    std::string url;
    if (!InputQuery("Add URL", "Enter new URL", url) || url.empty()) return;
    int existing = -1;
    // A URL that differs from a listed one only in case is the same site: it moves to the top with
    // its keywords instead of getting a second, empty table.
    for (int i = 0; i < ComboBox3->Count(); ++i) {
        if (AnsiSameText(ComboBox3->Item(i), url)) {
            existing = i;
            break;
        }
    }
    if (existing >= 0)
        ComboBox3->Move(existing, 0);
    else
        ComboBox3->Insert(0, url, std::make_unique<TURLKeywords>());
    // Both branches leave the site at index 0, which this call and the selection below rely on.
    AdoptSiteSettings(0);
    ComboBox3->SetItemIndex(0);
    ShowKeywordTable(*SelectedSite());
}

void TForm1::Button8Click() {
    if (runInProgress_) return;
    TURLKeywords* site = SelectedSite();
    if (site == nullptr) {
        ShowMessage("Please add Your URL first (click \"Add URL\")");
        return;
    }
    std::string keyword;
    if (!InputQuery("Add keyword", "Enter new keyword", keyword) || keyword.empty()) return;
    // A keyword already in the table, in whatever case, is dropped without a message.
    for (int row = 0; row < ListView2->Count(); ++row)
        if (AnsiSameText(ListView2->Caption(row), keyword)) return;
    // The three empty cells are position, best and date; RunTracking and StoreKeywordTable address
    // them by index.
    ListView2->AddRow(keyword, {"", "", ""});
    StoreKeywordTable(*site);
}

void TForm1::Button9Click() {
    if (runInProgress_) return;
    TURLKeywords* site = SelectedSite();
    if (site == nullptr) return;
    // Runs from the bottom because deleting a row moves the later ones up: going down, deleting
    // row 1 would put old row 2 in its place and skip it.
    for (int row = ListView2->Count() - 1; row >= 0; --row)
        if (ListView2->Selected(row)) ListView2->DeleteRow(row);
    StoreKeywordTable(*site);
}

void TForm1::Button11Click() {
    if (runInProgress_) return;
    TURLKeywords* site = SelectedSite();
    if (site == nullptr) return;
    // Nothing to lose, nothing to ask.
    if (ListView2->Count() > 0 && !ConfirmWarning("Clear the " + KeywordCount(ListView2->Count()) +
                                                  " of \"" + ComboBox3->Text() + "\"?"))
        return;
    ListView2->Clear();
    StoreKeywordTable(*site);
}

void TForm1::AddKeywords1Click() {
    if (runInProgress_) return;
    TURLKeywords* site = SelectedSite();
    if (site == nullptr) {
        ShowMessage("Please add Your URL first (click \"Add URL\")");
        return;
    }
    KeywordListChoice choice;
    if (!InputKeywordList(choice)) return;
    window::KeywordList list;
    if (choice.FileName.empty()) {
        list = window::ReadKeywordList(choice.Text, false);
    } else {
        const std::string lower = AnsiLowerCase(choice.FileName);
        const bool csv = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".csv") == 0;
        list =
            window::ReadKeywordList(window::KeywordFileText(ReadWholeFile(choice.FileName)), csv);
    }
    int added = 0;
    int there = 0;
    for (const std::string& keyword : list.keywords) {
        // Matched as "Add keyword..." matches, also against the list's own earlier lines.
        bool found = false;
        for (int row = 0; row < ListView2->Count() && !found; ++row)
            found = AnsiSameText(ListView2->Caption(row), keyword);
        if (found) {
            ++there;
            continue;
        }
        ListView2->AddRow(keyword, {"", "", ""});
        ++added;
    }
    StoreKeywordTable(*site);
    std::string said = std::to_string(added) + " added";
    if (there > 0) said += ", " + std::to_string(there) + " already there";
    if (list.emptyLines > 0)
        said += ", " + std::to_string(list.emptyLines) +
                (list.emptyLines == 1 ? " empty line" : " empty lines") + " left out";
    ShowMessage(said);
}

checking::ScanOutcome TForm1::RunTracking(const std::string& url, int pageCount) {
    // The rows stay where they are until it ends: the site commands are refused meanwhile.
    checking::TrackingRun tracking(*pages_, history_, url, pageCount, SettingsOf(SelectedSite()),
                                   TableRows());
    tracking.view = QuietScanView();
    tracking.rowStarting = [this](int row, const std::string& keyword) {
        progress_.keyword = keyword;
        progress_.index = row + 1;
    };
    tracking.onRow = [this](int row, const checking::RowResult& result) {
        ListView2->SetSubItem(row, 0, result.position);
        ListView2->SetSubItem(row, 1, result.best);
        ListView2->SetSubItem(row, 2, result.date);
        ShowChanges(row);
        progress_.keywordsDone = row + 1;
        // Until the next keyword's first page, nothing new is under way to be named.
        progress_.page = 0;
        progress_.doneElapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart_).count();
        ProgressBar2->StepBy(1);
    };
    return tracking.Run();
}

void TForm1::Button7Click() {
    if (SelectedSite() == nullptr) {
        ShowMessage("Please add Your URL first (click \"Add URL\")");
        return;
    }
    RunScope run(*this);
    ProgressBar2->SetMax(ListView2->Count());
    ProgressBar2->SetPosition(0);
    progress_ = {};
    progress_.count = ListView2->Count();
    progress_.pages = UpDown2->Position();
    StartProgress(*Label13);
    SearchActive = true;
    Button7->Hide();
    Button12->Show();
    Application->ProcessMessages();
    if (RunTracking(ComboBox3->Text(), UpDown2->Position()).Finished()) {
        ShowMessage("Process finished.");
        if (TURLKeywords* site = SelectedSite()) StoreKeywordTable(*site);
    }
    // The scope's end returns the bar to 0, swaps the buttons back and clears SearchActive.
}

// ---- Progress ----------------------------------------------------------------------------------

void TForm1::StartProgress(TLabel& label) {
    runStart_ = std::chrono::steady_clock::now();
    if (unattended_) return;
    // Shown with the first page's words.
    label.SetCaption({});
    Timer1->SetEnabled(true);
}

void TForm1::ShowProgress() {
    if (unattended_ || !runInProgress_) return;
    progress_.pauseLeft = pages_->PauseLeft();
    progress_.pauseMean = pages_->PauseMean();
    progress_.elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart_).count();
    TLabel& label = progress_.count > 0 ? *Label13 : *Label12;
    const std::string text = window::ProgressText(progress_);
    if (label.Caption() != text) label.SetCaption(text);
    if (!label.Visible()) label.Show();
}

void TForm1::Timer1Timer() {
    // Before the first page there is nothing to say yet.
    if (progress_.page > 0) ShowProgress();
}

// ---- Export and links --------------------------------------------------------------------------

void TForm1::ListView1DblClick() {
    const int row = ListView1->SelectedIndex();
    if (row < 0) return;
    // A link comes from a page of the search service: only a web address goes to the shell.
    const std::string link = ListView1->SubItem(row, 0);
    if (IsWebAddress(link)) LaunchDocument(link);
}

void TForm1::Clipboard1Click() {
    TStringList lines;
    // Tabs between the cells let a spreadsheet take the pasted rows as columns.
    ListToLines(*ListView1, lines, "\t");
    ClipboardSetText(lines.Text());
}

void TForm1::Clipboard2Click() {
    TStringList lines;
    ListToLines(*ListView2, lines, "\t");
    ClipboardSetText(lines.Text());
}

void TForm1::File1Click() {
    // Cancelling the dialog ends the test before the file name is looked at; nothing is written
    // unless both conditions hold.
    if (SaveDialog1->Execute() && ExportTargetAllowed(SaveDialog1->FileName))
        ExportListToCsv(SaveDialog1->FileName, *ListView1);
}

void TForm1::File2Click() {
    // Exports the rows as shown, so a keyword that was not found carries "n/a" as its position.
    if (SaveDialog1->Execute() && ExportTargetAllowed(SaveDialog1->FileName))
        ExportListToCsv(SaveDialog1->FileName, *ListView2);
}
