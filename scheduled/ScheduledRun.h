// The tracking run of the stored sites without the window, and the one-instance rule that keeps
// the window and such a run from both owning the state files.
#pragma once

#include <iosfwd>
#include <memory>

#include "base/InstanceLock.h"
#include "scheduled/CommandLine.h"

namespace scheduled {

// The tracking run of the named sites (every site when none is named), in site-list order, with
// the page count stored for "Mode 2"; the results are stored in mode2.dat alone, through the
// window's own writer. SIGTERM, SIGHUP and SIGINT stop it between pages, and the sites finished
// by then are still written. Needs the application object; shows nothing. Returns the exit status.
ExitStatus RunScheduled(const CommandLine& line, std::ostream& out, std::ostream& err);

// The lock beside the executable, to hold for the program's life; nullptr when another instance
// holds it, and that has been said: in a box for the window, on err for a scheduled run.
std::unique_ptr<platform::InstanceLock> ClaimInstance(bool scheduled, std::ostream& err);

}  // namespace scheduled
