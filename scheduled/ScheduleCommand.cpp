#include "scheduled/ScheduleCommand.h"

#include <ostream>

#include "base/CodePage.h"
#include "base/Files.h"
#include "base/StateFileNames.h"
#include "history/LastRun.h"
#include "platform/Schedule.h"

namespace scheduled {

namespace {

void Status(std::ostream& out) {
    const platform::ScheduleState state = platform::ReadSchedule();
    if (!state.time) {
        out << "Daily checks: not scheduled";
        if (!state.userManager)
            out << " through systemd (there is no systemd user manager here; see crontab -l)";
        out << "\n";
    } else {
        out << "Daily checks: at " << text::schedule::TimeText(*state.time) << ", "
            << platform::UserUnitFolder() << text::schedule::kTimerName;
        if (!state.userManager)
            out << " (no systemd user manager here to run it)";
        else if (!state.enabled)
            out << " (not enabled)";
        out << "\n";
        if (state.userManager && state.enabled)
            out << "Next run: " << state.nextRun << " (within "
                << text::schedule::kRandomDelayMinutes << " minutes after)\n";
    }
    const std::string folder = base::StateFolder();
    const std::string last = folder.empty()
                                 ? std::string()
                                 : history::LastRunTextAt(folder + base::statefiles::kHistory);
    out << "Last run: " << (last.empty() ? "none recorded" : base::AnsiToUtf8(last)) << "\n";
}

}  // namespace

ExitStatus RunScheduleCommand(const CommandLine& line, std::ostream& out, std::ostream& err) {
    if (line.action == CommandLine::Action::ScheduleStatus) {
        Status(out);
        return out ? kEveryKeywordChecked : kBadInput;
    }
    const platform::ScheduleReport report =
        line.action == CommandLine::Action::Schedule
            ? platform::ScheduleDaily(*text::schedule::ParseDailyTime(line.scheduleTime),
                                      base::ProgramPath())
            : platform::Unschedule();
    if (!report.ok) {
        err << "Placewatch: " << base::AnsiToUtf8(report.text) << std::endl;
        return kBadInput;
    }
    out << base::AnsiToUtf8(report.text) << "\n";
    if (!report.crontabLine.empty()) out << report.crontabLine << "\n";
    out.flush();
    return kEveryKeywordChecked;
}

}  // namespace scheduled
