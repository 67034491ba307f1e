// The tracking run of the stored sites, with no window built.
#pragma once

#include <iosfwd>

#include "scheduled/CommandLine.h"
#include "scheduled/Notify.h"

namespace scheduled {

// The tracking run of the named sites (every site when none is named), in site-list order, with
// the page count stored for "Mode 2"; the results are stored in mode2.dat alone, as the window's
// exit writes it, after each site that finished and before the next starts. SIGTERM, SIGHUP and
// SIGINT stop it between pages; the first challenge or consent page ends it at once. Needs the
// application object; shows nothing. Returns the exit status.
// With --notify, news gets what the run found for its notification.
ExitStatus RunScheduled(const CommandLine& line, std::ostream& out, std::ostream& err,
                        RunNews* news = nullptr);

}  // namespace scheduled
