#include "platform/HTTPGet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "base/CodePage.h"
#include "base/Escape.h"
#include "platform/CurlLibrary.h"
#include "text/Punycode.h"
#include "text/UrlHost.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A host as a reason names it: a lookalike's punycode beside the name it looks like.
std::string HostWords(const std::string& host) {
    return base::Utf8ToAnsi(text::HostForReason(host));
}

bool IsPrivateV4(std::uint32_t a) {
    auto in = [a](std::uint32_t net, int bits) {
        return (a >> (32 - bits)) == (net >> (32 - bits));
    };
    return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) ||
           in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0A80000, 16);
}

// Everything one download gathers for its outcome and its reason.
struct Transfer {
    CURL* easy = nullptr;
    std::string body;
    std::size_t received = 0;  // head and body bytes, for the slow-server check
    std::size_t maxBodyBytes = 0;
    bool capExceeded = false;
    bool firstPrivate = false;  // the first request went to this machine or a private network
    std::string firstAddress;   // where the first request connected: address and port
    std::string refusedTarget;  // a redirect refused for leading to a private network
    std::string triedIp;        // the address of the last connection attempt
    std::string proxy;          // the proxy of its own (THTTPGet::Proxy), "" for the environment's
    long triedPort = 0;
    std::string statusText;  // the reason phrase of the last status line
};

// Runs before every request of a transfer, once its connection stands and before a byte of the
// request is sent, so a refused redirect never reaches its target. Through a proxy, the
// connection of a redirect is the same as the first one's; a new address means a direct one.
int OnRequestReady(void* user, char* primaryIp, char*, int primaryPort, int) {
    auto* t = static_cast<Transfer*>(user);
    const std::string address = std::string(primaryIp) + " " + std::to_string(primaryPort);
    long redirects = 0;
    Curl().easy_getinfo(t->easy, CURLINFO_REDIRECT_COUNT, &redirects);
    if (redirects == 0) {
        t->firstAddress = address;
        return CURL_PREREQFUNC_OK;
    }
    if (t->firstPrivate) return CURL_PREREQFUNC_OK;
    char* url = nullptr;
    Curl().easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url);
    const std::string host = url ? text::HostOf(url) : std::string();
    if (THTTPGet::IsPrivateHost(host)) {
        t->refusedTarget = HostWords(host);
    } else if (address != t->firstAddress && THTTPGet::IsPrivateHost(primaryIp)) {
        t->refusedTarget = HostWords(host) + " (" + primaryIp + ")";
    } else {
        return CURL_PREREQFUNC_OK;
    }
    return CURL_PREREQFUNC_ABORT;
}

// Notes where each connection attempt goes, for the reason of a failed one, and makes the socket
// close-on-exec, so a program started during a download never holds the connection open.
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(user);
    char ip[INET6_ADDRSTRLEN] = {};
    t->triedIp.clear();
    t->triedPort = 0;
    if (address->family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, &address->addr, sizeof in);
        if (inet_ntop(AF_INET, &in.sin_addr, ip, sizeof ip)) t->triedIp = ip;
        t->triedPort = ntohs(in.sin_port);
    } else if (address->family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, &address->addr, sizeof in6);
        if (inet_ntop(AF_INET6, &in6.sin6_addr, ip, sizeof ip)) t->triedIp = ip;
        t->triedPort = ntohs(in6.sin6_port);
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->received += n;
    // "HTTP/1.1 503 Service Unavailable": the phrase, as far as it is plain text.
    if (n > 13 && std::memcmp(data, "HTTP/", 5) == 0) {
        const char* end = data + n;
        const char* phrase = std::find(static_cast<const char*>(data), end, ' ');
        if (phrase != end) phrase = std::find(phrase + 1, end, ' ');
        t->statusText.clear();
        for (const char* p = phrase == end ? end : phrase + 1; p < end && t->statusText.size() < 60;
             ++p) {
            if (*p == '\r' || *p == '\n') break;
            t->statusText += (*p >= 0x20 && *p < 0x7F) ? *p : '?';
        }
    }
    return n;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->received += n;
    if (t->body.empty()) {
        curl_off_t length = -1;
        if (Curl().easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0)
            t->body.reserve(std::min(static_cast<std::size_t>(length), t->maxBodyBytes));
    }
    const std::size_t room = t->maxBodyBytes - t->body.size();
    if (n > room) {
        t->body.append(data, room);
        t->capExceeded = true;
        return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    t->body.append(data, n);
    return n;
}

// A limit in words: "30 s", or "250 ms" where it is not whole seconds.
std::string Span(long ms) {
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The proxy curl takes from the environment for a URL's scheme (no_proxy aside): the variables
// curl reads, in its order; "" when none is set.
std::string ProxyFromEnvironment(const std::string& url) {
    const bool https =
        url.size() >= 6 && (url.compare(0, 6, "https:") == 0 || url.compare(0, 6, "HTTPS:") == 0);
    std::vector<const char*> names;
    if (https) {
        names = {"https_proxy", "HTTPS_PROXY"};
    } else {
        names = {"http_proxy"};  // curl never reads HTTP_PROXY: a CGI program's header sets it
    }
    names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr) return value;
    }
    return "";
}

// The proxy a transfer's request for url went through.
std::string ProxyOf(const Transfer& t, const std::string& url) {
    return t.proxy.empty() ? ProxyFromEnvironment(url) : t.proxy;
}

struct ProxyAddress {
    std::string host;
    long port = 0;
};

ProxyAddress ParseProxy(const std::string& proxy) {
    ProxyAddress p;
    if (proxy.empty()) return p;
    const std::string url = proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
    if (CURLU* u = Curl().url()) {
        char* host = nullptr;
        char* port = nullptr;
        if (Curl().url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
            if (Curl().url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) p.host = host;
            if (Curl().url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK && port)
                p.port = std::atol(port);
        }
        Curl().free(host);
        Curl().free(port);
        Curl().url_cleanup(u);
    }
    if (p.port == 0) p.port = 1080;  // curl's own default for a proxy without a port
    if (p.host.size() >= 2 && p.host.front() == '[' && p.host.back() == ']')
        p.host = p.host.substr(1, p.host.size() - 2);
    return p;
}

// What a failed connection attempt reached for: "the proxy 127.0.0.1 port 3128" or
// "www.example.com (192.0.2.1 port 80)".
std::string ConnectTarget(const Transfer& t, const std::string& url) {
    const ProxyAddress proxy = ParseProxy(ProxyOf(t, url));
    const std::string host = text::HostOf(url);
    if (t.triedIp.empty()) {
        if (!proxy.host.empty())
            return "the proxy " + proxy.host + " port " + std::to_string(proxy.port);
        return HostWords(host);
    }
    const std::string tried = t.triedIp + " port " + std::to_string(t.triedPort);
    // A proxy named by its address is known by it; one named by a name, only by its port.
    in6_addr any{};
    const bool proxyByAddress = inet_pton(AF_INET, proxy.host.c_str(), &any) == 1 ||
                                inet_pton(AF_INET6, proxy.host.c_str(), &any) == 1;
    const bool viaProxy = !proxy.host.empty() && t.triedPort == proxy.port &&
                          (!proxyByAddress || proxy.host == t.triedIp);
    if (viaProxy) {
        if (proxy.host == t.triedIp) return "the proxy " + tried;
        return "the proxy " + proxy.host + " (" + tried + ")";
    }
    if (host.empty() || host == t.triedIp) return tried;
    return HostWords(host) + " (" + tried + ")";
}

bool IsWebAddress(const std::string& url) {
    auto starts = [&url](const char* scheme) {
        const std::size_t n = std::strlen(scheme);
        if (url.size() < n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if ((url[i] | 0x20) != scheme[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

// The system's reason in our own words: strerror speaks the user's locale, in its encoding, where
// a reason is text of the code page.
std::string SystemError(long error) {
    switch (error) {
        case ENETUNREACH:
            return "the network is unreachable";
        case EHOSTUNREACH:
            return "no route to the host";
        case ETIMEDOUT:
            return "timed out";
        case ECONNRESET:
            return "connection reset";
        case EACCES:
        case EPERM:
            return "not permitted";
        default:
            break;
    }
    const char* name = strerrorname_np(static_cast<int>(error));
    return "system error " + (name ? std::string(name) : std::to_string(error));
}

}  // namespace

// What a queued report and the component share: the report may be delivered after the component
// has gone, or destroy it from inside its handler.
struct THTTPGet::Shared {
    THTTPGet* owner = nullptr;  // null once the component is being destroyed
    int inHandler = 0;          // reports running (a handler may run a nested loop)
};

struct THTTPGet::Impl {
    // curl's interest in one socket, as notifiers on the UI thread's event loop. Kept for the
    // descriptor's number and reused, since the next connection mostly gets the same number.
    struct SocketWatch {
        std::unique_ptr<QSocketNotifier> read, write;
    };

    explicit Impl(THTTPGet& self);
    ~Impl();

    void Start();
    void Drive(curl_socket_t socket, int events);
    void CheckSlow();
    void Finish(CURLcode result, bool slow);
    // url: where the download ended, after its redirects.
    std::string Reason(CURLcode result, bool slow, long status, const std::string& url) const;
    void WatchSocket(curl_socket_t socket, int what);
    static int OnSocket(CURL*, curl_socket_t socket, int what, void* user, void*);
    static int OnTimer(CURLM*, long timeoutMs, void* user);
    void Report(bool ok, std::string body, std::string finalUrl, std::string reason);

    THTTPGet& self;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    QObject* context = nullptr;  // reports are queued to it; deleting it drops them
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    Transfer t;
    std::string target;  // the URL as it goes on the wire
    FetchLimits limits;
    bool busy = false;     // from a start until its report has been handled
    bool running = false;  // the transfer is in the multi handle
    std::string reason;    // of the last report
    QTimer curlTimer;      // curl's own deadlines and retries
    QTimer slowTimer;      // samples the bytes received, for the slow-server check
    struct Sample {
        Clock::time_point at;
        std::size_t received;
    };
    std::deque<Sample> samples;
    Clock::duration slowWindow{}, slowStep{};
    Clock::time_point startedAt;
    std::vector<SocketWatch> watches;  // by descriptor
};

int THTTPGet::Impl::OnSocket(CURL*, curl_socket_t socket, int what, void* user, void*) {
    static_cast<Impl*>(user)->WatchSocket(socket, what);
    return 0;
}

// Only (re)arms the timer: curl must not be called back from inside its own callback.
int THTTPGet::Impl::OnTimer(CURLM*, long timeoutMs, void* user) {
    QTimer& timer = static_cast<Impl*>(user)->curlTimer;
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(static_cast<int>(std::min<long>(timeoutMs, 1L << 30)));
    return 0;
}

THTTPGet::Impl::Impl(THTTPGet& owner) : self(owner) {
    shared->owner = &owner;
    context = new QObject;
    curlTimer.setSingleShot(true);
    curlTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&curlTimer, &QTimer::timeout, [this] { Drive(CURL_SOCKET_TIMEOUT, 0); });
    QObject::connect(&slowTimer, &QTimer::timeout, [this] { CheckSlow(); });
}

THTTPGet::Impl::~Impl() {
    shared->owner = nullptr;
    curlTimer.stop();
    slowTimer.stop();
    if (running) Curl().multi_remove_handle(multi, easy);
    if (easy) Curl().easy_cleanup(easy);
    if (multi) Curl().multi_cleanup(multi);
    if (headers) Curl().slist_free_all(headers);
    watches.clear();
    // Deleting the context drops a report still queued for it. From inside our own report the
    // context is the receiver of the running call, so it goes once that call has returned.
    if (shared->inHandler > 0)
        context->deleteLater();
    else
        delete context;
}

void THTTPGet::Impl::WatchSocket(curl_socket_t socket, int what) {
    if (socket < 0) return;
    const auto index = static_cast<std::size_t>(socket);
    if (index >= watches.size()) watches.resize(index + 1);
    SocketWatch& w = watches[index];
    auto arm = [&](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type,
                   bool wanted) {
        if (!notifier) {
            if (!wanted) return;
            notifier = std::make_unique<QSocketNotifier>(socket, type);
            const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
            QObject::connect(notifier.get(), &QSocketNotifier::activated,
                             [this, socket, events] { Drive(socket, events); });
        }
        if (notifier->isEnabled() != wanted) notifier->setEnabled(wanted);
    };
    const bool remove = what == CURL_POLL_REMOVE;
    arm(w.read, QSocketNotifier::Read, !remove && (what & CURL_POLL_IN) != 0);
    arm(w.write, QSocketNotifier::Write, !remove && (what & CURL_POLL_OUT) != 0);
}

void THTTPGet::Impl::Drive(curl_socket_t socket, int events) {
    if (!running) return;
    int stillRunning = 0;
    Curl().multi_socket_action(multi, socket, events, &stillRunning);
    int left = 0;
    while (CURLMsg* msg = Curl().multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            Finish(msg->data.result, false);
            return;
        }
    }
}

// The slow-server check sees every window: curl's own low-speed limit judges a moving average of
// a few seconds, which a server sending a burst now and then passes.
void THTTPGet::Impl::CheckSlow() {
    if (!running) return;
    const auto now = Clock::now();
    if (now - samples.back().at >= slowStep) samples.push_back({now, t.received});
    // The front is kept as the newest sample at least one window old.
    while (samples.size() > 1 && samples[1].at <= now - slowWindow) samples.pop_front();
    if (samples.front().at <= now - slowWindow &&
        t.received - samples.front().received < limits.SlowMinBytes)
        Finish(CURLE_OK, true);
}

void THTTPGet::Impl::Start() {
    t.body = std::string();  // a failed download's part, up to the cap, is let go
    t.received = 0;
    t.maxBodyBytes = limits.MaxBodyBytes;
    t.capExceeded = false;
    t.firstAddress.clear();
    t.refusedTarget.clear();
    t.triedIp.clear();
    t.triedPort = 0;
    t.statusText.clear();
    t.firstPrivate = THTTPGet::IsPrivateHost(text::HostOf(target));

    // libcurl and its TLS library are set up at the first download, not with the window: most
    // starts of the program never fetch a page.
    if (!multi) {
        std::string why;
        if (LoadCurl(&why) == nullptr) {
            Report(false, {}, target, "the download could not be started (" + why + ")");
            return;
        }
        multi = Curl().multi_init();
        if (multi) {
            Curl().multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, OnSocket);
            Curl().multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
            Curl().multi_setopt(multi, CURLMOPT_TIMERFUNCTION, OnTimer);
            Curl().multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        }
    }
    if (!easy) easy = Curl().easy_init();
    if (!easy || !multi) {
        Report(false, {}, target, "the download could not be started (out of memory)");
        return;
    }
    t.easy = easy;
    Curl().easy_setopt(easy, CURLOPT_URL, target.c_str());
    Curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    Curl().easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    Curl().easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    Curl().easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 0L);
    Curl().easy_setopt(easy, CURLOPT_USERAGENT, self.Agent.c_str());
    Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().easy_setopt(easy, CURLOPT_MAXREDIRS, long(limits.MaxRedirects));
    Curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.ConnectTimeoutMs);
    Curl().easy_setopt(easy, CURLOPT_TIMEOUT_MS, limits.TotalMs);
    Curl().easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnRequestReady);
    Curl().easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    Curl().easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    Curl().easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
    Curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    Curl().easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    Curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    Curl().easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    // Without a proxy of its own, CURLOPT_PROXY stays unset, so curl takes http_proxy / no_proxy
    // from the environment.
    Curl().easy_setopt(easy, CURLOPT_PROXY, self.Proxy.empty() ? nullptr : self.Proxy.c_str());
    t.proxy = self.Proxy;

    Curl().slist_free_all(headers);
    headers = nullptr;
    const std::string accept = "Accept: " + self.AcceptTypes;
    headers = Curl().slist_append(headers, accept.c_str());
    if (!self.UseCache) {
        headers = Curl().slist_append(headers, "Pragma: no-cache");
        headers = Curl().slist_append(headers, "Cache-Control: no-cache");
    }
    // Headers curl would add of its own accord; a user's proxy should see only what we chose.
    headers = Curl().slist_append(headers, "Proxy-Connection:");
    headers = Curl().slist_append(headers, "Expect:");
    Curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    startedAt = Clock::now();
    slowWindow = std::chrono::milliseconds(std::max(limits.SlowWindowMs, 1L));
    slowStep = std::max<Clock::duration>(slowWindow / 20, std::chrono::milliseconds(1));
    samples.assign(1, {startedAt, 0});

    // The transfer starts from the event loop: curl asks for its first timer at once.
    if (Curl().multi_add_handle(multi, easy) != CURLM_OK) {
        Report(false, {}, target, "the download could not be started");
        return;
    }
    running = true;
    slowTimer.start(static_cast<int>(std::clamp<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(slowStep).count(), 1, 1000)));
}

void THTTPGet::Impl::Finish(CURLcode result, bool slow) {
    running = false;
    slowTimer.stop();
    long status = 0;
    Curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    std::string finalUrl = target;
    char* effective = nullptr;
    if (Curl().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        finalUrl = effective;
    const bool ok = result == CURLE_OK && !slow && !t.capExceeded && status >= 200 &&
                    status < 300 && !t.body.empty();
    std::string why = ok ? std::string() : Reason(result, slow, status, finalUrl);
    // Ends the transfer here, outside curl's callbacks; curl gives back its sockets and timer.
    Curl().multi_remove_handle(multi, easy);
    curlTimer.stop();
    Report(ok, ok ? std::move(t.body) : std::string(), std::move(finalUrl), std::move(why));
}

std::string THTTPGet::Impl::Reason(CURLcode result, bool slow, long status,
                                   const std::string& url) const {
    long osError = 0;
    Curl().easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startedAt).count();

    if (slow) {
        if (t.received == 0)
            return "no answer within " + Span(limits.SlowWindowMs) +
                   " (the limit for a server that sends nothing)";
        return "the server sent less than " + std::to_string(limits.SlowMinBytes) + " bytes in " +
               Span(limits.SlowWindowMs) + " (the limit for a slow server)";
    }
    if (t.capExceeded)
        return "the page is larger than " + std::to_string(limits.MaxBodyBytes) +
               " bytes, the most that is read";
    switch (result) {
        case CURLE_OK:
            if (status < 200 || status >= 300) {
                std::string text = "the server answered with HTTP status " + std::to_string(status);
                if (!t.statusText.empty()) text += " (" + t.statusText + ")";
                return text;
            }
            return "the server answered with an empty page";
        case CURLE_COULDNT_RESOLVE_PROXY: {
            const std::string host = ParseProxy(ProxyOf(t, url)).host;
            return "the proxy's name " + Quoted(host) + " does not resolve";
        }
        case CURLE_COULDNT_RESOLVE_HOST:
            return "the name " + Quoted(HostWords(text::HostOf(url))) + " does not resolve";
        case CURLE_COULDNT_CONNECT: {
            long connectCode = 0;
            Curl().easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
            if (connectCode >= 300)
                return "the proxy refused to connect to the server (HTTP status " +
                       std::to_string(connectCode) + ")";
            const std::string where = ConnectTarget(t, url);
            switch (osError) {
                case ECONNREFUSED:
                    return where + " refused the connection";
                case ENETUNREACH:
                case EHOSTUNREACH:
                    return where + " cannot be reached (" + SystemError(osError) + ")";
                case 0:
                    return "could not connect to " + where;
                default:
                    return "could not connect to " + where + " (" + SystemError(osError) + ")";
            }
        }
        case CURLE_OPERATION_TIMEDOUT: {
            double connected = 0;
            Curl().easy_getinfo(easy, CURLINFO_CONNECT_TIME, &connected);
            if (connected <= 0 && elapsed < limits.TotalMs)
                return "no connection to " + ConnectTarget(t, url) + " within " +
                       Span(limits.ConnectTimeoutMs) + " (the limit for connecting)";
            return "the page had not arrived in full after " + Span(limits.TotalMs) +
                   " (the limit for a whole download)";
        }
        case CURLE_ABORTED_BY_CALLBACK:
            if (!t.refusedTarget.empty())
                return "a redirect to " + t.refusedTarget +
                       ", on this machine or a private network, was refused";
            return "the download was cancelled";
        case CURLE_TOO_MANY_REDIRECTS:
            return "more than " + std::to_string(limits.MaxRedirects) + " redirects";
        case CURLE_UNSUPPORTED_PROTOCOL:
            if (!IsWebAddress(target))
                return "the address " + Quoted(target) + " is not an http or https address";
            if (!IsWebAddress(url) || status >= 300)
                return "a redirect to an address that is not http or https was refused";
            return "the server's answer is not HTTP";  // an answer without a status line
        case CURLE_URL_MALFORMAT:
            return "the address " + Quoted(target) + " is not a valid web address";
        case CURLE_WEIRD_SERVER_REPLY:
            return "the server's answer is not HTTP";
        case CURLE_GOT_NOTHING:
            return "the server closed the connection without an answer";
        case CURLE_PARTIAL_FILE:
            return "the connection ended before the whole page had arrived";
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            if (osError == ECONNRESET || osError == EPIPE)
                return t.body.empty() && status == 0
                           ? "the connection was reset before an answer arrived"
                           : "the connection was reset before the whole page had arrived";
            return std::string(result == CURLE_SEND_ERROR ? "sending the request failed"
                                                          : "receiving the page failed") +
                   (osError ? " (" + SystemError(osError) + ")" : std::string());
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return "the secure connection to " + HostWords(text::HostOf(url)) + " failed (" +
                   Curl().easy_strerror(result) + ")";
        case CURLE_OUT_OF_MEMORY:
            return "out of memory";
        default:
            return std::string("the download failed (") + Curl().easy_strerror(result) + ")";
    }
}

void THTTPGet::Impl::Report(bool ok, std::string body, std::string finalUrl, std::string why) {
    // Queued, so it runs from the event loop, never inside GetString or a notifier; the component
    // stays busy (a start is refused) until its handler has run.
    std::shared_ptr<Shared> s = shared;
    QMetaObject::invokeMethod(
        context,
        [s, ok, body = std::move(body), finalUrl = std::move(finalUrl), why = std::move(why)] {
            THTTPGet* owner = s->owner;
            if (!owner) return;
            owner->impl_->busy = false;
            owner->impl_->reason = why;
            owner->EffectiveURL = finalUrl;
            // Copies, so a handler may replace the handlers or destroy the component.
            DoneStringEvent done = owner->OnDoneString;
            ErrorEvent error = owner->OnError;
            ++s->inHandler;
            if (ok) {
                if (done) done(owner, body);
            } else if (error) {
                error(owner);
            }
            --s->inHandler;
        },
        Qt::QueuedConnection);
}

THTTPGet::THTTPGet() : impl_(std::make_unique<Impl>(*this)) {}

THTTPGet::~THTTPGet() = default;

bool THTTPGet::GetString() {
    if (impl_->busy) return false;
    impl_->busy = true;
    impl_->target = EscapeForRequestLine(URL);
    impl_->limits = Limits;
    impl_->Start();
    return true;
}

std::string THTTPGet::ErrorReason() const {
    return impl_->reason;
}

std::string THTTPGet::EscapeForRequestLine(const std::string& url) {
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        if (c <= 0x20 || c == '#' || c >= 0x7F)
            out += PercentEscapeByte(c);
        else
            out += char(c);
    }
    return out;
}

bool THTTPGet::IsPrivateHost(const std::string& text) {
    std::string host = text;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (const std::size_t zone = host.find('%'); zone != std::string::npos) host.resize(zone);
    if (!host.empty() && host.back() == '.') host.pop_back();
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    const std::string local = "localhost";
    if (host == local ||
        (host.size() > local.size() &&
         host.compare(host.size() - local.size() - 1, std::string::npos, "." + local) == 0))
        return true;

    // inet_aton, not inet_pton: it also takes "127.1" and "0x7f000001", which a resolver would.
    in_addr v4{};
    if (inet_aton(host.c_str(), &v4) != 0) return IsPrivateV4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    const unsigned char* b = v6.s6_addr;
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const unsigned char kZero[12] = {};
    static const unsigned char kNat64[12] = {0, 0x64, 0xFF, 0x9B};
    // ::, ::1 and the forms that carry an IPv4 address are judged by that address.
    if (std::memcmp(b, kMapped, 12) == 0 || std::memcmp(b, kZero, 12) == 0 ||
        std::memcmp(b, kNat64, 12) == 0)
        return IsPrivateV4(std::uint32_t(b[12]) << 24 | std::uint32_t(b[13]) << 16 |
                           std::uint32_t(b[14]) << 8 | b[15]);
    return (b[0] & 0xFE) == 0xFC                        // unique local fc00::/7
           || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)   // link-local fe80::/10
           || (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0);  // site-local fec0::/10
}

}  // namespace platform
