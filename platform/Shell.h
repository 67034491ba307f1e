// The desktop shell's open: a web address in the browser, a mailto link in the mail program.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Starts the desktop's opener with target as its one argument, exactly as given (converted from
// the code page only), and returns at once; failures are silent.
void LaunchDocument(const std::string& target);
// Tests record the targets instead (nullptr restores the desktop).
void SetShellOpenForTesting(std::function<void(const std::string&)> opener);
// Tests start this program in place of the desktop's opener (empty restores it).
void SetDesktopOpenerForTesting(const std::string& program);

}  // namespace platform
