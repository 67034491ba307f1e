// THTTPGet: downloads one URL into a string and reports the outcome as OnDoneString or OnError.
// The download is driven by the UI thread's event loop (curl's multi interface on socket notifiers
// and a timer), so it moves on only while that loop runs, and no thread is started for it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Limits of one download, so a dead, slow or hostile server never holds the window for ever.
// Tests shorten them; the program keeps the defaults.
struct FetchLimits {
    long ConnectTimeoutMs = 30000;
    // Failed when less than SlowMinBytes arrived in any SlowWindowMs (a trickle never ends).
    long SlowWindowMs = 60000;
    std::size_t SlowMinBytes = 1024;
    long TotalMs = 180000;                             // not ended by then, redirects included
    std::size_t MaxBodyBytes = std::size_t(64) << 20;  // a larger body: cut there, failed
    int MaxRedirects = 5;
};

class THTTPGet {
public:
    // result is the handler's to keep: a page need not be copied to be kept.
    using DoneStringEvent = std::function<void(THTTPGet* sender, std::string& result)>;
    using ErrorEvent = std::function<void(THTTPGet* sender)>;

    // Made, used and destroyed on the UI thread.
    THTTPGet();
    // Cancels an outstanding download; no report follows.
    ~THTTPGet();
    THTTPGet(const THTTPGet&) = delete;
    THTTPGet& operator=(const THTTPGet&) = delete;

    std::string URL;
    std::string AcceptTypes = "*/*";
    std::string Agent = "Placewatch/1.1";
    bool UseCache = false;
    // The proxy of the next download ("http://" or "socks5://", a user and password allowed);
    // empty: the environment's (http_proxy, no_proxy). Its reasons name its host, never more.
    std::string Proxy;
    DoneStringEvent OnDoneString;
    ErrorEvent OnError;
    // Where the last download ended after redirects; set before its report.
    std::string EffectiveURL;
    FetchLimits Limits;

    // Starts a download of URL and returns at once: true when it started. A start while a
    // download is outstanding (from the start until its report has been handled) is refused:
    // false, and no download and no report of its own. The report comes from the event loop,
    // never from inside this call, even for a download that cannot start.
    bool GetString();

    // Why the last download failed, in words for the user, set before OnError is called ("" before
    // OnDoneString). It starts in lower case, to follow "failed: ", and names what it can:
    //   the proxy or the server that refused the connection or cannot be reached, with its
    //     address ("the proxy 127.0.0.1 port 3128 refused the connection");
    //   a name that does not resolve (the proxy's or the server's);
    //   the limit that ended the wait, with its value: connecting, a server that sends nothing
    //     or too little (SlowWindowMs), the whole download (TotalMs);
    //   an HTTP status other than 2xx, with its number and the server's phrase
    //     ("the server answered with HTTP status 503 (Service Unavailable)");
    //   an empty page, a page over MaxBodyBytes, a connection reset or closed early, an answer
    //     that is not HTTP, too many redirects, a redirect refused (to a private network or to an
    //     address that is not http or https), an address that is not a web address.
    std::string ErrorReason() const;

    // The request target as it goes on the wire: bytes that cannot stand raw in a request line
    // (a blank, '#', control bytes and bytes above 0x7E) as %XX; everything else exactly as built.
    static std::string EscapeForRequestLine(const std::string& url);

    // A host that names this machine or a private, link-local or loopback network: an IP literal
    // in such a range (IPv4 or IPv6, brackets allowed; the IPv6 forms that carry an IPv4 address,
    // mapped ::ffff:a.b.c.d and NAT64 64:ff9b::a.b.c.d, judged by that address) or "localhost"
    // and its subdomains.
    static bool IsPrivateHost(const std::string& host);

private:
    struct Impl;
    struct Shared;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
