#include "browser/ResultLinks.h"

namespace browser {

namespace {

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    out += '"';
}

}  // namespace

std::string ScriptString(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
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
