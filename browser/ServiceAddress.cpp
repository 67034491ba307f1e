#include "browser/ServiceAddress.h"

#include <algorithm>

#include "base/Escape.h"
#include "text/SearchQuery.h"

namespace browser {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return out;
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "google.com" of "www.google.com": the service's domain.
std::string ServiceDomain() {
    std::string_view host = text::links::SearchHost;
    if (host.substr(0, 4) == "www.") host.remove_prefix(4);
    return Lower(host);
}

bool IsCountryLabel(std::string_view label) {
    return label.size() == 2 &&
           std::all_of(label.begin(), label.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::string EngineAddress(std::string_view requestLineUrl) {
    std::string url;
    url.reserve(requestLineUrl.size() + 8);
    const std::string plainPrefix = std::string("http://") + text::links::SearchHost + "/";
    if (Lower(requestLineUrl.substr(0, plainPrefix.size())) == Lower(plainPrefix)) {
        url = std::string("https://") + text::links::SearchHost + "/";
        requestLineUrl.remove_prefix(plainPrefix.size());
    }
    for (std::size_t i = 0; i < requestLineUrl.size(); ++i) {
        const char c = requestLineUrl[i];
        const bool escape = c == '%' && i + 2 < requestLineUrl.size() &&
                            IsHex(requestLineUrl[i + 1]) && IsHex(requestLineUrl[i + 2]);
        if (c == '%' && !escape)
            url += PercentEscapeByte('%');
        else
            url += c;
    }
    return url;
}

bool IsServiceHost(std::string_view hostText) {
    std::string host = Lower(hostText);
    if (!host.empty() && host.back() == '.') host.pop_back();
    const std::string domain = ServiceDomain();
    if (host == domain || EndsWith(host, "." + domain)) return true;
    // consent.google.<cc>, consent.google.co.<cc>, consent.google.com.<cc>
    const std::string name = domain.substr(0, domain.find('.'));
    const std::string consent = "consent." + name + ".";
    if (host.rfind(consent, 0) != 0) return false;
    std::string_view country = std::string_view(host).substr(consent.size());
    if (country.substr(0, 3) == "co." || country.substr(0, 4) == "com.")
        country.remove_prefix(country.find('.') + 1);
    return IsCountryLabel(country);
}

bool IsResultHost(std::string_view hostText) {
    std::string host = Lower(hostText);
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host.rfind("www.", 0) == 0) host.erase(0, 4);
    return !host.empty() && host == ServiceDomain();
}

}  // namespace browser
