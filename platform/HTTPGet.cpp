#include "platform/HTTPGet.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "base/Escape.h"

namespace platform {

namespace {

void GlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the worker thread and the UI thread share. It outlives the component when a queued report
// or a worker still holds it, so neither ever reaches into a destroyed THTTPGet.
struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    THTTPGet* owner = nullptr;  // null once the component is being destroyed
    bool busy = false;
    bool handled = false;  // the UI thread ran the report of the current download
    int inHandler = 0;     // UI thread only: reports running (a handler may run a nested loop)
    std::atomic<bool> cancel{false};
    CURLM* multi = nullptr;  // the running transfer's multi handle, to wake it on cancel
};

// A copy of everything the worker needs, so it never reads the component's members.
struct Request {
    std::string url;
    std::string agent;
    std::string accept;
    bool useCache = false;
    FetchLimits limits;
};

struct Transfer {
    CURL* easy = nullptr;
    std::string body;
    std::size_t received = 0;  // head and body bytes, for the slow-server check
    std::size_t maxBodyBytes = 0;
    bool capExceeded = false;
    bool firstPrivate = false;  // the first request went to this machine or a private network
    std::string firstAddress;   // where the first request connected: address and port
    Shared* shared = nullptr;
};

std::string HostOf(const char* url) {
    std::string host;
    if (CURLU* u = curl_url()) {
        char* part = nullptr;
        if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part)
            host = part;
        curl_free(part);
        curl_url_cleanup(u);
    }
    return host;
}

bool IsPrivateV4(std::uint32_t a) {
    auto in = [a](std::uint32_t net, int bits) {
        return (a >> (32 - bits)) == (net >> (32 - bits));
    };
    return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) ||
           in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0A80000, 16);
}

// Runs before every request of a transfer, once its connection stands and before a byte of the
// request is sent, so a refused redirect never reaches its target. Through a proxy, the
// connection of a redirect is the same as the first one's; a new address means a direct one.
int OnRequestReady(void* user, char* primaryIp, char*, int primaryPort, int) {
    auto* t = static_cast<Transfer*>(user);
    const std::string address = std::string(primaryIp) + " " + std::to_string(primaryPort);
    long redirects = 0;
    curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_COUNT, &redirects);
    if (redirects == 0) {
        t->firstAddress = address;
        return CURL_PREREQFUNC_OK;
    }
    if (t->firstPrivate) return CURL_PREREQFUNC_OK;
    char* url = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url);
    const bool refused = (url && THTTPGet::IsPrivateHost(HostOf(url))) ||
                         (address != t->firstAddress && THTTPGet::IsPrivateHost(primaryIp));
    return refused ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

std::size_t OnHeader(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->received += size * count;
    return size * count;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->received += n;
    const std::size_t room = t->maxBodyBytes - t->body.size();
    if (n > room) {
        t->body.append(data, room);
        t->capExceeded = true;
        return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    t->body.append(data, n);
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->shared->cancel.load() ? 1 : 0;
}

// Runs one transfer to its end; true when it delivered a whole non-empty 2xx body.
bool Perform(const Request& rq, Shared& shared, std::string& body, std::string& finalUrl) {
    CURL* easy = curl_easy_init();
    if (!easy) return false;
    Transfer t;
    t.easy = easy;
    t.maxBodyBytes = rq.limits.MaxBodyBytes;
    t.shared = &shared;

    const std::string target = THTTPGet::EscapeForRequestLine(rq.url);
    t.firstPrivate = THTTPGet::IsPrivateHost(HostOf(target.c_str()));
    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 0L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, rq.agent.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);  // several workers at once: no SIGALRM games
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(rq.limits.MaxRedirects));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, rq.limits.ConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, rq.limits.TotalMs);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnRequestReady);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    // CURLOPT_PROXY stays unset, so curl takes http_proxy / no_proxy from the environment.

    curl_slist* headers = nullptr;
    const std::string accept = "Accept: " + rq.accept;
    headers = curl_slist_append(headers, accept.c_str());
    if (!rq.useCache) {
        headers = curl_slist_append(headers, "Pragma: no-cache");
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
    }
    // Headers curl would add of its own accord; a user's proxy should see only what we chose.
    headers = curl_slist_append(headers, "Proxy-Connection:");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    CURLcode result = CURLE_FAILED_INIT;
    bool slow = false;
    CURLM* multi = curl_multi_init();
    if (multi && curl_multi_add_handle(multi, easy) == CURLM_OK) {
        {
            std::lock_guard lock(shared.mutex);
            shared.multi = multi;
        }
        // The multi loop rather than curl_easy_perform so a cancel wakes the wait at once, and
        // so the slow-server check sees every window: curl's own low-speed limit judges a
        // moving average of a few seconds, which a server sending a burst now and then passes.
        using Clock = std::chrono::steady_clock;
        const auto window = std::chrono::milliseconds(std::max(rq.limits.SlowWindowMs, 1L));
        const auto step = std::max<Clock::duration>(window / 20, std::chrono::milliseconds(1));
        const int pollMs = int(std::clamp<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(step).count(), 1, 1000));
        struct Sample {
            Clock::time_point at;
            std::size_t received;
        };
        std::deque<Sample> samples{{Clock::now(), 0}};
        int running = 1;
        while (!shared.cancel.load()) {
            if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0) break;
            const auto now = Clock::now();
            if (now - samples.back().at >= step) samples.push_back({now, t.received});
            // The front is kept as the newest sample at least one window old.
            while (samples.size() > 1 && samples[1].at <= now - window) samples.pop_front();
            if (samples.front().at <= now - window &&
                t.received - samples.front().received < rq.limits.SlowMinBytes) {
                slow = true;
                break;
            }
            if (curl_multi_poll(multi, nullptr, 0, pollMs, nullptr) != CURLM_OK) break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
        }
        {
            std::lock_guard lock(shared.mutex);
            shared.multi = nullptr;
        }
        curl_multi_remove_handle(multi, easy);
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        finalUrl = effective;
    if (multi) curl_multi_cleanup(multi);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);

    const bool ok = result == CURLE_OK && !slow && !t.capExceeded && !shared.cancel.load() &&
                    status >= 200 && status < 300 && !t.body.empty();
    if (ok) body = std::move(t.body);
    return ok;
}

}  // namespace

struct THTTPGet::Impl {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::thread worker;
    QObject* context = nullptr;  // lives on the UI thread; queued reports are addressed to it
};

THTTPGet::THTTPGet() : impl_(std::make_unique<Impl>()) {
    GlobalInitOnce();
    impl_->shared->owner = this;
    impl_->context = new QObject;
    if (auto* app = QCoreApplication::instance(); app && impl_->context->thread() != app->thread())
        impl_->context->moveToThread(app->thread());
}

THTTPGet::~THTTPGet() {
    Shared& s = *impl_->shared;
    {
        std::lock_guard lock(s.mutex);
        s.owner = nullptr;
        s.cancel = true;
        if (s.multi) curl_multi_wakeup(s.multi);
    }
    s.cv.notify_all();
    if (impl_->worker.joinable()) impl_->worker.join();
    // Deleting the context drops a report still queued for it. From inside our own report the
    // context is the receiver of the running call, so it goes once that call has returned.
    if (s.inHandler > 0)
        impl_->context->deleteLater();
    else
        delete impl_->context;
}

bool THTTPGet::GetString() {
    std::shared_ptr<Shared> shared = impl_->shared;
    {
        std::lock_guard lock(shared->mutex);
        if (shared->busy) return false;
    }
    // The previous worker is past its report by now and only has to leave.
    if (impl_->worker.joinable()) impl_->worker.join();
    {
        std::lock_guard lock(shared->mutex);
        shared->busy = true;
        shared->handled = false;
    }
    Request rq{URL, Agent, AcceptTypes, UseCache, Limits};
    QObject* context = impl_->context;
    impl_->worker = std::thread([shared, context, rq = std::move(rq)] {
        std::string body;
        std::string finalUrl = rq.url;
        const bool ok = Perform(rq, *shared, body, finalUrl);

        // The report is posted, and the worker waits until the UI thread has handled it, so the
        // component stays busy (a start is refused) until the report's handler has run. The wait
        // is on a condition variable, not a blocking queued call, because the destructor runs on
        // the UI thread and joins this thread: it must be able to wake the wait, and a blocking
        // call would wait for that same UI thread for ever.
        std::unique_lock lock(shared->mutex);
        if (!shared->owner) return;
        // The context cannot go away before we return: the destructor joins us first.
        QMetaObject::invokeMethod(
            context,
            [shared, ok, body = std::move(body), finalUrl = std::move(finalUrl)] {
                THTTPGet* self = nullptr;
                {
                    std::lock_guard guard(shared->mutex);
                    self = shared->owner;
                    shared->busy = false;
                    shared->handled = true;
                }
                shared->cv.notify_all();
                if (!self) return;
                self->EffectiveURL = finalUrl;
                // Copies, so a handler may replace the handlers or destroy the component.
                DoneStringEvent done = self->OnDoneString;
                ErrorEvent error = self->OnError;
                ++shared->inHandler;
                if (ok) {
                    if (done) done(self, body);
                } else if (error) {
                    error(self);
                }
                --shared->inHandler;
            },
            Qt::QueuedConnection);
        shared->cv.wait(lock, [&] { return shared->handled || !shared->owner; });
    });
    return true;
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
