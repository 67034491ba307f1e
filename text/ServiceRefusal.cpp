#include "text/ServiceRefusal.h"

#include <cctype>
#include <optional>
#include <string>

#include "base/Ascii.h"
#include "text/HtmlScan.h"
#include "text/ServiceWords.h"
#include "text/UrlHost.h"

namespace text {

namespace {

struct Marker {
    std::string_view text;
    ServiceRefusal kind;
};

// Element names and addresses of the pages themselves, lower-cased, or the refusal's words, which
// depend on the page's language (text/ServiceWords.h); a page is matched in any case, and the
// first marker found decides. The consent page is told by its form alone (ConsentForm).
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
};

// Where the service's redirects lead instead of a result page: paths, then a host.
constexpr Marker kPathMarkers[] = {
    {"/sorry/", ServiceRefusal::Challenge},
    {"/httpservice/retry/enablejs", ServiceRefusal::JavaScriptRequired},
};

// The service's consent host: consent.google. and a country's or the service's own ending (com,
// de, co.uk, com.br), never a name of someone else's that merely begins so.
bool IsConsentHost(std::string_view host) {
    constexpr std::string_view kConsent = "consent.google.";
    if (!base::ascii::StartsWithNoCase(host, kConsent)) return false;
    std::string ending = base::ascii::Lowered(host.substr(kConsent.size()));
    if (!ending.empty() && ending.back() == '.') ending.pop_back();
    auto isCountry = [](std::string_view label) {
        return label.size() == 2 && std::isalpha(static_cast<unsigned char>(label[0])) &&
               std::isalpha(static_cast<unsigned char>(label[1]));
    };
    if (ending == "com" || isCountry(ending)) return true;
    for (std::string_view second : {"co.", "com."})
        if (ending.rfind(second, 0) == 0 &&
            isCountry(std::string_view(ending).substr(second.size())))
            return true;
    return false;
}

// Finds a form that posts to the consent host, in the page's markup: an address that a script
// holds as text (a result page's own scripts do) is no form.
class ConsentForm {
public:
    bool WantsText() const { return false; }
    void Text(std::string_view) {}
    void EndTag(const html::Name&) {}
    void StartTag(const html::Name& tag, const std::vector<html::Attribute>& attributes) {
        static constexpr html::Name kForm = html::MakeName("form");
        if (found || !(tag == kForm)) return;
        if (const html::Attribute* action = html::FindAttribute(attributes, "action"))
            found = IsConsentHost(HostOf(html::Decoded(action->value)));
    }
    bool found = false;
};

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
        if (base::ascii::StartsWithNoCase(path, m.text)) return m.kind;
    if (IsConsentHost(HostOf(finalUrl))) return ServiceRefusal::Consent;
    for (const PageMarker& m : kPageMarkers) {
        const bool found =
            m.words ? ContainsSignWords(*m.words, page) : base::ascii::ContainsNoCase(page, m.text);
        if (found) return m.kind;
    }
    ConsentForm form;
    html::Scan(page, form);
    return form.found ? ServiceRefusal::Consent : ServiceRefusal::None;
}
}  // namespace text
