// Pages the search service sends in place of results: the JavaScript-required interstitial, the
// unusual-traffic challenge and the consent page.
#pragma once

#include <string_view>

#include "text/GoogleUtils.h"

enum class ServiceRefusal { None, JavaScriptRequired, Challenge, Consent };

// The refusal a page's markers or its final address (after redirects) point to. Only looks at
// markers: a result page that quotes the words is told apart by its links (IsRefusedPage).
ServiceRefusal FindServiceRefusal(std::string_view page, std::string_view finalUrl);

// A page without a single result link that is one of the refusals above. Such a page is a failed
// attempt, never "not found".
inline ServiceRefusal RefusedPageKind(const std::string& page, std::string_view finalUrl) {
    const ServiceRefusal kind = FindServiceRefusal(page, finalUrl);
    if (kind == ServiceRefusal::None) return kind;
    platform::TStringList links;
    return ExtractResultLinks(page, links) == 0 ? kind : ServiceRefusal::None;
}
