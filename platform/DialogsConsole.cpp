// The dialogs' back-end for runs without a desktop, beside the Qt one.
#include <ostream>

#include "base/CodePage.h"
#include "platform/Dialogs.h"

namespace platform {

namespace {

class ConsoleDialogs final : public DialogProvider {
public:
    ConsoleDialogs(std::ostream& err, bool quiet) : err_(err), quiet_(quiet) {}

    void ShowMessage(const std::string& caption, const std::string& text) override {
        if (!quiet_) Say(caption, text);
    }
    void ShowError(const std::string& caption, const std::string& text) override {
        Say(caption, text);
    }
    // Nobody is there to answer: Cancel.
    bool Confirm(const std::string&, const std::string&) override { return false; }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool Save(const SaveDialogOptions&, std::string&) override { return false; }
    bool EditSearchSettings(SearchSettingsChoice&) override { return false; }
    bool InputKeywordList(KeywordListChoice&) override { return false; }
    void EditSchedule(ScheduleChoice&) override {}

private:
    void Say(const std::string& caption, const std::string& text) {
        err_ << base::AnsiToUtf8(caption + ": " + text) << std::endl;
    }

    // Only a reference, so the stream must outlive this object.
    std::ostream& err_;
    bool quiet_;
};

}  // namespace

std::unique_ptr<DialogProvider> MakeConsoleDialogs(std::ostream& err, bool quiet) {
    return std::make_unique<ConsoleDialogs>(err, quiet);
}

}  // namespace platform
