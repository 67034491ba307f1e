// Every modal dialog goes through one provider: the real Qt dialogs, or a test's that answers
// from a queue and records what was shown.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/Schedule.h"
#include "text/SearchSettings.h"

namespace platform {

enum class DialogKind {
    Message,
    Error,
    Warning,
    InputQuery,
    SaveDialog,
    SearchSettings,
    Schedule,
    KeywordList
};

struct SaveDialogOptions {
    std::string Title;
    std::string Filter;      // "Description|*.ext"
    std::string DefaultExt;  // ".csv"
    std::string FileName;    // offered first
};

// What "Search settings..." edits: the defaults, and for a site of "Mode 2" whether it has
// settings of its own and which. The dialog hands back its answer in the same fields.
struct SearchSettingsChoice {
    std::string Site;      // the site's name; empty: the defaults alone are offered
    bool SiteOwn = false;  // the site has settings of its own; else it follows the defaults
    text::SearchSettings Defaults;
    text::SearchSettings Own;  // the site's own, when SiteOwn
    // The address of the first request a check would send under the settings shown.
    std::function<std::string(const text::SearchSettings&)> FirstAddress;
};

// What "Add keywords..." hands back: a list typed or pasted, one keyword a line, or the text or
// CSV file chosen to read it from.
struct KeywordListChoice {
    std::string Text;      // in the code page
    std::string FileName;  // the file system's bytes; empty unless a file was chosen
};

// What "Schedule daily checks..." shows and does: the schedule read afresh after each change,
// the last run's outcome, and the two commands.
struct ScheduleChoice {
    std::string LastRun;  // in words; "" when none is recorded
    std::function<ScheduleState()> Read;
    std::function<ScheduleReport(text::schedule::DailyTime)> Schedule;
    std::function<ScheduleReport()> Unschedule;
};

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // Plain box: caption, text, no icon, one OK.
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
    // Error icon, one OK.
    virtual void ShowError(const std::string& caption, const std::string& text) = 0;
    // Warning dialog with OK (default) and Cancel; true for OK.
    virtual bool Confirm(const std::string& caption, const std::string& text) = 0;
    // One line of at most 255 characters, starting with value; true for OK.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt,
                            std::string& value) = 0;
    // True with the chosen full path in fileName; false when cancelled.
    virtual bool Save(const SaveDialogOptions& options, std::string& fileName) = 0;
    // True with the answer in choice; false when cancelled.
    virtual bool EditSearchSettings(SearchSettingsChoice& choice) = 0;
    // True with the list or the file in choice; false when cancelled.
    virtual bool InputKeywordList(KeywordListChoice& choice) = 0;
    // Modal until closed; the commands act while it is up.
    virtual void EditSchedule(ScheduleChoice& choice) = 0;
};

// Where there is no desktop: every box's text goes to err as "caption: text" (plain boxes not at
// all when quiet, error boxes always), and a question gets the answer that changes nothing.
std::unique_ptr<DialogProvider> MakeConsoleDialogs(std::ostream& err, bool quiet);

// The real dialogs, or the provider set through SetDialogProvider (Seams.h).
DialogProvider& Dialogs();

// The plain message box, captioned with the application title. Once the application is ending,
// it closes at once without waiting for the user.
void ShowMessage(const std::string& text);
// The standard error box: the message with a full stop added when its last character has a
// higher code than '.'.
void ShowErrorBox(const std::string& message);
std::string WithFullStop(const std::string& message);
// "Warning" with OK and Cancel.
bool ConfirmWarning(const std::string& text);
// A text with characters the active code page cannot hold is refused, with the box of
// TextNotKeptMessage, and counts as cancelled.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);
// The box's text for a text (what: "The keyword") the active code page cannot hold: it is never
// searched for or stored with '?' in place of its letters.
std::string TextNotKeptMessage(const std::string& what);
// The "Search settings" dialog.
bool EditSearchSettings(SearchSettingsChoice& choice);
// The "Add keywords" dialog.
bool InputKeywordList(KeywordListChoice& choice);
// The "Schedule daily checks" dialog.
void EditSchedule(ScheduleChoice& choice);

}  // namespace platform
