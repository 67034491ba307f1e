// The "Schedule daily checks" dialog over Qt Widgets; used only inside the platform (Dialogs.cpp).
//
// Its fields, by object name, for whoever drives it: "time" (the time of day), "nextRun" and
// "lastRun" (what the schedule and the history say), "report" (what the schedule or the last
// command said), "crontab" (the line to add, shown only where there is no user manager), and the
// buttons "schedule", "unschedule" and the button box's Close.
#pragma once

#include <QDialog>

#include "platform/Dialogs.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace platform {

class ScheduleDialog final : public QDialog {
public:
    ScheduleDialog(ScheduleChoice& choice, QWidget* parent);

private:
    // The schedule as it stands now, and what the last command said (none: what the state says).
    void ShowState(const ScheduleReport* said);

    ScheduleChoice& choice_;
    QTimeEdit* time_;
    QLabel* nextRun_;
    QLabel* report_;
    QLineEdit* crontab_;
    QPushButton* unschedule_;
};

}  // namespace platform
