// The one-instance rule that keeps the window and a scheduled run from both owning the state
// files.
#pragma once

#include <iosfwd>
#include <memory>

#include "base/InstanceLock.h"

namespace app {

// Makes the state folder when it is missing (the user's data folder on a first start); false
// when it cannot be made, and that has been said: in the error box for the window, on err for a
// scheduled run. Nothing is written then, so nothing the user types can be lost at exit.
bool PrepareStateFolder(bool scheduled, std::ostream& err);

// The lock in the state folder, to hold for the program's life; nullptr when another instance
// holds it, and that has been said: in a box for the window, on err for a scheduled run.
std::unique_ptr<base::InstanceLock> ClaimInstance(bool scheduled, std::ostream& err);

}  // namespace app
