// THTTPGet: downloads one URL into a string on a worker thread of its own and reports the outcome
// on the UI thread, through the event loop, as OnDoneString or OnError.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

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
    bool BinaryData = false;
    bool UseCache = false;
    bool WaitThread = false;
    DoneStringEvent OnDoneString;
    ErrorEvent OnError;
    // Where the last download ended after redirects; set before its report.
    std::string EffectiveURL;

    // Limits of a download, so a dead or hostile server never holds the window for ever.
    long ConnectTimeoutMs = 30000;
    long NoDataTimeoutSeconds = 60;                    // nothing received for this long: failed
    std::size_t MaxBodyBytes = std::size_t(64) << 20;  // a larger body: cut there, failed
    int MaxRedirects = 5;

    // Starts a download of URL and returns at once. Ignored while a download is outstanding
    // (from the start until its report has been handled).
    void GetString();
    bool Busy() const;

    // The request target as it goes on the wire: bytes that cannot stand raw in a request line
    // (a blank, '#', control bytes and bytes above 0x7E) as %XX; everything else exactly as built.
    static std::string EscapeForRequestLine(const std::string& url);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
