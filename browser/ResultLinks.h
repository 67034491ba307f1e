// What the engine's side needs to know of its own set-up, apart from the engine itself: the
// strings of its script, the user agent and the proxy. Qt-free.
#pragma once

#include <string>
#include <string_view>

namespace browser {

// text (UTF-8) as a string literal of the engine's scripts, control characters escaped.
std::string ScriptString(std::string_view text);

// The engine's user agent without the toolkit's token, so it shows as the Chromium it is.
std::string WithoutToolkitToken(std::string_view userAgent);

// The engine's command-line flags that send it through the proxy the plain client uses:
// http_proxy, and no_proxy as the bypass list. Empty when there is no proxy.
std::string ProxyFlags(std::string_view httpProxy, std::string_view noProxy);

}  // namespace browser
