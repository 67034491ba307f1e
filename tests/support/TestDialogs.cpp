#include "support/TestDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "platform/Seams.h"

namespace testsupport {

using platform::DialogKind;

RecordingDialogs::RecordingDialogs() {
    platform::SetDialogProvider(this);
}
RecordingDialogs::~RecordingDialogs() {
    platform::SetDialogProvider(nullptr);
}

std::vector<std::string> RecordingDialogs::Messages() const {
    std::vector<std::string> out;
    for (const auto& d : shown_)
        if (d.kind == DialogKind::Message) out.push_back(d.text);
    return out;
}

std::vector<std::string> RecordingDialogs::Errors() const {
    std::vector<std::string> out;
    for (const auto& d : shown_)
        if (d.kind == DialogKind::Error) out.push_back(d.text);
    return out;
}

void RecordingDialogs::ShowMessage(const std::string& caption, const std::string& text) {
    shown_.push_back({DialogKind::Message, caption, text});
    // Recorded first, so a hook that calls Messages() already finds this text.
    if (OnMessage) OnMessage(text);
}

void RecordingDialogs::ShowError(const std::string& caption, const std::string& text) {
    shown_.push_back({DialogKind::Error, caption, text});
}

bool RecordingDialogs::Confirm(const std::string& caption, const std::string& text) {
    shown_.push_back({DialogKind::Warning, caption, text});
    if (confirms_.empty()) return true;
    bool ok = confirms_.front();
    confirms_.pop_front();
    return ok;
}

bool RecordingDialogs::InputQuery(const std::string& caption, const std::string& prompt,
                                  std::string& value) {
    shown_.push_back({DialogKind::InputQuery, caption, prompt});
    if (inputs_.empty()) return false;
    auto [ok, text] = inputs_.front();
    inputs_.pop_front();
    // A cancelled query leaves value as it was; an accepted text is cut to its first 255 bytes, so
    // 300 come back as 255.
    if (ok) value = text.substr(0, 255);
    return ok;
}

bool RecordingDialogs::Save(const platform::SaveDialogOptions& options, std::string& fileName) {
    shown_.push_back({DialogKind::SaveDialog, options.Title, options.Title});
    saveOptions_.push_back(options);
    if (saves_.empty()) return false;
    auto [ok, path] = saves_.front();
    saves_.pop_front();
    if (ok) fileName = path;
    return ok;
}

bool RecordingDialogs::EditSearchSettings(platform::SearchSettingsChoice& choice) {
    shown_.push_back({DialogKind::SearchSettings, "Search settings", choice.Site});
    // Copied before edit runs, so it keeps what the caller offered, not what the test chose.
    searchSettingsOffered_.push_back(choice);
    if (searchSettings_.empty()) return false;
    auto edit = std::move(searchSettings_.front());
    searchSettings_.pop_front();
    edit(choice);
    return true;
}

bool RecordingDialogs::InputKeywordList(platform::KeywordListChoice& choice) {
    shown_.push_back({DialogKind::KeywordList, "Add keywords", "Keywords, one a line:"});
    if (keywordLists_.empty()) return false;
    choice = std::move(keywordLists_.front());
    keywordLists_.pop_front();
    return true;
}

void RecordingDialogs::EditSchedule(platform::ScheduleChoice& choice) {
    shown_.push_back({DialogKind::Schedule, "Schedule daily checks", choice.LastRun});
}

RealDialogs::RealDialogs(RecordingDialogs& recording) : recording_(recording) {
    platform::SetDialogProvider(nullptr);
}
RealDialogs::~RealDialogs() {
    // Only a reference is held, so the recorder must outlive this scope.
    platform::SetDialogProvider(&recording_);
}

void OnModal(std::function<void(QWidget*)> fn) {
    // On the heap, because this call returns before the dialog opens; the callback frees both.
    auto* poll = new QTimer();
    auto* since = new QElapsedTimer();
    since->start();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, since, fn = std::move(fn)] {
        QWidget* modal = QApplication::activeModalWidget();
        // A guard, not a wait: a dialog that never opens fails the test instead of hanging it.
        const bool late = since->elapsed() > 20000;
        if (modal == nullptr && !late) return;
        // Stopped before fn runs, or the timer could fire again inside the dialog's loop;
        // deleteLater because the timer is still emitting this signal.
        poll->stop();
        poll->deleteLater();
        delete since;
        if (modal == nullptr) {
            ADD_FAILURE() << "no modal dialog was shown";
            return;
        }
        fn(modal);
    });
    poll->start();
}

}  // namespace testsupport
