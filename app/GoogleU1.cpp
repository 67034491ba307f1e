/*
 * Finds the place of a URL among a search service's results for a keyword, and keeps a table of
 * such places for a list of URLs. A scan fetches result pages in order, takes the links out of
 * them and ends at the first link that contains the URL. Scans run inside button handlers, and
 * FetchPage handles messages while it waits, so other handlers can run in the middle of a scan;
 * SearchActive and runInProgress_ keep them apart. ListView2 is the working copy of the selected
 * URL's table and goes back to the object in ComboBox3 through StoreKeywordTable. The state files
 * are loaded in a fixed order at start-up and written in the same order at shut-down.
 */
#include "app/GoogleU1.h"

#include <algorithm>

#include "app/Links.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Forms.h"
#include "platform/IniFiles.h"
#include "platform/Shell.h"
#include "text/GoogleUtils.h"
#include "text/UTF.h"

using namespace platform;

// Set by the two search handlers and cleared by the stop buttons. Scan looks at it before fetching
// a page, so a stop takes effect once the current page is done.
bool SearchActive = false;
// True from just before a request until one of the two HTTP handlers has run; the wait loop in
// FetchPage hangs on it.
bool FetchPending = false;
// Has a meaning only while FetchPending is false: it tells which of the two HTTP handlers ended
// the request.
bool FetchSucceeded = false;
// A failed request leaves the text of an earlier one here, so it must be read together with
// FetchSucceeded.
std::string FetchedText;
TStringList LinkList;

namespace {

constexpr const char* kNotesFile = "log.dat";
constexpr const char* kKeywordHistoryFile = "cb1.dat";
constexpr const char* kUrlHistoryFile = "cb2.dat";
constexpr const char* kSettingsFile = "Placewatch.ini";
constexpr const char* kTrackingFile = "mode2.dat";
// The load sequence reads them in this order.
constexpr const char* kStateFiles[] = {kNotesFile, kKeywordHistoryFile, kUrlHistoryFile,
                                       kSettingsFile, kTrackingFile};

constexpr const char* kSection = "Main";
// With two pauses between three attempts, a page that fails each time costs at least 10 seconds
// before the scan gives up.
constexpr int kFetchAttempts = 3;
constexpr unsigned kRetryPauseMs = 5000;
// Used for the start offset of the query, for the rank of a link and to recognise the last page,
// so the three stay in step when it changes.
constexpr int kLinksPerPage = 10;
// A Position or Best without a value reads as this.
constexpr int kNoRank = 999999;

// The name is appended as it is, so StateFolder() has to end in a path separator.
std::string StatePath(const char* name) {
    return StateFolder() + name;
}

// Returns false for an empty cell, for "n/a" and for the marker 999999. The number in value is not
// to be used after false, which is why RunTracking sets it back.
bool ReadRank(const std::string& text, int& value) {
    return TryStrToInt(text, value) && value != kNoRank;
}

bool IsWebAddress(const std::string& link) {
    const std::string lower = AnsiLowerCase(link.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// Handlers run from the event loop, which must never see an exception: a failure a command does
// not handle itself ends that command and is shown in the error box.
template <typename Fn>
void Guarded(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

}  // namespace

// ---- Keyword encoding and the query ------------------------------------------------------------

std::string PercentEscapeByte(unsigned char b) {
    // The high four bits come first: 0xE9 gives index 14 and then 9, so "%E9". The unsigned
    // parameter keeps both indexes within 0 to 15.
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {'%', kHex[b >> 4], kHex[b & 0x0F]};
}

// The keyword arrives in the ANSI code page and leaves as UTF-8, which matches the "ie=UTF-8" in
// the query.
std::string EncodeKeyword(const std::string& keyword) {
    const std::string utf8 = WideToUtf8(AnsiToWide(keyword));
    // Only an all-ASCII keyword converts to its own bytes; it goes out as typed.
    if (utf8 == keyword) return keyword;
    std::string result;
    // Three characters for each byte is the exact final length.
    result.reserve(utf8.size() * 3);
    // Once one character is outside ASCII, the plain letters are escaped too: "a" followed by
    // e-acute becomes "%61%C3%A9".
    for (unsigned char b : utf8) result += PercentEscapeByte(b);
    return result;
}

// Pages count from zero, so page 0 asks for start=0 and page 3 for start=30.
std::string BuildQueryUrl(const std::string& keyword, int page) {
    return std::string("http://") + links::SearchHost + "/search?q=" + EncodeKeyword(keyword) +
           "&hl=en&lr=&ie=UTF-8&start=" + std::to_string(kLinksPerPage * page) + "&sa=N";
}

// ---- Free functions over controls --------------------------------------------------------------

void PromoteComboText(TComboBox& box) {
    // Taken before the list changes and set again at the end, so the box shows the same text
    // whatever the insert and the delete do to it.
    const std::string text = box.Text();
    int old = -1;
    for (int i = 0; i < box.Count(); ++i) {
        // Case is ignored, so typing "Cars" replaces an older "cars" and the new spelling stays in
        // the history.
        if (AnsiSameText(box.Item(i), text)) {
            old = i;
            break;
        }
    }
    box.Insert(0, text);
    // The insert at the top has pushed the old entry down by one: found at 2, it now stands at 3.
    if (old != -1) box.Delete(old + 1);
    box.SetText(text);
}

// FormDestroy calls this last, after SaveSequence has read the keyword objects for the final time.
// Pointers obtained from SelectedSite must not be used afterwards.
void FreeSiteObjects(TComboBox& box) {
    for (int i = 0; i < box.Count(); ++i) box.FreeObject(i);
}

void ListToLines(const TListView& list, TStringList& lines, const std::string& separator) {
    lines.Clear();
    lines.Reserve(list.Count());
    for (int row = 0; row < list.Count(); ++row) {
        std::string line = list.Caption(row);
        // The separator goes in front of each sub-item, so a line has none at its end: "cars", "3"
        // and "2" give "cars", tab, "3", tab, "2".
        for (const std::string& sub : list.SubItems(row)) line += separator + sub;
        lines.Add(std::move(line));
    }
}

namespace {

// Quotes inside a value are doubled, so a spreadsheet reads the value back whole.
std::string CsvField(const std::string& value) {
    // The quotes are put around a value whether or not it needs them, so a comma or a line break
    // inside it does not split the field. The value 5" disk becomes "5"" disk".
    std::string field = "\"";
    for (char c : value) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + '"';
}

}  // namespace

// Writes the rows without a line of column titles. If SaveToFile throws, the exception passes
// through the menu handler to Guarded, which shows it.
void ExportListToCsv(const std::string& fileName, const TListView& list) {
    TStringList lines;
    lines.Reserve(list.Count());
    for (int row = 0; row < list.Count(); ++row) {
        std::string line = CsvField(list.Caption(row));
        for (const std::string& sub : list.SubItems(row)) line += ',' + CsvField(sub);
        lines.Add(std::move(line));
    }
    lines.SaveToFile(fileName);
}

// ---- Tracking data records ---------------------------------------------------------------------

LineReader::LineReader(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

// Gives the next line without its line end. The result points into the text handed to the
// constructor, so that text must outlive both the reader and the lines taken from it.
std::string_view LineReader::Take() {
    // Running out of lines is an error and not an empty line, so a file that was cut short stops
    // the load. A text that ends in a line break has no further line after it.
    if (next_ >= text_.size()) throw EListError(0);
    // Without another line break the search gives npos, and the minimum turns that into the end of
    // the text, so a last line without a break is still returned.
    const std::size_t end = std::min(text_.find_first_of("\r\n", next_), text_.size());
    const std::string_view line = text_.substr(next_, end - next_);
    next_ = end;
    // CR LF counts as one break, a lone CR or LF as one too. Thus "a", LF, LF, "b" gives "a", an
    // empty line and "b". With one character left the comparison fails and the step is 1.
    if (next_ < text_.size()) next_ += text_.compare(next_, 2, "\r\n") == 0 ? 2 : 1;
    return line;
}

namespace {

void AppendLines(TStringList& lines, const std::string& text) {
    for (std::string& line : SplitLines(text)) lines.Add(std::move(line));
}

// Replaces the old content and puts back the line end that Take removed. A count of zero or less
// reads nothing and leaves the text empty. If Take throws, the lines read so far remain in it.
void TakeLines(LineReader& lines, int count, std::string& into) {
    into.clear();
    for (int i = 0; i < count; ++i) {
        into += lines.Take();
        into += "\r\n";
    }
}

}  // namespace

// Lays out a record as version, number of keywords, then the keywords, positions, bests and dates.
// That one number serves all four blocks, so the other three texts must have as many lines as
// Keywords; otherwise the reader would take the next block's lines for this one.
void WriteKeywordRecord(const TURLKeywords& keywords, TStringList& lines) {
    // Version 2 tells ReadKeywordRecord that bests and dates follow the positions.
    lines.Add("2");
    std::vector<std::string> words = SplitLines(keywords.Keywords);
    lines.Add(std::to_string(words.size()));
    for (std::string& word : words) lines.Add(std::move(word));
    AppendLines(lines, keywords.Positions);
    AppendLines(lines, keywords.Bests);
    AppendLines(lines, keywords.Dates);
}

// Must take lines in exactly the order in which WriteKeywordRecord adds them, because nothing in
// the file marks where a block starts.
void ReadKeywordRecord(TURLKeywords& keywords, LineReader& lines) {
    const int version = lines.TakeInteger();
    const int count = lines.TakeInteger();
    TakeLines(lines, count, keywords.Keywords);
    TakeLines(lines, count, keywords.Positions);
    keywords.Bests.clear();
    keywords.Dates.clear();
    // A version 1 record ends after the positions. Empty lines stand in for the two absent blocks,
    // so all four texts have the same number of lines: two keywords give two bare line ends in
    // Bests and two in Dates.
    if (version == 1) {
        for (int i = 0; i < count; ++i) {
            keywords.Bests += "\r\n";
            keywords.Dates += "\r\n";
        }
        return;
    }
    TakeLines(lines, count, keywords.Bests);
    TakeLines(lines, count, keywords.Dates);
}

// ---- The window --------------------------------------------------------------------------------

// Frames a search command from its start until its handler returns: the tab lock and the refused
// site commands hold for all of it, also after "Stop Search" while the stopped run still waits.
class TForm1::RunScope {
public:
    explicit RunScope(TForm1& form) : form_(form) {
        form_.runInProgress_ = true;
        form_.SetSiteCommandsEnabled(false);
    }
    // Runs on every way out of the handler, an exception included, so the site commands cannot
    // stay disabled after a run.
    ~RunScope() {
        form_.runInProgress_ = false;
        form_.SetSiteCommandsEnabled(true);
        // Must come after runInProgress_ is cleared, or FormCloseQuery would refuse this close as
        // it did the first one.
        if (form_.closeAfterRun_) form_.Close();
    }
    // A copy would end the run a second time from its own destructor.
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    TForm1& form_;
};

// The order matters: handlers are attached to controls that must exist, and FormCreate fills those
// controls and may start a handler itself through ComboBox3Click.
TForm1::TForm1() {
    BuildLayout();
    WireHandlers();
    Guarded([this] { FormCreate(); });
}

TForm1::~TForm1() {
    // Saving reads the notes, lists and positions from the controls, so it has to happen before
    // DestroyWidgets. The flag skips it when FormDestroy has already run.
    if (!destroyed_) FormDestroy();
    // The HTTP object's handlers hold a pointer to this form, so it goes before the controls do.
    HTTPGet1.reset();
    DestroyWidgets();
}

void TForm1::BuildLayout() {
    SetCaption("Placewatch 1.1");
    SetDesignClientSize(457, 344);
    SetClientSize(457, 344);
    SetMinimumSize(400, 300);

    // The four flags are left, top, right and bottom, as the names of the sets below show.
    const TAnchors all{true, true, true, true};
    const TAnchors topRight{false, true, true, false};
    const TAnchors rightBottom{false, false, true, true};
    const TAnchors leftTopRight{true, true, true, false};
    const TAnchors leftRightBottom{true, false, true, true};
    const TAnchors leftBottom{true, false, false, true};

    PageControl1 = std::make_unique<TPageControl>(this);
    PageControl1->SetBounds(0, 0, 329, 345);
    PageControl1->SetAnchors(all);
    TabSheet1 = PageControl1->AddPage("Mode 1");
    TabSheet2 = PageControl1->AddPage("Mode 2");
    for (TTabSheet* sheet : {TabSheet1, TabSheet2}) sheet->SetDesignClientSize(321, 317);

    auto button = [](TWinControl* parent, const char* caption, int l, int t, int w, int h,
                     TAnchors anchors) {
        auto b = std::make_unique<TButton>(parent, caption);
        b->SetBounds(l, t, w, h);
        b->SetAnchors(anchors);
        return b;
    };
    auto label = [](TWinControl* parent, const char* caption, int l, int t) {
        auto lb = std::make_unique<TLabel>(parent, caption);
        lb->SetBounds(l, t, lb->Width(), 13);
        return lb;
    };

    Button6 = button(this, "Home Page", 348, 32, 91, 23, topRight);
    Button5 = button(this, "E-mail contact", 348, 72, 91, 23, topRight);
    Button4 = button(this, "Visit Google", 348, 152, 91, 23, topRight);
    Button3 = button(this, "Help", 348, 192, 91, 23, topRight);
    Button2 = button(this, "Exit", 348, 232, 91, 23, topRight);
    Label7 = std::make_unique<TLabel>(this, links::Copyright);
    Label7->SetBounds(336, 296, 115, 13);
    Label7->SetAnchors(rightBottom);
    Label8 = std::make_unique<TLabel>(this, links::PublisherSiteShown);
    Label8->SetBounds(336, 312, 117, 13);
    Label8->SetAnchors(rightBottom);
    Label8->SetLinkStyle();

    // "Mode 1".
    TTabSheet* s1 = TabSheet1;
    Label1 = label(s1, "Your URL", 16, 20);
    ComboBox2 = std::make_unique<TComboBox>(s1, TComboBox::Style::Editable);
    ComboBox2->SetBounds(80, 16, 225, 21);
    ComboBox2->SetAnchors(leftTopRight);
    Label2 = label(s1, "Keyword", 16, 52);
    ComboBox1 = std::make_unique<TComboBox>(s1, TComboBox::Style::Editable);
    ComboBox1->SetBounds(80, 48, 225, 21);
    ComboBox1->SetAnchors(leftTopRight);
    Label3 = label(s1, "Check first", 16, 84);
    Edit1 = std::make_unique<TEdit>(s1, "10");
    Edit1->SetBounds(80, 80, 33, 21);
    // The range is 1 to 100 pages. The default of 10 also stands in the text of Edit1 and in
    // LoadSettings, and the three should change together.
    UpDown1 = std::make_unique<TUpDown>(s1, Edit1.get(), 1, 100, 10);
    UpDown1->SetBounds(113, 80, 15, 21);
    Label5 = label(s1, "pages", 136, 84);
    Button1 = button(s1, "Google Search", 200, 79, 105, 23, topRight);
    // Has the same bounds as Button1: the two share one place, and a run hides the one while it
    // shows the other.
    Button13 = button(s1, "Stop Search", 200, 79, 105, 23, topRight);
    Button13->Hide();
    Label6 = label(s1, "Top", 8, 112);
    ProgressBar1 = std::make_unique<TProgressBar>(s1, 0, 100);
    ProgressBar1->SetBounds(80, 112, 225, 9);
    ProgressBar1->SetAnchors(leftTopRight);
    // Single selection suits Button1Click and ListView1DblClick, which both work on one row.
    ListView1 = std::make_unique<TListView>(s1, TListView::Selection::Single, true, false);
    ListView1->SetBounds(8, 128, 297, 73);
    ListView1->SetAnchors(all);
    ListView1->AddColumn("N", 50);
    ListView1->AddColumn("Link", -1);
    Label4 = label(s1, "Notes", 8, 208);
    Label4->SetAnchors(leftBottom);
    Memo1 = std::make_unique<TMemo>(s1, "Enter any notes here ...");
    Memo1->SetBounds(8, 224, 297, 81);
    Memo1->SetAnchors(leftRightBottom);
    s1->SetTabOrder({ComboBox2.get(), ComboBox1.get(), Edit1.get(), Button1.get(), ListView1.get(),
                     Memo1.get(), UpDown1.get(), ProgressBar1.get(), Button13.get()});

    // "Mode 2".
    TTabSheet* s2 = TabSheet2;
    Label9 = label(s2, "Your URL", 16, 20);
    ComboBox3 = std::make_unique<TComboBox>(s2, TComboBox::Style::DropDownList);
    ComboBox3->SetBounds(80, 16, 137, 21);
    ComboBox3->SetAnchors(leftTopRight);
    Button10 = button(s2, "Add URL...", 230, 15, 75, 23, topRight);
    Label10 = label(s2, "Check first", 16, 52);
    Edit2 = std::make_unique<TEdit>(s2, "10");
    Edit2->SetBounds(80, 48, 33, 21);
    UpDown2 = std::make_unique<TUpDown>(s2, Edit2.get(), 1, 100, 10);
    UpDown2->SetBounds(113, 48, 15, 21);
    Label11 = label(s2, "pages", 136, 52);
    Button7 = button(s2, "Google Search", 200, 47, 105, 23, topRight);
    // Shares its place with Button7 in the same way as Button13 does with Button1.
    Button12 = button(s2, "Stop Search", 200, 47, 105, 23, topRight);
    Button12->Hide();
    ProgressBar2 = std::make_unique<TProgressBar>(s2, 0, 100);
    ProgressBar2->SetBounds(8, 84, 297, 9);
    ProgressBar2->SetAnchors(leftTopRight);
    // Multiple selection lets Button9Click delete several keywords at once.
    ListView2 = std::make_unique<TListView>(s2, TListView::Selection::Multiple, false, true);
    ListView2->SetBounds(8, 104, 297, 169);
    ListView2->SetAnchors(all);
    // The first column is the row's caption, so Position, Best and Date are sub-items 0, 1 and 2.
    // StoreKeywordTable and RunTracking use these numbers, and a column put in between would shift
    // them.
    ListView2->AddColumn("Keyword", 120);
    ListView2->AddColumn("Position", 50);
    ListView2->AddColumn("Best", 50);
    ListView2->AddColumn("Date", 60);
    Button8 = button(s2, "Add keyword...", 16, 284, 89, 23, leftBottom);
    Button9 = button(s2, "Delete", 112, 284, 57, 23, leftBottom);
    Button11 = button(s2, "Clear", 176, 284, 57, 23, leftBottom);
    s2->SetTabOrder({ComboBox3.get(), Button10.get(), Edit2.get(), Button7.get(), ListView2.get(),
                     Button8.get(), Button9.get(), Button11.get(), UpDown2.get(),
                     ProgressBar2.get(), Button12.get()});

    SetTabOrder({PageControl1.get(), Button6.get(), Button5.get(), Button4.get(), Button3.get(),
                 Button2.get()});

    PopupMenu1 = std::make_unique<TPopupMenu>(this);
    PopupMenu2 = std::make_unique<TPopupMenu>(this);
    SaveDialog1 = std::make_unique<TSaveDialog>();
    SaveDialog1->Title = "Export";
    SaveDialog1->Filter = "Excel files (*.csv)|*.csv";
    SaveDialog1->DefaultExt = ".csv";
    HTTPGet1 = std::make_unique<THTTPGet>();
    HTTPGet1->AcceptTypes = "*/*";
    HTTPGet1->Agent = "Placewatch/1.1";
}

void TForm1::WireHandlers() {
    // Turns a method into a handler that runs under Guarded. The outer lambda copies the method
    // pointer because it outlives this call; the inner one may use references because it runs at
    // once.
    auto handler = [this](void (TForm1::*method)()) {
        return [this, method] { Guarded([&] { (this->*method)(); }); };
    };
    Button6->OnClick = handler(&TForm1::Button6Click);
    Button5->OnClick = handler(&TForm1::Button5Click);
    Button4->OnClick = handler(&TForm1::Button4Click);
    Button3->OnClick = handler(&TForm1::Button3Click);
    Button2->OnClick = handler(&TForm1::Button2Click);
    Label8->OnClick = handler(&TForm1::Label8Click);
    Button1->OnClick = handler(&TForm1::Button1Click);
    Button13->OnClick = handler(&TForm1::Button13Click);
    Button7->OnClick = handler(&TForm1::Button7Click);
    Button12->OnClick = handler(&TForm1::Button12Click);
    Button8->OnClick = handler(&TForm1::Button8Click);
    Button9->OnClick = handler(&TForm1::Button9Click);
    Button10->OnClick = handler(&TForm1::Button10Click);
    Button11->OnClick = handler(&TForm1::Button11Click);
    ComboBox3->OnClick = handler(&TForm1::ComboBox3Click);
    // The key goes through by reference, because the handler sets it to zero to use it up.
    ComboBox3->OnKeyDown = [this](int& key) { Guarded([&] { ComboBox3KeyDown(key); }); };
    ListView1->OnDblClick = handler(&TForm1::ListView1DblClick);
    PageControl1->OnChanging = [this](bool& allow) { PageControl1Changing(allow); };
    OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };

    // The menu entry shares the double-click handler, so both go through the same check of the
    // link.
    PopupMenu1->AddItem("Visit URL", handler(&TForm1::ListView1DblClick));
    TPopupMenu* export1 = PopupMenu1->AddSubmenu("Export");
    export1->AddItem("Clipboard", handler(&TForm1::Clipboard1Click));
    export1->AddItem("File...", handler(&TForm1::File1Click));
    TPopupMenu* export2 = PopupMenu2->AddSubmenu("Export");
    export2->AddItem("Clipboard", handler(&TForm1::Clipboard2Click));
    export2->AddItem("File...", handler(&TForm1::File2Click));
    ListView1->SetPopupMenu(PopupMenu1.get());
    ListView2->SetPopupMenu(PopupMenu2.get());

    // FetchPage waits until one of these two handlers has run. A request that ended without
    // calling either would leave it waiting.
    HTTPGet1->OnDoneString = [this](THTTPGet* sender, const std::string& result) {
        HTTPGet1DoneString(sender, result);
    };
    HTTPGet1->OnError = [this](THTTPGet* sender) { HTTPGet1Error(sender); };
}

// ---- Start-up and shut-down --------------------------------------------------------------------

void TForm1::FormCreate() {
    // The failure is caught here and not left to Guarded, so the window still opens with what was
    // loaded and the focus is set below.
    try {
        LoadSequence();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    // ComboBox2 sits on the first page, so it takes the focus just when that page is in front.
    if (PageControl1->ActivePageIndex() == 0) ComboBox2->SetFocus();
}

// An exception in one step skips all later ones. If "cb2.dat" fails, it stays listed as unread
// together with the settings and the tracking file, while the notes and the keyword history are
// already off the list.
void TForm1::LoadSequence() {
    // Until a step has read its file whole, that file and every later one count as unread.
    unreadFiles_.assign(std::begin(kStateFiles), std::end(kStateFiles));
    auto done = [this](const char* name) {
        unreadFiles_.erase(std::remove(unreadFiles_.begin(), unreadFiles_.end(), name),
                           unreadFiles_.end());
    };

    // Without the file the memo keeps its built-in text. A missing file still counts as read,
    // since there is nothing in it to preserve.
    if (FileExists(StatePath(kNotesFile))) Memo1->SetText(ReadWholeFile(StatePath(kNotesFile)));
    done(kNotesFile);
    for (auto [name, box] : {std::pair{kKeywordHistoryFile, ComboBox1.get()},
                             std::pair{kUrlHistoryFile, ComboBox2.get()}}) {
        if (FileExists(StatePath(name))) {
            TStringList history;
            history.LoadFromFile(StatePath(name));
            box->SetItems(std::move(history.Lines()));
        }
        done(name);
    }
    // A default height that has to come before LoadSettings, so that a stored height can replace
    // it.
    SetHeight(450);
    // Needs the two histories in place, because it selects their first entries.
    LoadSettings();
    done(kSettingsFile);
    LoadTrackingData();
    done(kTrackingFile);
    // SaveSequence moves the selected URL to the top, so the first entry is the one that was in
    // use at the last exit.
    if (ComboBox3->Count() > 0) {
        ComboBox3->SetItemIndex(0);
        ComboBox3Click();
    }
}

void TForm1::FormDestroy() {
    if (destroyed_) return;
    // Set before saving, so that a second call does nothing even if the first save failed.
    destroyed_ = true;
    try {
        SaveSequence();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    FreeSiteObjects(*ComboBox3);
}

// To be called right before a state file is written. It moves a file that was not read whole out
// of the way, so the write does not destroy data the program never took in.
void TForm1::KeepUnreadFile(const std::string& name) {
    auto it = std::find(unreadFiles_.begin(), unreadFiles_.end(), name);
    if (it == unreadFiles_.end()) return;
    MoveAside(StateFolder() + name);
    // Reached after MoveAside has returned. If that throws, the name stays listed and the write
    // that would follow is skipped.
    unreadFiles_.erase(it);
}

// An exception ends the sequence, so the files after the failing one are not written.
void TForm1::SaveSequence() {
    KeepUnreadFile(kNotesFile);
    WriteFileDurable(StatePath(kNotesFile), Memo1->Text());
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
        // The table on screen belongs to the selected entry, so it is stored before the move
        // changes which index that is.
        StoreKeywordTable(*SelectedSite());
        ComboBox3->Move(selected, 0);
        ComboBox3->SetItemIndex(0);
    }
    KeepUnreadFile(kTrackingFile);
    SaveTrackingData();
}

void TForm1::LoadSettings() {
    TIniFile ini(StatePath(kSettingsFile));
    // A size below the window's minimum was never written by an exit; it is not applied.
    const int width = ini.ReadInteger(kSection, "Width", 0);
    // Zero stands for a missing key and leaves the present width. With the minimum of 400 from
    // BuildLayout, a stored 350 is ignored as well.
    if (width != 0 && width >= MinWidth()) SetWidth(width);
    const int height = ini.ReadInteger(kSection, "Height", 0);
    if (height != 0 && height >= MinHeight()) SetHeight(height);
    UpDown1->SetPosition(ini.ReadInteger(kSection, "MaxPageCount", 10));
    UpDown2->SetPosition(ini.ReadInteger(kSection, "MaxPageCount2", 10));
    const int page = ini.ReadInteger(kSection, "ActivePage", 0);
    // Any stored value other than 1 opens the first page, so the index is valid for the two pages
    // there are.
    PageControl1->SetActivePageIndex(page == 1 ? 1 : 0);
    // PromoteComboText puts the latest search on top, so the first entry is the last one used.
    if (ComboBox1->Count() > 0) ComboBox1->SetItemIndex(0);
    if (ComboBox2->Count() > 0) ComboBox2->SetItemIndex(0);
}

void TForm1::SaveSettings() {
    TIniFile ini(StatePath(kSettingsFile));
    ini.WriteInteger(kSection, "Width", Width());
    ini.WriteInteger(kSection, "Height", Height());
    ini.WriteInteger(kSection, "MaxPageCount", UpDown1->Position());
    ini.WriteInteger(kSection, "MaxPageCount2", UpDown2->Position());
    ini.WriteInteger(kSection, "ActivePage", PageControl1->ActivePageIndex());
}

// Reads a version line, the number of URLs, and then a URL line and a keyword record for each. If
// a record fails, the URLs before it stay in the box, and the file remains marked as unread.
void TForm1::LoadTrackingData() {
    const std::string path = StatePath(kTrackingFile);
    if (!FileExists(path)) return;
    // The reader keeps a view into this string, so the string must live as long as the reader
    // does.
    const std::string text = ReadWholeFile(path);
    LineReader reader(text);
    reader.Take();  // the file version is not looked at
    const int sites = reader.TakeInteger();
    for (int i = 0; i < sites; ++i) {
        std::string url(reader.Take());
        // The record is read before the box receives the object, so a failed record is freed on
        // the way out and adds no entry.
        auto keywords = std::make_unique<TURLKeywords>();
        ReadKeywordRecord(*keywords, reader);
        ComboBox3->Add(std::move(url), std::move(keywords));
    }
}

// Writes what the objects hold and not what ListView2 shows, so StoreKeywordTable must have run
// for the selected URL first.
void TForm1::SaveTrackingData() {
    TStringList lines;
    lines.Add("1");
    lines.Add(std::to_string(ComboBox3->Count()));
    for (int i = 0; i < ComboBox3->Count(); ++i) {
        lines.Add(ComboBox3->Item(i));
        // The cast is sound because both places that add an entry, LoadTrackingData and
        // Button10Click, give it a TURLKeywords.
        WriteKeywordRecord(*static_cast<TURLKeywords*>(ComboBox3->Object(i)), lines);
    }
    lines.SaveToFileDurable(StatePath(kTrackingFile));
}

void TForm1::FormCloseQuery(bool& canClose) {
    if (!runInProgress_) return;
    // The run goes on; its closing messages no longer wait, and the window closes once it ends.
    canClose = false;
    // Read by the destructor of RunScope, which closes the window when the handler returns.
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
    LaunchDocument(links::HelpPage);
}
void TForm1::Button4Click() {
    LaunchDocument(links::SearchEngineHome);
}
void TForm1::Button5Click() {
    LaunchDocument(std::string("mailto:") + links::SupportMail + "?subject=Placewatch");
}
void TForm1::Button6Click() {
    LaunchDocument(links::HomePage);
}
void TForm1::Label8Click() {
    LaunchDocument(links::PublisherSite);
}
void TForm1::Button13Click() {
    SearchActive = false;
}
void TForm1::Button12Click() {
    SearchActive = false;
}

// ---- Fetch and scans ---------------------------------------------------------------------------

void TForm1::HTTPGet1DoneString(THTTPGet*, const std::string& result) {
    // The text and the outcome are set before FetchPending is cleared, since clearing it is what
    // lets FetchPage go on and read them.
    FetchedText = result;
    FetchSucceeded = true;
    FetchPending = false;
}

void TForm1::HTTPGet1Error(THTTPGet*) {
    FetchSucceeded = false;
    FetchPending = false;
}

// Returns an empty string when all attempts fail. A page that arrives empty looks the same to
// Scan, which treats both as an error.
std::string TForm1::FetchPage(const std::string& url) {
    HTTPGet1->URL = url;
    for (int attempt = 1; attempt <= kFetchAttempts; ++attempt) {
        if (attempt > 1) Sleep(kRetryPauseMs);
        // Must be set before the request starts. Set afterwards, it could overwrite the mark of a
        // reply that had already come, and the loop would keep waiting.
        FetchPending = true;
        HTTPGet1->GetString();
        while (FetchPending) Application->HandleMessage();
        if (FetchSucceeded) break;
    }
    return FetchSucceeded ? FetchedText : std::string();
}

// Uses the buttons, progress bar and result list of "Mode 1".
int TForm1::ScanWithListing(const std::string& keyword, const std::string& url, int pageCount) {
    return Scan(keyword, url, pageCount, true);
}

// Uses the buttons of "Mode 2" and leaves the result list of "Mode 1" untouched.
int TForm1::ScanQuiet(const std::string& keyword, const std::string& url, int pageCount) {
    return Scan(keyword, url, pageCount, false);
}

// Returns the position counted from 1, 0 when the URL is not in the pages looked at, and -1 when
// the scan was stopped or a page could not be fetched.
int TForm1::Scan(const std::string& keyword, const std::string& url, int pageCount, bool listing) {
    TButton& search = listing ? *Button1 : *Button7;
    TButton& stop = listing ? *Button13 : *Button12;
    // The test is for a part of the link with case ignored, so "shop" is found in any link that
    // has "Shop" somewhere in it.
    const std::string target = AnsiLowerCase(url);
    // Counts from zero, with -1 for no match yet, so adding 1 at the end gives 0 for not found.
    int found = -1;
    if (listing) ListView1->Clear();
    for (int page = 0; page < pageCount; ++page) {
        // The flag may have been cleared while FetchPage or ProcessMessages handled messages. In
        // "Mode 2" a stop during the last page of one keyword is seen here at page 0 of the next.
        if (!SearchActive) {
            stop.Hide();
            search.Show();
            return -1;
        }
        const std::string text = FetchPage(BuildQueryUrl(keyword, page));
        if (text.empty()) {
            ShowMessage("Error!");
            if (!listing) {
                stop.Hide();
                search.Show();
            }
            return -1;
        }
        if (listing) ProgressBar1->SetPosition(page + 1);
        Application->ProcessMessages();
        const int count = ExtractResultLinks(text, LinkList);
        for (int i = 0; i < count; ++i) {
            const std::string& link = LinkList[i];
            // The fourth link of the third page has page 2 and i 3, so its rank is 23 and its row
            // shows 24. The first match is kept, and later ones do not replace it.
            const int rank = kLinksPerPage * page + i;
            // An empty URL would be "found" in every link.
            if (found == -1 && !target.empty() &&
                AnsiLowerCase(link).find(target) != std::string::npos)
                found = rank;
            // Links after the match are listed too, up to the end of that page. As long as the
            // earlier pages gave ten links each, row number and rank agree.
            if (listing) ListView1->AddRow(std::to_string(rank + 1), {link});
        }
        // A page with fewer than ten links is taken as the last one, which saves a request for a
        // page beyond the results.
        if (found != -1 || count < kLinksPerPage) break;
    }
    if (listing) ListView1->SetFocus();
    Application->ProcessMessages();
    return found + 1;
}

// ---- "Mode 1" ----------------------------------------------------------------------------------

void TForm1::Button1Click() {
    // Declared first so that it is destroyed last: a postponed close happens after the buttons and
    // flags below are back in place.
    RunScope run(*this);
    // Both texts enter the histories before the scan, so they are kept however it ends.
    PromoteComboText(*ComboBox1);
    PromoteComboText(*ComboBox2);
    const int pages = UpDown1->Position();
    ProgressBar1->SetMax(pages);
    ProgressBar1->SetPosition(0);
    // Has to be true before the scan starts, or Scan would return -1 at its first page.
    SearchActive = true;
    Button1->Hide();
    Button13->Show();
    Application->ProcessMessages();
    const int n = ScanWithListing(ComboBox1->Text(), ComboBox2->Text(), pages);
    if (n <= 0) {
        ShowMessage("Process finished. Your URL is not found.");
    } else {
        ShowMessage("Process finished. Your position is " + std::to_string(n) + ".");
        ListView1->ClearSelection();
        // Rows count from zero, so position 24 is row 23.
        ListView1->SetRowFocused(n - 1);
        ListView1->SetSelected(n - 1, true);
        ListView1->MakeVisible(n - 1);
    }
    ProgressBar1->SetPosition(0);
    Button13->Hide();
    Button1->Show();
    SearchActive = false;
}

// ---- "Mode 2" ----------------------------------------------------------------------------------

TURLKeywords* TForm1::SelectedSite() const {
    // Gives null when nothing is selected. The object belongs to the entry in ComboBox3, so the
    // pointer is good until that entry is deleted.
    const int index = ComboBox3->ItemIndex();
    return index >= 0 ? static_cast<TURLKeywords*>(ComboBox3->Object(index)) : nullptr;
}

// These five controls can change the URL list or the keyword table. A tracking run walks ListView2
// by row number with a count taken at its start, so rows must not come or go meanwhile.
void TForm1::SetSiteCommandsEnabled(bool enabled) {
    for (TControl* c : std::initializer_list<TControl*>{
             ComboBox3.get(), Button10.get(), Button8.get(), Button9.get(), Button11.get()})
        c->SetEnabled(enabled);
}

// The keywords decide how many rows there are. A position, best or date text with fewer lines
// gives empty cells for the rest.
void TForm1::ShowKeywordTable(const TURLKeywords& keywords) {
    const std::vector<std::string> words = SplitLines(keywords.Keywords);
    const std::vector<std::string> positions = SplitLines(keywords.Positions);
    const std::vector<std::string> bests = SplitLines(keywords.Bests);
    const std::vector<std::string> dates = SplitLines(keywords.Dates);
    auto line = [](const std::vector<std::string>& lines, std::size_t i) {
        return i < lines.size() ? lines[i] : std::string();
    };
    ListView2->BeginUpdate();
    ListView2->Clear();
    for (std::size_t i = 0; i < words.size(); ++i)
        ListView2->AddRow(words[i], {line(positions, i), line(bests, i), line(dates, i)});
    ListView2->EndUpdate();
}

// The caller must pass the URL whose table is on screen, or its rows would end up under another
// URL.
void TForm1::StoreKeywordTable(TURLKeywords& keywords) {
    keywords.Keywords.clear();
    keywords.Positions.clear();
    keywords.Bests.clear();
    keywords.Dates.clear();
    for (int row = 0; row < ListView2->Count(); ++row) {
        // Even an empty cell adds a line end, so line i in each of the four texts belongs to the
        // same keyword.
        keywords.Keywords += ListView2->Caption(row) + "\r\n";
        keywords.Positions += ListView2->SubItem(row, 0) + "\r\n";
        keywords.Bests += ListView2->SubItem(row, 1) + "\r\n";
        keywords.Dates += ListView2->SubItem(row, 2) + "\r\n";
    }
}

// Overwrites the rows in ListView2, so changes to them have to be stored before the selection
// moves; the add, delete and clear commands store at once.
void TForm1::ComboBox3Click() {
    if (TURLKeywords* site = SelectedSite()) ShowKeywordTable(*site);
}

void TForm1::ComboBox3KeyDown(int& key) {
    if (key != VK_DELETE || runInProgress_) return;
    // Uses up the key before the question is asked, so it is gone even if the user says no.
    key = 0;
    const int index = ComboBox3->ItemIndex();
    if (index < 0) return;
    if (!ConfirmWarning("Delete URL?")) return;
    ComboBox3->Delete(index);
    // The table still shows the rows of the deleted URL. It is replaced or emptied here, so that a
    // later store cannot write those rows to a different URL.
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
    // A URL that is already present, with case ignored, is moved to the top along with its
    // keywords in place of being added twice.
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
    // In both cases the URL now stands at index 0, so the table shown is either its old one or an
    // empty one.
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
    // A keyword that is already in the table, with case ignored, ends the command without a
    // message.
    for (int row = 0; row < ListView2->Count(); ++row)
        if (AnsiSameText(ListView2->Caption(row), keyword)) return;
    // The three empty cells are there for the position, best and date that RunTracking fills in by
    // number.
    ListView2->AddRow(keyword, {"", "", ""});
    StoreKeywordTable(*site);
}

void TForm1::Button9Click() {
    if (runInProgress_) return;
    TURLKeywords* site = SelectedSite();
    if (site == nullptr) return;
    // Goes from the bottom up because a deletion shifts the rows below it. With rows 1 and 2
    // selected, row 2 goes first and row 1 keeps its number.
    for (int row = ListView2->Count() - 1; row >= 0; --row)
        if (ListView2->Selected(row)) ListView2->DeleteRow(row);
    StoreKeywordTable(*site);
}

void TForm1::Button11Click() {
    if (runInProgress_) return;
    TURLKeywords* site = SelectedSite();
    if (site == nullptr) return;
    ListView2->Clear();
    // Stores four empty texts; the URL itself stays in the list.
    StoreKeywordTable(*site);
}

// Returns false as soon as a scan is stopped or fails. Rows finished by then show their new
// values, but Button7Click stores the table on true alone.
bool TForm1::RunTracking(const std::string& url, int pageCount) {
    const int rows = ListView2->Count();
    for (int row = 0; row < rows; ++row) {
        const int n = ScanQuiet(ListView2->Caption(row), url, pageCount);
        // A result of 0 does not end the run: the URL was just not found for this keyword, and the
        // row gets "n/a" below.
        if (n == -1) return false;
        // The best so far, or else the previous position (read before this check replaces it).
        int best = kNoRank;
        // With an empty Best and a Position of 7, best becomes 7 and goes into the Best cell. A
        // new result of 4 then makes both cells 4, while a 9 changes Position and leaves Best at
        // 7.
        if (!ReadRank(ListView2->SubItem(row, 1), best) &&
            !ReadRank(ListView2->SubItem(row, 0), best))
            best = kNoRank;
        if (best != kNoRank) ListView2->SetSubItem(row, 1, std::to_string(best));
        if (n > 0) {
            ListView2->SetSubItem(row, 0, std::to_string(n));
            // On a first find best is still 999999, so the new position becomes the best one as
            // well.
            if (n < best) ListView2->SetSubItem(row, 1, std::to_string(n));
        } else {
            // This text is not a number, so ReadRank turns it down at the next check and it cannot
            // pass for a best position.
            ListView2->SetSubItem(row, 0, "n/a");
        }
        // The date of the latest check, set also when nothing was found, and not the date of the
        // best position.
        ListView2->SetSubItem(row, 2, ShortDateToday());
        ProgressBar2->StepBy(1);
        Application->ProcessMessages();
    }
    return true;
}

void TForm1::Button7Click() {
    // Comes before RunScope, so a click without a URL does not count as a run.
    if (SelectedSite() == nullptr) {
        ShowMessage("Please add Your URL first (click \"Add URL\")");
        return;
    }
    RunScope run(*this);
    // One step for each keyword, where "Mode 1" has one for each page.
    ProgressBar2->SetMax(ListView2->Count());
    ProgressBar2->SetPosition(0);
    SearchActive = true;
    Button7->Hide();
    Button12->Show();
    Application->ProcessMessages();
    if (RunTracking(ComboBox3->Text(), UpDown2->Position())) {
        ShowMessage("Process finished.");
        // ComboBox3 is disabled during the run, so the selection is still the URL whose rows were
        // checked.
        if (TURLKeywords* site = SelectedSite()) StoreKeywordTable(*site);
    }
    ProgressBar2->SetPosition(0);
    Button12->Hide();
    Button7->Show();
    SearchActive = false;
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
    // Tabs let a spreadsheet split the pasted lines into cells.
    ListToLines(*ListView1, lines, "\t");
    ClipboardSetText(lines.Text());
}

void TForm1::Clipboard2Click() {
    TStringList lines;
    ListToLines(*ListView2, lines, "\t");
    ClipboardSetText(lines.Text());
}

void TForm1::File1Click() {
    if (SaveDialog1->Execute()) ExportListToCsv(SaveDialog1->FileName, *ListView1);
}

// Uses the same dialog object as the export of the other list, and does nothing when the dialog is
// cancelled.
void TForm1::File2Click() {
    if (SaveDialog1->Execute()) ExportListToCsv(SaveDialog1->FileName, *ListView2);
}
