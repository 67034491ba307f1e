#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/OneLine.h"
#include "platform/QtText.h"
#include "platform/ScheduleDialog.h"
#include "platform/Seams.h"
#include "platform/SearchSettingsDialog.h"
#include "platform/ShownText.h"

namespace platform {

namespace {

// Looked up for each box, so one opened from another dialog sits on top of that dialog. With no
// active window this is null and the box has no parent.
QWidget* DialogParent() {
    return QApplication::activeWindow();
}

// A message can name a link or a path megabytes long: a run without blanks wider than the box
// may grow is drawn elided to what fits, so the box neither measures it all nor leaves the screen.
QString FitForBox(const std::string& text, const QWidget& box) {
    const QFontMetrics metrics(box.font());
    int maxWidth = 600;
    // Two thirds of the usable width, but at least 200: a screen of 1920 gives 1280, one of 240
    // gives 200 rather than 160. The 600 above holds only when there is no screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        maxWidth = std::max(200, screen->availableGeometry().width() * 2 / 3);
    QString out;
    std::size_t i = 0;
    // Splits the text into alternating runs of blanks and non-blanks: "Open /tmp/x" gives "Open",
    // " " and "/tmp/x". The byte at i always matches its own kind, so end moves past i and the
    // loop ends.
    while (i < text.size()) {
        std::size_t end = i;
        const bool blank = text[i] == ' ' || text[i] == '\r' || text[i] == '\n';
        while (end < text.size() &&
               (text[end] == ' ' || text[end] == '\r' || text[end] == '\n') == blank)
            ++end;
        const QString run = ShownText(std::string_view(text).substr(i, end - i));
        // Blank runs pass at any length, so line breaks and spacing survive. Each other run is
        // measured by itself, since the box can wrap between runs but not inside one.
        if (!blank && metrics.horizontalAdvance(run) > maxWidth)
            out += metrics.elidedText(run, Qt::ElideRight, maxWidth);
        else
            out += run;
        i = end;
    }
    return out;
}

// Chooses an icon by the entry's kind and name only: reading a file to guess its type blocks the
// window on a file that never ends or never answers (/proc, a pipe, a stale network share).
class NameOnlyIconProvider final : public QFileIconProvider {
public:
    NameOnlyIconProvider() { setOptions(DontUseCustomDirectoryIcons); }
    // Overriding one overload of icon() hides the other, so this one is forwarded to the base
    // class.
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override {
        return QFileIconProvider::icon(info.isDir() ? Folder : File);
    }
    // Also judged by name alone: "list.csv" gives "CSV File", and "a.tar.gz" gives "GZ File"
    // because suffix() takes what follows the last dot.
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QStringLiteral("Folder");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File")
                                : suffix.toUpper() + QStringLiteral(" File");
    }
};

class QtDialogs final : public DialogProvider {
public:
    void ShowMessage(const std::string& caption, const std::string& text) override {
        // Built with empty text because FitForBox needs the finished box for its font.
        QMessageBox box(QMessageBox::NoIcon, ToQString(caption), QString(), QMessageBox::Ok,
                        DialogParent());
        // Without this Qt would guess the format and could draw a message containing tags as rich
        // text.
        box.setTextFormat(Qt::PlainText);
        box.setText(FitForBox(text, box));
        box.exec();
    }

    void ShowError(const std::string& caption, const std::string& text) override {
        QMessageBox box(QMessageBox::Critical, ToQString(caption), QString(), QMessageBox::Ok,
                        DialogParent());
        box.setTextFormat(Qt::PlainText);
        box.setText(FitForBox(text, box));
        box.exec();
    }

    bool Confirm(const std::string& caption, const std::string& text) override {
        QMessageBox box(QMessageBox::Warning, ToQString(caption), QString(),
                        QMessageBox::Ok | QMessageBox::Cancel, DialogParent());
        box.setTextFormat(Qt::PlainText);
        box.setText(FitForBox(text, box));
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        // Any result but OK counts as a refusal, including a box rejected from code when the
        // session ends.
        return box.exec() == QMessageBox::Ok;
    }

    bool InputQuery(const std::string& caption, const std::string& prompt,
                    std::string& value) override {
        QDialog dialog(DialogParent());
        dialog.setWindowTitle(ToQString(caption));
        auto* layout = new QVBoxLayout(&dialog);
        auto* label = new QLabel(ToQString(prompt), &dialog);
        layout->addWidget(label);
        auto* edit = new QLineEdit(ToQString(value), &dialog);
        label->setBuddy(edit);
        edit->setAccessibleName(label->text());
        edit->setMaxLength(255);
        MakeOneLine(edit);
        layout->addWidget(edit);
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->button(QDialogButtonBox::Ok)->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        dialog.resize(300, dialog.sizeHint().height());
        if (dialog.exec() != QDialog::Accepted) return false;
        if (!FitsActiveCodePage(edit->text())) {
            platform::ShowMessage(TextNotKeptMessage("The text"));
            return false;
        }
        value = FromQString(edit->text());
        return true;
    }

    bool Save(const SaveDialogOptions& options, std::string& fileName) override {
        NameOnlyIconProvider icons;  // outlives the dialog that uses it
        QFileDialog dialog(DialogParent(), ToQString(options.Title));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        // Our own dialog, so that the icon provider below is the one that draws every entry.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setIconProvider(&icons);
        // "Description|*.ext" becomes Qt's "Description (*.ext)"; ours already names the pattern.
        std::string filter = options.Filter.substr(0, options.Filter.find('|'));
        dialog.setNameFilter(ToQString(filter));
        std::string ext = options.DefaultExt;
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        dialog.setDefaultSuffix(ToQString(ext));
        // File names stay the file system's bytes from the dialog to open().
        if (!options.FileName.empty()) dialog.selectFile(PathToQString(options.FileName));
        dialog.setSizeGripEnabled(true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        fileName = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
        return true;
    }

    bool EditSearchSettings(SearchSettingsChoice& choice) override {
        SearchSettingsDialog dialog(choice, DialogParent());
        if (dialog.exec() != QDialog::Accepted) return false;
        choice = dialog.Choice();
        return true;
    }

    void EditSchedule(ScheduleChoice& choice) override {
        ScheduleDialog dialog(choice, DialogParent());
        dialog.exec();
    }

    bool InputKeywordList(KeywordListChoice& choice) override {
        QDialog dialog(DialogParent());
        dialog.setWindowTitle(QStringLiteral("Add keywords"));
        auto* layout = new QVBoxLayout(&dialog);
        auto* prompt = new QLabel(QStringLiteral("Keywords, one a line:"), &dialog);
        layout->addWidget(prompt);
        auto* list = new QPlainTextEdit(ToQString(choice.Text), &dialog);
        list->setObjectName(QStringLiteral("keywordList"));
        list->setTabChangesFocus(true);
        list->setLineWrapMode(QPlainTextEdit::NoWrap);
        prompt->setBuddy(list);
        list->setAccessibleName(prompt->text());
        layout->addWidget(list);
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QPushButton* fromFile =
            buttons->addButton(QStringLiteral("From file..."), QDialogButtonBox::ActionRole);
        fromFile->setObjectName(QStringLiteral("keywordFile"));
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        std::string file;
        // A file chosen is the answer: the list is read from it, not from the box.
        QObject::connect(fromFile, &QPushButton::clicked, &dialog, [&] {
            SaveDialogOptions options{"Add keywords from a file",
                                      "Text or CSV files (*.txt *.csv);;All files (*)", "", ""};
            if (!OpenFile(options, file)) return;
            dialog.accept();
        });
        layout->addWidget(buttons);
        dialog.resize(360, 300);
        if (dialog.exec() != QDialog::Accepted) return false;
        // A typed list the code page cannot hold is refused as a typed keyword is.
        if (file.empty() && !FitsActiveCodePage(list->toPlainText())) {
            platform::ShowMessage(TextNotKeptMessage("The list"));
            return false;
        }
        choice.FileName = file;
        choice.Text = file.empty() ? FromQString(list->toPlainText()) : std::string();
        return true;
    }

private:
    static bool OpenFile(const SaveDialogOptions& options, std::string& fileName) {
        NameOnlyIconProvider icons;  // outlives the dialog that uses it
        QFileDialog dialog(DialogParent(), ToQString(options.Title));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setIconProvider(&icons);
        dialog.setNameFilter(ToQString(options.Filter));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        fileName = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
        return true;
    }
};

// Not owned: whoever sets a provider keeps it alive until it is replaced. Null selects the Qt
// dialogs.
DialogProvider* g_provider = nullptr;

// Returns a reference, so the fallback is static. It serves while no TApplication exists.
const std::string& Title() {
    static const std::string fallback = "Placewatch";
    return Application != nullptr ? Application->Title : fallback;
}

// After the user asked to close, the messages of a finishing run must not hold the exit.
bool ClosingDown() {
    return Application != nullptr && Application->Terminated();
}

}  // namespace

// Hands back the previous provider so that the caller can restore it later.
DialogProvider* SetDialogProvider(DialogProvider* provider) {
    return std::exchange(g_provider, provider);
}

DialogProvider& Dialogs() {
    static QtDialogs real;
    return g_provider != nullptr ? *g_provider : real;
}

void ShowMessage(const std::string& text) {
    if (ClosingDown()) return;
    Dialogs().ShowMessage(Title(), text);
}

std::string TextNotKeptMessage(const std::string& what) {
    return what + " has characters that the code page of this system's locale (Windows-" +
           std::to_string(base::ActiveCodePage()) +
           ") cannot hold, so it was left out. Under a UTF-8 locale (LANG=C.UTF-8, for one) "
           "Placewatch takes every alphabet.";
}

std::string WithFullStop(const std::string& message) {
    // Compared as unsigned, so bytes from 128 up count as higher than '.' (46) too. "error" ends
    // in 'r' (114) and gains a stop; "(none)" ends in ')' (41) and stays as it is.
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

bool EditSearchSettings(SearchSettingsChoice& choice) {
    return Dialogs().EditSearchSettings(choice);
}

bool InputKeywordList(KeywordListChoice& choice) {
    return Dialogs().InputKeywordList(choice);
}

void EditSchedule(ScheduleChoice& choice) {
    Dialogs().EditSchedule(choice);
}

bool TSaveDialog::Execute() {
    SaveDialogOptions options{Title, Filter, DefaultExt, FileName};
    // The provider works on a copy, so FileName keeps its value on cancel whatever was written to
    // the copy.
    std::string chosen = FileName;
    if (!Dialogs().Save(options, chosen)) return false;
    FileName = chosen;
    return true;
}

}  // namespace platform
