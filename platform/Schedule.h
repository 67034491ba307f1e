// The daily check set up from the program: a systemd user timer and its service in the user's unit
// folder, enabled through the user manager; where there is no user manager, the crontab line the
// user can add instead. Shared by "Schedule daily checks..." and --schedule.
#pragma once

#include <optional>
#include <string>

#include "text/ScheduleUnits.h"

namespace platform {

// $XDG_CONFIG_HOME/systemd/user/ (~/.config/systemd/user/ when it is not set), trailing '/'; ""
// when neither names a folder.
std::string UserUnitFolder();

// A user manager answers: XDG_RUNTIME_DIR is set and `systemctl --user` reaches it.
bool HasUserManager();

struct ScheduleState {
    std::optional<text::schedule::DailyTime> time;  // our timer is there and runs then
    bool userManager = false;
    bool enabled = false;  // the manager has the timer enabled
    // The next run in local time ("2027-01-03 06:15"), "" when nothing is scheduled.
    std::string nextRun;
};
ScheduleState ReadSchedule();

// What a schedule or an unschedule did, in words for the user, and the crontab line where the
// machine has no user manager.
struct ScheduleReport {
    bool ok = false;
    std::string text;
    std::string crontabLine;
};
// The timer and the service for the program at that path (the running one for the program itself),
// written each through a new file and a rename, then enabled; an earlier schedule is replaced.
ScheduleReport ScheduleDaily(text::schedule::DailyTime time, const std::string& program);
// The timer disabled and both files gone.
ScheduleReport Unschedule();

// The next local time the timer meets after now, for the dialog and --schedule-status.
std::string NextRunText(text::schedule::DailyTime time);

}  // namespace platform
