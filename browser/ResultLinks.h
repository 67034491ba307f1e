// What the engine's side needs to know of a rendered result page and of its own set-up, apart
// from the engine itself: the page's shape and words for its script, when a page holds no
// results, the user agent and the proxy. Qt-free.
#pragma once

#include <string>
#include <string_view>

namespace browser {

// The page's shape (text/ResultShape.h) and the words of its signs (text/ServiceWords.h) as a
// JavaScript object for the engine's reading script: CSS selectors for the column, the left-out
// blocks, the titles, the result blocks, the pagination and the "Next" ids; the characters a
// sign's text is trimmed of; the words of "Next", its label and "More results".
std::string PageShapeScriptObject();
// text (UTF-8) as a string literal of the engine's scripts, control characters escaped.
std::string ScriptString(std::string_view text);

// The service's own answer for a keyword without results, in any language of the table.
bool IsNoResultsPage(std::string_view html);

// The engine's user agent without the toolkit's token, so it shows as the Chromium it is.
std::string WithoutToolkitToken(std::string_view userAgent);

// The engine's command-line flags that send it through the proxy the plain client uses:
// http_proxy, and no_proxy as the bypass list. Empty when there is no proxy.
std::string ProxyFlags(std::string_view httpProxy, std::string_view noProxy);

}  // namespace browser
