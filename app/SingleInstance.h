// The one-instance rule that keeps the window and a scheduled run from both owning the state
// files.
#pragma once

#include <iosfwd>
#include <memory>

#include "base/InstanceLock.h"

namespace app {

// The lock beside the executable, to hold for the program's life; nullptr when another instance
// holds it, and that has been said: in a box for the window, on err for a scheduled run.
std::unique_ptr<platform::InstanceLock> ClaimInstance(bool scheduled, std::ostream& err);

}  // namespace app
