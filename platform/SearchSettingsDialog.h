// The "Search settings" dialog over Qt Widgets; used only inside the platform (Dialogs.cpp).
//
// Its fields, by object name, for whoever drives it: "site" (the check box "Own settings for
// this site", there only for a site), "country", "language", "device" (lists), "location" (a
// line), "address" (the first request, read-only text), "through" (the note that a phone's check
// goes through the browser engine), and the dialog's OK and Cancel buttons.
#pragma once

#include <QDialog>

#include "platform/Dialogs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace platform {

class SearchSettingsDialog final : public QDialog {
public:
    SearchSettingsDialog(const SearchSettingsChoice& choice, QWidget* parent);

    // The answer: the choice as it was given, with what the user changed.
    SearchSettingsChoice Choice() const { return choice_; }

private:
    // The settings the fields stand for: the site's own, or the defaults.
    text::SearchSettings& Shown();
    void ShowFields();
    void TakeFields();
    void ShowAddress();

    SearchSettingsChoice choice_;
    QCheckBox* own_ = nullptr;
    QComboBox* country_;
    QComboBox* language_;
    QComboBox* device_;
    QLineEdit* location_;
    QPlainTextEdit* address_;
    QLabel* through_;
    bool showing_ = false;  // the fields are being filled, not changed by the user
};

}  // namespace platform
