// What the engine's side needs to know of a rendered result page and of its own set-up, apart
// from the engine itself: which anchors are results, when a page holds none, the user agent and
// the proxy. Qt-free.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace browser {

// The result links among the hrefs of the heading anchors of a page, in page order: absolute
// http or https addresses, not on serviceHost, each once.
std::vector<std::string> KeepResultLinks(const std::vector<std::string>& hrefs,
                                         std::string_view serviceHost);

// The service's own answer for a keyword without results.
bool IsNoResultsPage(std::string_view html);

// The engine's user agent without the toolkit's token, so it shows as the Chromium it is.
std::string WithoutToolkitToken(std::string_view userAgent);

// The engine's command-line flags that send it through the proxy the plain client uses:
// http_proxy, and no_proxy as the bypass list. Empty when there is no proxy.
std::string ProxyFlags(std::string_view httpProxy, std::string_view noProxy);

}  // namespace browser
