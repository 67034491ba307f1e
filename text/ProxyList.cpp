#include "text/ProxyList.h"

namespace text {

namespace {

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// One line's proxy; "" in why when it is one.
ProxyEntry ReadLine(std::string_view line, std::string& why) {
    ProxyEntry entry;
    std::string_view rest, scheme;
    for (std::string_view s : {"http://", "socks5://"})
        if (line.substr(0, s.size()) == s) {
            scheme = s;
            rest = line.substr(s.size());
        }
    if (rest.data() == nullptr) {
        why = "a proxy starts with http:// or socks5://";
        return entry;
    }
    for (unsigned char c : line)
        if (c <= ' ' || c == 0x7f) {
            why = "a proxy's address holds no blank or control character";
            return entry;
        }
    // The user and password end at the last '@' before the path.
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos && slash + 1 != rest.size()) {
        why = "a proxy's address ends after its port";
        return entry;
    }
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        if (authority.substr(0, at).find(':') == 0 || at == 0) {
            why = "a proxy's user is missing before its password";
            return entry;
        }
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority, port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            why = "a proxy's IPv6 address lacks its ']'";
            return entry;
        }
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            why = "a proxy's port follows a ':'";
            return entry;
        }
        if (!after.empty()) port = after.substr(1);
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() ||
        (host.front() != '[' && host.find_first_of(":@") != std::string_view::npos)) {
        why = "a proxy's host is missing";
        return entry;
    }
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(port)) < 1 || std::stoi(std::string(port)) > 65535) {
        why = "a proxy's port is a number from 1 to 65535";
        return entry;
    }
    entry.url = std::string(line);
    entry.host = std::string(host);
    entry.port = std::stoi(std::string(port));
    entry.address = std::string(scheme) + entry.host + ":" + std::to_string(entry.port);
    return entry;
}

}  // namespace

ProxyListReading ReadProxyList(std::string_view text) {
    ProxyListReading reading;
    int number = 0;
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        ++number;
        std::string_view line = text.substr(from, end - from);
        from = end + 1;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = Trimmed(line);
        if (line.empty()) continue;
        std::string why;
        ProxyEntry entry = ReadLine(line, why);
        if (!why.empty()) {
            reading.proxies.clear();
            reading.badLine = number;
            reading.error = std::move(why);
            return reading;
        }
        reading.proxies.push_back(std::move(entry));
    }
    if (reading.proxies.empty()) {
        reading.error = "the file names no proxy";
    }
    return reading;
}
}  // namespace text
