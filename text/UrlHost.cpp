#include "text/UrlHost.h"

#include <algorithm>

#include "base/Ascii.h"

std::string_view HostView(std::string_view url, std::string& scratch) {
    std::string_view authority;
    const std::size_t scheme = url.find("://");
    // Only a scheme's letters stand before "://": elsewhere it belongs to a path or a query.
    // Byte by byte: find_first_not_of looks each byte up in the whole set, and every title's
    // address comes here.
    auto schemeByte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '-' || c == '.';
    };
    const bool schemed = scheme != std::string_view::npos && scheme > 0 &&
                         std::all_of(url.begin(), url.begin() + std::ptrdiff_t(scheme), schemeByte);
    if (url.substr(0, 2) == "//")  // an address on the page's own scheme
        authority = url.substr(2);
    else if (schemed)
        authority = url.substr(scheme + 3);
    else
        return {};
    authority = authority.substr(
        0, std::size_t(std::find_if(authority.begin(), authority.end(),
                                    [](char c) { return c == '/' || c == '?' || c == '#'; }) -
                       authority.begin()));
    // A password may hold '@'; the host follows the last one.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view text;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        text = authority.substr(0, close == std::string_view::npos ? close : close + 1);
    } else {
        text = authority.substr(0, authority.find(':'));
    }
    // Escaped letters name the same host to a resolver, so they must to every check of ours.
    // Most hosts are written as they are meant, and every title's host is read: those are not
    // copied at all.
    const bool plain = std::none_of(text.begin(), text.end(),
                                    [](char c) { return c == '%' || (c >= 'A' && c <= 'Z'); });
    if (plain) {
        if (!text.empty() && text.back() == '.') text.remove_suffix(1);
        return text;
    }
    scratch = text.find('%') == std::string_view::npos ? ascii::Lowered(text)
                                                       : ascii::Lowered(PercentDecoded(text));
    if (!scratch.empty() && scratch.back() == '.') scratch.pop_back();
    return scratch;
}

std::string HostOf(std::string_view url) {
    std::string scratch;
    const std::string_view host = HostView(url, scratch);
    return host.data() == scratch.data() ? std::move(scratch) : std::string(host);
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = ascii::HexValue(text[i + 1]), lo = ascii::HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}
