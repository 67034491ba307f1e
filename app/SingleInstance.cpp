#include "app/SingleInstance.h"

#include <ostream>

#include "base/CodePage.h"
#include "base/Files.h"
#include "base/StateFileNames.h"
#include "platform/Dialogs.h"

namespace app {

namespace {

constexpr const char* kAlreadyRunningText = "Placewatch is already running.";

}  // namespace

bool PrepareStateFolder(bool scheduled, std::ostream& err) {
    try {
        base::MakeStateFolder();
        return true;
    } catch (const std::exception& e) {
        if (scheduled)
            err << "Placewatch: " << base::AnsiToUtf8(platform::WithFullStop(e.what()))
                << std::endl;
        else
            platform::ShowErrorBox(e.what());
        return false;
    }
}

std::unique_ptr<base::InstanceLock> ClaimInstance(bool scheduled, std::ostream& err) {
    auto lock = std::make_unique<base::InstanceLock>(base::StateFolder() + base::statefiles::kLock);
    if (!lock->HeldElsewhere()) return lock;
    if (scheduled)
        err << kAlreadyRunningText << std::endl;
    else
        platform::ShowMessage(kAlreadyRunningText);
    return nullptr;
}

}  // namespace app
