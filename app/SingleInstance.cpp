#include "app/SingleInstance.h"

#include <ostream>

#include "base/Files.h"
#include "base/StateFileNames.h"
#include "platform/Dialogs.h"

namespace app {

namespace {

constexpr const char* kAlreadyRunningText = "Placewatch is already running.";

}  // namespace

std::unique_ptr<platform::InstanceLock> ClaimInstance(bool scheduled, std::ostream& err) {
    auto lock =
        std::make_unique<platform::InstanceLock>(platform::StateFolder() + statefiles::kLock);
    if (!lock->HeldElsewhere()) return lock;
    if (scheduled)
        err << kAlreadyRunningText << std::endl;
    else
        platform::ShowMessage(kAlreadyRunningText);
    return nullptr;
}

}  // namespace app
