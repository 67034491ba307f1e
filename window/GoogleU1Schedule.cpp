// "Schedule daily checks..." of "Mode 2": the daily tracking run of every site, set up for this
// very program.
#include "base/Files.h"
#include "base/StateFileNames.h"
#include "history/LastRun.h"
#include "platform/Dialogs.h"
#include "platform/Schedule.h"
#include "window/GoogleU1.h"

using namespace base;
using namespace platform;

void TForm1::ScheduleChecks2Click() {
    ScheduleChoice choice;
    choice.LastRun = history::LastRunTextAt(StateFolder() + base::statefiles::kHistory);
    choice.Read = [] { return ReadSchedule(); };
    // The running program, wherever it lies: an installed one or a portable copy.
    choice.Schedule = [](text::schedule::DailyTime time) {
        return ScheduleDaily(time, ProgramPath());
    };
    choice.Unschedule = [] { return Unschedule(); };
    EditSchedule(choice);
}
