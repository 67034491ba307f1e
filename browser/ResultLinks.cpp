#include "browser/ResultLinks.h"

#include <algorithm>
#include <unordered_set>

namespace browser {

namespace {

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
    return out;
}

// The host of an absolute http(s) address, lower-cased; empty for anything else.
std::string HttpHost(std::string_view link) {
    const std::string lower = Lower(link.substr(0, 8));
    std::size_t start;
    if (lower.rfind("http://", 0) == 0)
        start = 7;
    else if (lower.rfind("https://", 0) == 0)
        start = 8;
    else
        return {};
    std::string_view rest = link.substr(start);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    rest = rest.substr(0, rest.find(':'));
    return Lower(rest);
}

}  // namespace

std::vector<std::string> KeepResultLinks(const std::vector<std::string>& hrefs,
                                         std::string_view serviceHost) {
    const std::string service = Lower(serviceHost);
    std::vector<std::string> links;
    std::unordered_set<std::string> seen;
    for (const std::string& href : hrefs) {
        const std::string host = HttpHost(href);
        if (host.empty() || host == service) continue;
        if (seen.insert(href).second) links.push_back(href);
    }
    return links;
}

bool IsNoResultsPage(std::string_view html) {
    return Lower(html).find("did not match any documents") != std::string::npos;
}

std::string WithoutToolkitToken(std::string_view userAgent) {
    std::string ua(userAgent);
    const std::size_t token = ua.find("QtWebEngine/");
    if (token == std::string::npos) return ua;
    std::size_t end = ua.find(' ', token);
    end = end == std::string::npos ? ua.size() : end + 1;
    ua.erase(token, end - token);
    while (!ua.empty() && ua.back() == ' ') ua.pop_back();
    return ua;
}

std::string ProxyFlags(std::string_view httpProxy, std::string_view noProxy) {
    if (httpProxy.empty()) return {};
    std::string flags = "--proxy-server=" + std::string(httpProxy);
    // Chromium takes a ';'-separated list where no_proxy has commas; "<-loopback>" keeps
    // loopback addresses going through the proxy, as they do for the plain client.
    std::string bypass = "<-loopback>";
    std::size_t start = 0;
    while (start <= noProxy.size()) {
        std::size_t end = noProxy.find(',', start);
        if (end == std::string_view::npos) end = noProxy.size();
        std::string_view entry = noProxy.substr(start, end - start);
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        if (!entry.empty()) bypass += ";" + std::string(entry);
        start = end + 1;
    }
    return flags + " --proxy-bypass-list=" + bypass;
}

}  // namespace browser
