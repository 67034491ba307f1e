// --schedule, --unschedule and --schedule-status: the daily check set up from the command line, as
// "Schedule daily checks..." sets it up from the window.
#pragma once

#include <iosfwd>

#include "scheduled/CommandLine.h"

namespace scheduled {

// Needs the application object (it asks systemctl). Reads the history only; takes no lock.
ExitStatus RunScheduleCommand(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace scheduled
