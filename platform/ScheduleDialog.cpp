#include "platform/ScheduleDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "platform/QtText.h"

namespace platform {

namespace {

QLabel* Named(QLabel* label, const char* name) {
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

ScheduleDialog::ScheduleDialog(ScheduleChoice& choice, QWidget* parent)
    : QDialog(parent), choice_(choice) {
    setWindowTitle(QStringLiteral("Schedule daily checks"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("Check every keyword of every tracked site once a day, without the window."),
        this));
    auto* form = new QFormLayout;
    time_ = new QTimeEdit(this);
    time_->setObjectName(QStringLiteral("time"));
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    time_->setTime(QTime(6, 0));
    form->addRow(QStringLiteral("&Time:"), time_);
    nextRun_ = Named(new QLabel(this), "nextRun");
    form->addRow(QStringLiteral("Next run:"), nextRun_);
    auto* lastRun = Named(new QLabel(this), "lastRun");
    lastRun->setText(choice_.LastRun.empty() ? QStringLiteral("none recorded")
                                             : ToQString(choice_.LastRun));
    form->addRow(QStringLiteral("Last run:"), lastRun);
    layout->addLayout(form);
    report_ = Named(new QLabel(this), "report");
    layout->addWidget(report_);
    crontab_ = new QLineEdit(this);
    crontab_->setObjectName(QStringLiteral("crontab"));
    crontab_->setReadOnly(true);
    layout->addWidget(crontab_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* schedule = buttons->addButton(QStringLiteral("&Schedule"), QDialogButtonBox::ActionRole);
    schedule->setObjectName(QStringLiteral("schedule"));
    unschedule_ = buttons->addButton(QStringLiteral("&Unschedule"), QDialogButtonBox::ActionRole);
    unschedule_->setObjectName(QStringLiteral("unschedule"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(schedule, &QPushButton::clicked, this, [this] {
        const QTime t = time_->time();
        const ScheduleReport said = choice_.Schedule({t.hour(), t.minute()});
        ShowState(&said);
    });
    connect(unschedule_, &QPushButton::clicked, this, [this] {
        const ScheduleReport said = choice_.Unschedule();
        ShowState(&said);
    });
    ShowState(nullptr);
    resize(480, sizeHint().height());
}

void ScheduleDialog::ShowState(const ScheduleReport* said) {
    const ScheduleState state = choice_.Read();
    if (state.time) time_->setTime(QTime(state.time->hour, state.time->minute));
    if (!state.time)
        nextRun_->setText(QStringLiteral("not scheduled"));
    else if (state.userManager && !state.enabled)
        nextRun_->setText(QStringLiteral("none: the timer is not enabled"));
    else
        nextRun_->setText(ToQString(state.nextRun) + QStringLiteral(" (within ") +
                          QString::number(text::schedule::kRandomDelayMinutes) +
                          QStringLiteral(" minutes after)"));
    unschedule_->setEnabled(state.time.has_value() || !state.userManager);
    std::string text;
    if (said != nullptr)
        text = said->text;
    else if (!state.userManager)
        text = "There is no systemd user manager here: \"Schedule\" gives the crontab line to add.";
    report_->setText(ToQString(text));
    const std::string line = said != nullptr ? said->crontabLine : std::string();
    crontab_->setText(QFile::decodeName(QByteArray::fromStdString(line)));
    crontab_->setVisible(!line.empty());
}

}  // namespace platform
