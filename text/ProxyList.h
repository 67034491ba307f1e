// [Search] Proxies=FILE: one proxy a line, "http://" or "socks5://", with a user and password if
// it needs them; '#' starts a comment, blank lines are allowed. Pure rules over the file's bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

struct ProxyEntry {
    std::string url;   // as written: what curl and the engine are given
    std::string host;  // how lines, the history and logs name it: never its user or password
    int port = 0;
    // The scheme, host and port alone: for the engine, whose flags any local user can read.
    std::string address;
    bool operator==(const ProxyEntry&) const = default;
};

struct ProxyListReading {
    std::vector<ProxyEntry> proxies;
    int badLine = 0;    // 1-based; 0 when every line was read
    std::string error;  // why that line is refused, without its text (it may hold a password)
};

ProxyListReading ReadProxyList(std::string_view text);
}  // namespace text
