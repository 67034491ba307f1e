// The desktop shell's open: a web address in the browser, a mailto link in the mail program.
#pragma once

#include <string>

namespace platform {

// Starts the desktop's opener with target as its one argument, exactly as given (converted from
// the code page only), and returns at once. False when there is no opener to start; what the
// opener then makes of the target is not known here.
bool LaunchDocument(const std::string& target);

}  // namespace platform
