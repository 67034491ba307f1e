#include "text/UrlHost.h"

#include "base/Ascii.h"

std::string HostOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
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
    std::string host = ascii::Lowered(PercentDecoded(text));
    if (!host.empty() && host.back() == '.') host.pop_back();
    return host;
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
