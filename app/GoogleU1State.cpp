// The state files: the load and save sequences, the settings and the tracking data with its
// records.
#include <algorithm>

#include "app/GoogleU1.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Forms.h"
#include "platform/IniFiles.h"

using namespace platform;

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
// Keeps the "Browser" setting apart from the window values, which are stored under "Main".
constexpr const char* kSearchSection = "Search";

std::string StatePath(const char* name) {
    return StateFolder() + name;
}

}  // namespace

// ---- Tracking data records ---------------------------------------------------------------------

LineReader::LineReader(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

// Hands out views into the reader's text, so they are valid just as long as that text. An empty
// line comes back as an empty view, while the end of the text throws and so stops the load of a
// file that was cut short.
std::string_view LineReader::Take() {
    if (next_ >= text_.size()) throw EListError(0);
    const std::size_t end = std::min(text_.find_first_of("\r\n", next_), text_.size());
    const std::string_view line = text_.substr(next_, end - next_);
    next_ = end;
    // Steps over one line break: two characters for CR LF, one for a lone CR or LF. Counting CR LF
    // as two breaks would put an empty line after each real one.
    if (next_ < text_.size()) next_ += text_.compare(next_, 2, "\r\n") == 0 ? 2 : 1;
    return line;
}

namespace {

void AppendLines(TStringList& lines, const std::string& text) {
    for (std::string& line : SplitLines(text)) lines.Add(std::move(line));
}

// Adds the line end again after each line, so the text has the form that StoreKeywordTable
// produces.
void TakeLines(LineReader& lines, int count, std::string& into) {
    into.clear();
    for (int i = 0; i < count; ++i) {
        into += lines.Take();
        into += "\r\n";
    }
}

}  // namespace

// The number of keywords is written once and holds for all four blocks, so positions, bests and
// dates need one line for each keyword, even an empty one.
void WriteKeywordRecord(const TURLKeywords& keywords, TStringList& lines) {
    lines.Add("2");
    std::vector<std::string> words = SplitLines(keywords.Keywords);
    lines.Add(std::to_string(words.size()));
    for (std::string& word : words) lines.Add(std::move(word));
    AppendLines(lines, keywords.Positions);
    AppendLines(lines, keywords.Bests);
    AppendLines(lines, keywords.Dates);
}

// The blocks have no marks of their own and are told apart by order and count, so this must mirror
// WriteKeywordRecord line by line.
void ReadKeywordRecord(TURLKeywords& keywords, LineReader& lines) {
    const int version = lines.TakeInteger();
    const int count = lines.TakeInteger();
    TakeLines(lines, count, keywords.Keywords);
    TakeLines(lines, count, keywords.Positions);
    keywords.Bests.clear();
    keywords.Dates.clear();
    // Version 1 holds keywords and positions alone. With three keywords, three empty lines each go
    // into Bests and Dates, so the texts stay in step.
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

// ---- Start-up and shut-down --------------------------------------------------------------------

void TForm1::FormCreate() {
    // A failed load is shown and the window opens anyway; the files not read are then protected by
    // KeepUnreadFile at exit.
    try {
        LoadSequence();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    if (PageControl1->ActivePageIndex() == 0) ComboBox2->SetFocus();
}

// The histories come before the settings because LoadSettings selects their first entries, and the
// tracking data must be there before the first URL is shown.
void TForm1::LoadSequence() {
    // Until a step has read its file whole, that file and every later one count as unread.
    unreadFiles_.assign(std::begin(kStateFiles), std::end(kStateFiles));
    auto done = [this](const char* name) {
        unreadFiles_.erase(std::remove(unreadFiles_.begin(), unreadFiles_.end(), name),
                           unreadFiles_.end());
    };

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
    // Stands until LoadSettings finds a usable stored height.
    SetHeight(450);
    LoadSettings();
    done(kSettingsFile);
    LoadTrackingData();
    done(kTrackingFile);
    if (ComboBox3->Count() > 0) {
        ComboBox3->SetItemIndex(0);
        ComboBox3Click();
    }
}

void TForm1::FormDestroy() {
    if (destroyed_) return;
    // Set ahead of the save, so a second call returns at once even when this save fails.
    destroyed_ = true;
    try {
        SaveSequence();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    // Placed after the try block, so it runs whether the save succeeded or not.
    CloseHistory();
    FreeSiteObjects(*ComboBox3);
}

// Called before each state file is written. A name still on the list means its content was not
// fully loaded, so the old file is moved aside and not overwritten.
void TForm1::KeepUnreadFile(const std::string& name) {
    auto it = std::find(unreadFiles_.begin(), unreadFiles_.end(), name);
    if (it == unreadFiles_.end()) return;
    MoveAside(StateFolder() + name);
    unreadFiles_.erase(it);
}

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
        // Stored while the selection still points at the URL on screen; the move to the top then
        // makes it the first one shown at the next start.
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
    // A missing key gives 0 and leaves the width as it is.
    if (width != 0 && width >= MinWidth()) SetWidth(width);
    const int height = ini.ReadInteger(kSection, "Height", 0);
    if (height != 0 && height >= MinHeight()) SetHeight(height);
    UpDown1->SetPosition(ini.ReadInteger(kSection, "MaxPageCount", 10));
    UpDown2->SetPosition(ini.ReadInteger(kSection, "MaxPageCount2", 10));
    const int page = ini.ReadInteger(kSection, "ActivePage", 0);
    PageControl1->SetActivePageIndex(page == 1 ? 1 : 0);
    // A missing key gives 1, so the setting is on by default. Any value but 0 counts as on, and
    // SaveSettings writes it back as 1.
    browserEnabled_ = ini.ReadInteger(kSearchSection, "Browser", 1) != 0;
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
    ini.WriteInteger(kSearchSection, "Browser", browserEnabled_ ? 1 : 0);
}

// URLs read before a failure stay in the box, while the file stays marked as unread, so the next
// save moves it aside first.
void TForm1::LoadTrackingData() {
    const std::string path = StatePath(kTrackingFile);
    if (!FileExists(path)) return;
    const std::string text = ReadWholeFile(path);
    LineReader reader(text);
    reader.Take();  // the file version is not looked at
    const int sites = reader.TakeInteger();
    for (int i = 0; i < sites; ++i) {
        std::string url(reader.Take());
        // Goes to the box once its record is complete; if the read throws, the object is freed and
        // no entry is added.
        auto keywords = std::make_unique<TURLKeywords>();
        ReadKeywordRecord(*keywords, reader);
        ComboBox3->Add(std::move(url), std::move(keywords));
    }
}

// Takes its data from the objects in ComboBox3, so SaveSequence stores the table on screen before
// it calls this.
void TForm1::SaveTrackingData() {
    TStringList lines;
    lines.Add("1");
    // Must match the number of URL records that follow, since LoadTrackingData reads exactly that
    // many.
    lines.Add(std::to_string(ComboBox3->Count()));
    for (int i = 0; i < ComboBox3->Count(); ++i) {
        lines.Add(ComboBox3->Item(i));
        WriteKeywordRecord(*static_cast<TURLKeywords*>(ComboBox3->Object(i)), lines);
    }
    lines.SaveToFileDurable(StatePath(kTrackingFile));
}
