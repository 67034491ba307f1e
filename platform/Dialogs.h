// Every modal dialog goes through one provider: the real Qt dialogs, or a test's that answers
// from a queue and records what was shown.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

namespace platform {

enum class DialogKind { Message, Error, Warning, InputQuery, SaveDialog };

struct SaveDialogOptions {
    std::string Title;
    std::string Filter;      // "Description|*.ext"
    std::string DefaultExt;  // ".csv"
    std::string FileName;    // offered first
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
};

// Where there is no desktop: every box's text goes to err as "caption: text" (plain boxes not at
// all when quiet, error boxes always), and a question gets the answer that changes nothing.
std::unique_ptr<DialogProvider> MakeConsoleDialogs(std::ostream& err, bool quiet);

// nullptr restores the real dialogs. The provider is not owned. Returns the one it replaces.
DialogProvider* SetDialogProvider(DialogProvider* provider);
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
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

}  // namespace platform
