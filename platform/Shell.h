// The desktop shell's open: a web address in the browser, a mailto link in the mail program.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Hands target to the desktop's default handler and returns at once; failures are silent.
void LaunchDocument(const std::string& target);
// Tests record the targets instead (nullptr restores the desktop).
void SetShellOpenForTesting(std::function<void(const std::string&)> opener);

}  // namespace platform
