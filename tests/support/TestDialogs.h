// Dialog answers for tests: every dialog is recorded, and answered from a queue (OK by default).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

class QWidget;

namespace testsupport {

struct ShownDialog {
    platform::DialogKind kind;
    std::string caption;
    std::string text;  // the message, or the prompt of an input query, or the save dialog's title
};

class RecordingDialogs final : public platform::DialogProvider {
public:
    RecordingDialogs();  // installs itself
    ~RecordingDialogs() override;

    // Answers for the next Confirm / InputQuery / Save, in order. An input query with no answer
    // queued is cancelled; so is a save dialog; a confirmation with none is OK.
    void AnswerConfirm(bool ok) { confirms_.push_back(ok); }
    void AnswerInput(std::string text) { inputs_.push_back({true, std::move(text)}); }
    void CancelInput() { inputs_.push_back({false, {}}); }
    void AnswerSave(std::string path) { saves_.push_back({true, std::move(path)}); }
    void CancelSave() { saves_.push_back({false, {}}); }
    // The next search settings dialog: edit changes the choice as the user would, then OK.
    // With none queued the dialog is cancelled.
    void AnswerSearchSettings(std::function<void(platform::SearchSettingsChoice&)> edit) {
        searchSettings_.push_back(std::move(edit));
    }
    // The next "Add keywords" dialog: the list typed into it, or the file chosen from it.
    // With none queued the dialog is cancelled.
    void AnswerKeywordList(std::string text) { keywordLists_.push_back({std::move(text), {}}); }
    void AnswerKeywordFile(std::string path) { keywordLists_.push_back({{}, std::move(path)}); }
    // Runs when a plain message box is shown, as if the user acted before pressing OK.
    std::function<void(const std::string& text)> OnMessage;

    const std::vector<ShownDialog>& Shown() const { return shown_; }
    std::vector<std::string> Messages() const;  // texts of plain message boxes
    std::vector<std::string> Errors() const;    // texts of error boxes
    std::vector<platform::SaveDialogOptions> SaveOptions() const { return saveOptions_; }
    // What each search settings dialog was given.
    const std::vector<platform::SearchSettingsChoice>& SearchSettingsOffered() const {
        return searchSettingsOffered_;
    }
    void ClearShown() { shown_.clear(); }

    void ShowMessage(const std::string& caption, const std::string& text) override;
    void ShowError(const std::string& caption, const std::string& text) override;
    bool Confirm(const std::string& caption, const std::string& text) override;
    bool InputQuery(const std::string& caption, const std::string& prompt,
                    std::string& value) override;
    bool Save(const platform::SaveDialogOptions& options, std::string& fileName) override;
    bool EditSearchSettings(platform::SearchSettingsChoice& choice) override;
    bool InputKeywordList(platform::KeywordListChoice& choice) override;
    void EditSchedule(platform::ScheduleChoice& choice) override;

private:
    std::deque<platform::KeywordListChoice> keywordLists_;
    std::vector<ShownDialog> shown_;
    std::deque<bool> confirms_;
    std::deque<std::pair<bool, std::string>> inputs_;
    std::deque<std::pair<bool, std::string>> saves_;
    std::vector<platform::SaveDialogOptions> saveOptions_;
    std::deque<std::function<void(platform::SearchSettingsChoice&)>> searchSettings_;
    std::vector<platform::SearchSettingsChoice> searchSettingsOffered_;
};

// Each box's first line: "Error!" is the first line of a failure's box, the keyword and the
// reason its second; tests about which box came keep to the first.
inline std::vector<std::string> FirstLines(std::vector<std::string> texts) {
    for (std::string& text : texts) text = text.substr(0, text.find('\n'));
    return texts;
}

// The real dialogs in place of the recording ones, for the scope's lifetime.
class RealDialogs {
public:
    explicit RealDialogs(RecordingDialogs& recording);
    ~RealDialogs();
    RealDialogs(const RealDialogs&) = delete;
    RealDialogs& operator=(const RealDialogs&) = delete;

private:
    RecordingDialogs& recording_;
};

// Runs fn on the next modal dialog once it is up, from inside its own loop; the command that
// opens it (directly, or from a menu) runs after this call. A dialog that never comes is a
// test failure.
void OnModal(std::function<void(QWidget*)> fn);

}  // namespace testsupport
