// THTTPGet: downloads one URL into a string on a worker thread of its own and reports the outcome
// on the UI thread, through the event loop, as OnDoneString or OnError.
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
    using DoneStringEvent = std::function<void(THTTPGet* sender, const std::string& result)>;
    using ErrorEvent = std::function<void(THTTPGet* sender)>;

    THTTPGet();
    // Cancels an outstanding download and waits for its worker; no report follows.
    ~THTTPGet();
    THTTPGet(const THTTPGet&) = delete;
    THTTPGet& operator=(const THTTPGet&) = delete;

    std::string URL;
    std::string AcceptTypes = "*/*";
    std::string Agent = "Placewatch/1.1";
    bool UseCache = false;
    DoneStringEvent OnDoneString;
    ErrorEvent OnError;
    // Where the last download ended after redirects; set before its report.
    std::string EffectiveURL;
    FetchLimits Limits;

    // Starts a download of URL and returns at once: true when it started. A start while a
    // download is outstanding (from the start until its report has been handled) is refused:
    // false, and no download and no report of its own.
    bool GetString();

    // The request target as it goes on the wire: bytes that cannot stand raw in a request line
    // (a blank, '#', control bytes and bytes above 0x7E) as %XX; everything else exactly as built.
    static std::string EscapeForRequestLine(const std::string& url);

    // A host that names this machine or a private, link-local or loopback network: an IP literal
    // in such a range (IPv4 or IPv6, brackets allowed) or "localhost" and its subdomains.
    static bool IsPrivateHost(const std::string& host);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
