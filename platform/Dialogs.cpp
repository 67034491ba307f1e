#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/QtText.h"

namespace platform {

namespace {

QWidget* DialogParent() {
    return QApplication::activeWindow();
}

class QtDialogs final : public DialogProvider {
public:
    void ShowMessage(const std::string& caption, const std::string& text) override {
        QMessageBox box(QMessageBox::NoIcon, ToQString(caption), ToQString(text), QMessageBox::Ok,
                        DialogParent());
        box.exec();
    }

    void ShowError(const std::string& caption, const std::string& text) override {
        QMessageBox box(QMessageBox::Critical, ToQString(caption), ToQString(text), QMessageBox::Ok,
                        DialogParent());
        box.exec();
    }

    bool Confirm(const std::string& caption, const std::string& text) override {
        QMessageBox box(QMessageBox::Warning, ToQString(caption), ToQString(text),
                        QMessageBox::Ok | QMessageBox::Cancel, DialogParent());
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok;
    }

    bool InputQuery(const std::string& caption, const std::string& prompt,
                    std::string& value) override {
        QDialog dialog(DialogParent());
        dialog.setWindowTitle(ToQString(caption));
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(ToQString(prompt), &dialog));
        auto* edit = new QLineEdit(ToQString(value), &dialog);
        edit->setMaxLength(255);
        layout->addWidget(edit);
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->button(QDialogButtonBox::Ok)->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        dialog.resize(300, dialog.sizeHint().height());
        if (dialog.exec() != QDialog::Accepted) return false;
        value = FromQString(edit->text());
        return true;
    }

    bool Save(const SaveDialogOptions& options, std::string& fileName) override {
        QFileDialog dialog(DialogParent(), ToQString(options.Title));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        // "Description|*.ext" becomes Qt's "Description (*.ext)"; ours already names the pattern.
        std::string filter = options.Filter.substr(0, options.Filter.find('|'));
        dialog.setNameFilter(ToQString(filter));
        std::string ext = options.DefaultExt;
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        dialog.setDefaultSuffix(ToQString(ext));
        // File names stay the file system's bytes from the dialog to open().
        if (!options.FileName.empty())
            dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(options.FileName)));
        dialog.setSizeGripEnabled(true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        fileName = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
        return true;
    }
};

DialogProvider* g_provider = nullptr;

const std::string& Title() {
    static const std::string fallback = "Placewatch";
    return Application != nullptr ? Application->Title : fallback;
}

// After the user asked to close, the messages of a finishing run must not hold the exit.
bool ClosingDown() {
    return Application != nullptr && Application->Terminated();
}

}  // namespace

void SetDialogProvider(DialogProvider* provider) {
    g_provider = provider;
}

DialogProvider& Dialogs() {
    static QtDialogs real;
    return g_provider != nullptr ? *g_provider : real;
}

void ShowMessage(const std::string& text) {
    if (ClosingDown()) return;
    Dialogs().ShowMessage(Title(), text);
}

std::string WithFullStop(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

void ShowErrorBox(const std::string& message) {
    Dialogs().ShowError(Title(), WithFullStop(message));
}

bool ConfirmWarning(const std::string& text) {
    return Dialogs().Confirm("Warning", text);
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    return Dialogs().InputQuery(caption, prompt, value);
}

bool TSaveDialog::Execute() {
    SaveDialogOptions options{Title, Filter, DefaultExt, FileName};
    std::string chosen = FileName;
    if (!Dialogs().Save(options, chosen)) return false;
    FileName = chosen;
    return true;
}

}  // namespace platform
