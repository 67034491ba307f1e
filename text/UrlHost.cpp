#include "text/UrlHost.h"

#include <algorithm>

#include "base/Ascii.h"

namespace text {

std::string_view HostView(std::string_view url, std::string& scratch) {
    // Only a scheme's letters stand before "://": elsewhere it belongs to a path or a query. Every
    // title's address comes here, so each part is found in one look along it.
    auto schemeByte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '-' || c == '.';
    };
    std::size_t start = 0;
    if (url.substr(0, 2) == "//") {  // an address on the page's own scheme
        start = 2;
    } else {
        std::size_t scheme = 0;
        while (scheme < url.size() && schemeByte(url[scheme])) ++scheme;
        if (scheme == 0 || url.substr(scheme, 3) != "://") return {};
        start = scheme + 3;
    }
    // A password may hold '@'; the host follows the last one.
    std::size_t end = start, at = std::string_view::npos;
    for (; end < url.size(); ++end) {
        const char c = url[end];
        if (c == '/' || c == '?' || c == '#') break;
        if (c == '@') at = end;
    }
    const std::string_view authority = at == std::string_view::npos
                                           ? url.substr(start, end - start)
                                           : url.substr(at + 1, end - at - 1);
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
    scratch = text.find('%') == std::string_view::npos ? base::ascii::Lowered(text)
                                                       : base::ascii::Lowered(PercentDecoded(text));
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
            const int hi = base::ascii::HexValue(text[i + 1]),
                      lo = base::ascii::HexValue(text[i + 2]);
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
}  // namespace text
