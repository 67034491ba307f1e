// The desktop shell's open: a web address in the browser, a mailto link in the mail program.
#pragma once

#include <string>

namespace platform {

// Hands target to the desktop's default handler and returns at once; failures are silent.
void LaunchDocument(const std::string& target);

}  // namespace platform
