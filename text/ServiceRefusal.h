// Pages the search service sends in place of results: the JavaScript-required interstitial, the
// unusual-traffic challenge and the consent page.
#pragma once

#include <string_view>

namespace text {

enum class ServiceRefusal { None, JavaScriptRequired, Challenge, Consent };

// The refusal a page's markers (its element names and its words in any language of
// text/ServiceWords.h, or a form that posts to the service's consent host) or its final address
// (after redirects) point to. Only looks at markers: a result page that quotes the words is told
// apart by its results (ReadResultPage), and an address in a script's text is no form.
ServiceRefusal FindServiceRefusal(std::string_view page, std::string_view finalUrl);
}  // namespace text
