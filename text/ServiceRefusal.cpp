#include "text/ServiceRefusal.h"

#include <optional>

#include "base/Ascii.h"
#include "text/ServiceWords.h"
#include "text/UrlHost.h"

namespace {

struct Marker {
    std::string_view text;
    ServiceRefusal kind;
};

// Element names and addresses of the pages themselves, lower-cased, or the refusal's words, which
// depend on the page's language (text/ServiceWords.h); a page is matched in any case, and the
// first marker found decides.
struct PageMarker {
    std::string_view text;
    ServiceRefusal kind;
    std::optional<PageSign> words = std::nullopt;  // in place of text
};
constexpr PageMarker kPageMarkers[] = {
    {"/httpservice/retry/enablejs", ServiceRefusal::JavaScriptRequired},
    {"", ServiceRefusal::JavaScriptRequired, PageSign::Redirecting},
    {"id=\"yvlrue\"", ServiceRefusal::JavaScriptRequired},
    {"", ServiceRefusal::Challenge, PageSign::Challenge},
    {"captcha-form", ServiceRefusal::Challenge},
    {"g-recaptcha", ServiceRefusal::Challenge},
    {"action=\"https://consent.google.", ServiceRefusal::Consent},
    {"consent.google.com/save", ServiceRefusal::Consent},
};

// Where the service's redirects lead instead of a result page: paths, then a host.
constexpr Marker kPathMarkers[] = {
    {"/sorry/", ServiceRefusal::Challenge},
    {"/httpservice/retry/enablejs", ServiceRefusal::JavaScriptRequired},
};
constexpr Marker kHostMarker = {"consent.google.", ServiceRefusal::Consent};

// The path of an absolute address; the query is left out, so a keyword that mentions one of the
// addresses is not taken for a redirect there.
std::string_view PathOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    const std::size_t slash = rest.find_first_of("/?#");
    const std::string_view path =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    return path.substr(0, path.find_first_of("?#"));
}

}  // namespace

ServiceRefusal FindServiceRefusal(std::string_view page, std::string_view finalUrl) {
    const std::string_view path = PathOf(finalUrl);
    for (const Marker& m : kPathMarkers)
        if (ascii::StartsWithNoCase(path, m.text)) return m.kind;
    if (ascii::StartsWithNoCase(HostOf(finalUrl), kHostMarker.text)) return kHostMarker.kind;
    for (const PageMarker& m : kPageMarkers) {
        const bool found =
            m.words ? ContainsSignWords(*m.words, page) : ascii::ContainsNoCase(page, m.text);
        if (found) return m.kind;
    }
    return ServiceRefusal::None;
}
