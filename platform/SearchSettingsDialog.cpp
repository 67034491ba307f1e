#include "platform/SearchSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextOption>
#include <QVBoxLayout>

#include "platform/OneLine.h"
#include "platform/QtText.h"
#include "text/SearchOptions.h"

namespace platform {

namespace {

constexpr const char* kDefaultsScope =
    "The defaults: for \"Mode 1\" and every site without settings of its own.";
constexpr const char* kSiteScope = "This site's own settings.";
constexpr const char* kThroughEngine = "Sent through the browser engine, as a phone's browser.";

QString Code(const std::string& code) {
    return QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
}

// "Germany (DE)": the name to type, the code beside it.
QComboBox* ChoiceList(QWidget* parent, const char* name, const char* unset, const char* unsetCode,
                      const std::vector<text::SearchChoice>& choices, bool codeInCapitals) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    if (unset != nullptr) {
        QString text = QString::fromLatin1(unset);
        if (unsetCode != nullptr)
            text += QStringLiteral(" (") + QString::fromLatin1(unsetCode) + u')';
        list->addItem(text, QString());
    }
    for (const text::SearchChoice& choice : choices) {
        const QString code = QString::fromLatin1(choice.code);
        // The default language stands first, as the entry for "not set".
        if (unsetCode != nullptr && code == QString::fromLatin1(unsetCode)) continue;
        list->addItem(QString::fromLatin1(choice.name) + QStringLiteral(" (") +
                          (codeInCapitals ? code.toUpper() : code) + u')',
                      code);
    }
    list->setMaxVisibleItems(20);
    return list;
}

// Selects the entry of code, adding one for a code the list does not offer (a file may hold it).
void Select(QComboBox* list, const std::string& code) {
    // Searches the entries' data, not their text.
    int index = list->findData(Code(code));
    if (index < 0) {
        list->addItem(Code(code), Code(code));
        // The added entry is the last one: in a list that had 3 entries it gets index 3.
        index = list->count() - 1;
    }
    list->setCurrentIndex(index);
}

// With nothing selected the data is invalid and reads as an empty string.
std::string Chosen(const QComboBox* list) {
    return list->currentData().toString().toStdString();
}

}  // namespace

SearchSettingsDialog::SearchSettingsDialog(const SearchSettingsChoice& choice, QWidget* parent)
    : QDialog(parent), choice_(choice) {
    setWindowTitle(QStringLiteral("Search settings"));
    auto* layout = new QVBoxLayout(this);

    auto* scope = new QLabel(this);
    scope->setObjectName(QStringLiteral("scope"));
    scope->setWordWrap(true);
    if (!choice_.Site.empty()) {
        auto* site = new QLabel(this);
        const QString name = ToQString(choice_.Site);
        site->setText(QStringLiteral("Site: ") +
                      site->fontMetrics().elidedText(name, Qt::ElideMiddle, 360));
        site->setToolTip(name.left(2000));
        layout->addWidget(site);
        own_ = new QCheckBox(QStringLiteral("Own settings for this site"), this);
        own_->setObjectName(QStringLiteral("site"));
        own_->setChecked(choice_.SiteOwn);
        layout->addWidget(own_);
    }
    layout->addWidget(scope);

    auto* form = new QFormLayout();
    country_ = ChoiceList(this, "country", "None", nullptr, text::Countries(), true);
    language_ = ChoiceList(this, "language", "English", text::searchsettings::kDefaultLanguage,
                           text::Languages(), false);
    device_ = new QComboBox(this);
    device_->setObjectName(QStringLiteral("device"));
    device_->addItem(QStringLiteral("Desktop"), QString());
    device_->addItem(QStringLiteral("Mobile"), QString::fromLatin1(text::searchsettings::kMobile));
    location_ = new QLineEdit(this);
    location_->setObjectName(QStringLiteral("location"));
    location_->setMaxLength(static_cast<int>(text::searchsettings::kMaxLocationBytes));
    location_->setPlaceholderText(QStringLiteral("none, or a city: Berlin,Berlin,Germany"));
    MakeOneLine(location_);
    form->addRow(QStringLiteral("&Country"), country_);
    form->addRow(QStringLiteral("&Language"), language_);
    form->addRow(QStringLiteral("&Device"), device_);
    form->addRow(QStringLiteral("L&ocation"), location_);
    layout->addLayout(form);

    layout->addWidget(new QLabel(QStringLiteral("First request:"), this));
    // Whole, broken anywhere: an address has no blanks to break at.
    address_ = new QPlainTextEdit(this);
    address_->setObjectName(QStringLiteral("address"));
    address_->setReadOnly(true);
    address_->setWordWrapMode(QTextOption::WrapAnywhere);
    address_->setMinimumWidth(460);
    address_->setFixedHeight(address_->fontMetrics().lineSpacing() * 4 + 12);
    layout->addWidget(address_);
    through_ = new QLabel(QString::fromLatin1(kThroughEngine), this);
    through_->setObjectName(QStringLiteral("through"));
    layout->addWidget(through_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // A place asked for with '?' in its name would be another place, or none.
        if (!FitsActiveCodePage(location_->text())) {
            platform::ShowMessage(TextNotKeptMessage("The location"));
            return;
        }
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    auto changed = [this] {
        if (showing_) return;
        TakeFields();
        ShowAddress();
    };
    for (QComboBox* list : {country_, language_, device_})
        connect(list, &QComboBox::currentIndexChanged, this, changed);
    connect(location_, &QLineEdit::textChanged, this, changed);
    if (own_ != nullptr) {
        // Own settings start as a copy of the defaults, the first time only.
        bool ownStarted = choice_.SiteOwn;
        connect(own_, &QCheckBox::toggled, this, [this, ownStarted](bool on) mutable {
            choice_.SiteOwn = on;
            if (on && !ownStarted) choice_.Own = choice_.Defaults;
            ownStarted = ownStarted || on;
            ShowFields();
        });
    }
    // The scope line follows the check box.
    auto showScope = [this, scope] {
        scope->setText(
            QString::fromLatin1(own_ != nullptr && choice_.SiteOwn ? kSiteScope : kDefaultsScope));
    };
    if (own_ != nullptr) connect(own_, &QCheckBox::toggled, this, showScope);
    showScope();
    ShowFields();
}

text::SearchSettings& SearchSettingsDialog::Shown() {
    return own_ != nullptr && choice_.SiteOwn ? choice_.Own : choice_.Defaults;
}

void SearchSettingsDialog::ShowFields() {
    showing_ = true;
    const text::SearchSettings& shown = Shown();
    Select(country_, shown.country);
    Select(language_, shown.language);
    Select(device_, shown.device);
    location_->setText(ToQString(shown.location));
    showing_ = false;
    ShowAddress();
}

void SearchSettingsDialog::TakeFields() {
    text::SearchSettings& shown = Shown();
    shown.country = Chosen(country_);
    shown.language = Chosen(language_);
    shown.device = Chosen(device_);
    // A TAB pasted into the line is no part of a place's name.
    QString location = location_->text();
    for (QChar& c : location)
        if (c.unicode() < 0x20) c = u' ';
    shown.location =
        text::searchsettings::NormalLocation(FromQString(location)).value_or(std::string());
}

void SearchSettingsDialog::ShowAddress() {
    const text::SearchSettings& shown = Shown();
    address_->setPlainText(choice_.FirstAddress ? ToQString(choice_.FirstAddress(shown))
                                                : QString());
    through_->setVisible(text::searchsettings::IsMobile(shown));
}

}  // namespace platform
