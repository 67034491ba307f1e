#include "platform/Schedule.h"

#include <unistd.h>

#include <QDateTime>
#include <QProcess>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/Files.h"
#include "platform/Dialogs.h"

namespace platform {

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

struct Answer {
    bool ok = false;
    std::string output;  // standard output, then standard error
};

// systemctl --user with args; a manager that does not answer within half a minute counts as none.
Answer Systemctl(const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + args);
    Answer answer;
    if (!process.waitForStarted(30000)) return answer;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return answer;
    }
    answer.output = process.readAll().trimmed().toStdString();
    answer.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return answer;
}

QString Unit(const char* name) {
    return QString::fromLatin1(name);
}

std::string TimerPath() {
    return UserUnitFolder() + text::schedule::kTimerName;
}
std::string ServicePath() {
    return UserUnitFolder() + text::schedule::kServiceName;
}

bool Remove(const std::string& path, std::string& why) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    why = "Cannot remove " + base::PathForMessage(path) + ": " + std::strerror(errno);
    return false;
}

std::string Failed(const char* step, const Answer& answer) {
    std::string text = std::string("systemctl --user ") + step + " failed";
    if (!answer.output.empty()) text += ": " + answer.output;
    return text + ".";
}

std::string ScheduledText(text::schedule::DailyTime time) {
    return "Daily checks run at " + text::schedule::TimeText(time) + " (within " +
           std::to_string(text::schedule::kRandomDelayMinutes) +
           " minutes after), or at the next start when the machine was off then; next run " +
           NextRunText(time) +
           ". They run while you are logged in (`loginctl enable-linger` lets them run while you "
           "are not).";
}

}  // namespace

std::string UserUnitFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The base directory rules: a relative value is to be ignored.
    if (config != nullptr && config[0] == '/') return std::string(config) + "/systemd/user/";
    const std::string home = base::HomeFolder();
    if (home.empty()) return {};
    return home + "/.config/systemd/user/";
}

bool HasUserManager() {
    return Set("XDG_RUNTIME_DIR") && Systemctl({QStringLiteral("show-environment")}).ok;
}

std::string NextRunText(text::schedule::DailyTime time) {
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime next(now.date(), QTime(time.hour, time.minute));
    if (next <= now) next = QDateTime(now.date().addDays(1), QTime(time.hour, time.minute));
    return next.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

ScheduleState ReadSchedule() {
    ScheduleState state;
    state.userManager = HasUserManager();
    if (UserUnitFolder().empty()) return state;
    try {
        state.time = text::schedule::TimeOfTimerUnit(base::ReadWholeFile(TimerPath()));
    } catch (const std::exception&) {
        return state;  // no timer of ours
    }
    if (!state.time) return state;
    state.nextRun = NextRunText(*state.time);
    state.enabled = state.userManager &&
                    Systemctl({QStringLiteral("is-enabled"), Unit(text::schedule::kTimerName)}).ok;
    return state;
}

ScheduleReport ScheduleDaily(text::schedule::DailyTime time, const std::string& program) {
    ScheduleReport report;
    const std::string service = text::schedule::ServiceUnit(program);
    if (service.empty()) {
        report.text = "The program's path \"" + base::PathForMessage(program) +
                      "\" cannot be written into a schedule.";
        return report;
    }
    if (!HasUserManager()) {
        report.crontabLine = text::schedule::CrontabLine(time, program);
        report.text = "There is no systemd user manager here. To check daily at " +
                      text::schedule::TimeText(time) +
                      " with cron, add this line to your crontab "
                      "(crontab -e):";
        report.ok = true;
        return report;
    }
    const std::string folder = UserUnitFolder();
    if (folder.empty()) {
        report.text = "Neither XDG_CONFIG_HOME nor HOME names a folder for the timer.";
        return report;
    }
    try {
        base::MakeFolderPath(folder, 0755);
        // The service first: a timer that appears alone would name a unit that is not there.
        base::ReplaceFile(ServicePath(), service);
        base::ReplaceFile(TimerPath(), text::schedule::TimerUnit(time));
    } catch (const std::exception& e) {
        report.text = WithFullStop(e.what());
        return report;
    }
    const Answer reload = Systemctl({QStringLiteral("daemon-reload")});
    if (!reload.ok) {
        report.text = Failed("daemon-reload", reload);
        return report;
    }
    const Answer enable = Systemctl(
        {QStringLiteral("enable"), QStringLiteral("--now"), Unit(text::schedule::kTimerName)});
    if (!enable.ok) {
        report.text = Failed("enable --now", enable);
        return report;
    }
    // A timer that ran already keeps its old time until it starts again.
    const Answer restart = Systemctl({QStringLiteral("restart"), Unit(text::schedule::kTimerName)});
    if (!restart.ok) {
        report.text = Failed("restart", restart);
        return report;
    }
    report.ok = true;
    report.text = ScheduledText(time);
    return report;
}

ScheduleReport Unschedule() {
    ScheduleReport report;
    const std::string folder = UserUnitFolder();
    const bool there =
        !folder.empty() && (base::FileExists(TimerPath()) || base::FileExists(ServicePath()));
    const bool manager = HasUserManager();
    if (there && manager) {
        const Answer disable = Systemctl(
            {QStringLiteral("disable"), QStringLiteral("--now"), Unit(text::schedule::kTimerName)});
        if (!disable.ok) {
            report.text = Failed("disable --now", disable);
            return report;
        }
    }
    if (there && (!Remove(TimerPath(), report.text) || !Remove(ServicePath(), report.text)))
        return report;
    if (there && manager) Systemctl({QStringLiteral("daemon-reload")});
    report.ok = true;
    if (!manager)
        report.text = std::string(there ? "The timer's files are removed. " : "") +
                      "There is no systemd user manager here: remove the line of \"" +
                      text::schedule::kRunArguments + "\" from your crontab (crontab -e).";
    else
        report.text =
            there ? "Daily checks are no longer scheduled." : "No daily checks were scheduled.";
    return report;
}

}  // namespace platform
