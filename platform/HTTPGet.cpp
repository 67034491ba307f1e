#include "platform/HTTPGet.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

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
    long connectTimeoutMs = 0;
    long noDataTimeoutSeconds = 0;
    std::size_t maxBodyBytes = 0;
    int maxRedirects = 0;
};

struct Transfer {
    std::string body;
    std::size_t maxBodyBytes = 0;
    bool capExceeded = false;
    Shared* shared = nullptr;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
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
    t.maxBodyBytes = rq.maxBodyBytes;
    t.shared = &shared;

    const std::string target = THTTPGet::EscapeForRequestLine(rq.url);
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
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(rq.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, rq.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, rq.noDataTimeoutSeconds);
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
    CURLM* multi = curl_multi_init();
    if (multi && curl_multi_add_handle(multi, easy) == CURLM_OK) {
        {
            std::lock_guard lock(shared.mutex);
            shared.multi = multi;
        }
        // The multi loop rather than curl_easy_perform so a cancel wakes the wait at once.
        int running = 1;
        while (!shared.cancel.load()) {
            if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0) break;
            if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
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

    const bool ok = result == CURLE_OK && !t.capExceeded && !shared.cancel.load() &&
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

bool THTTPGet::Busy() const {
    std::lock_guard lock(impl_->shared->mutex);
    return impl_->shared->busy;
}

void THTTPGet::GetString() {
    std::shared_ptr<Shared> shared = impl_->shared;
    {
        std::lock_guard lock(shared->mutex);
        if (shared->busy) return;
    }
    // The previous worker is past its report by now and only has to leave.
    if (impl_->worker.joinable()) impl_->worker.join();
    {
        std::lock_guard lock(shared->mutex);
        shared->busy = true;
        shared->handled = false;
    }
    Request rq{
        URL,          Agent,       AcceptTypes, UseCache, ConnectTimeoutMs, NoDataTimeoutSeconds,
        MaxBodyBytes, MaxRedirects};
    QObject* context = impl_->context;
    impl_->worker = std::thread([shared, context, rq = std::move(rq)] {
        std::string body;
        std::string finalUrl = rq.url;
        const bool ok = Perform(rq, *shared, body, finalUrl);

        std::unique_lock lock(shared->mutex);
        if (!shared->owner) return;
        // The context cannot go away before we return: the destructor joins us first.
        QMetaObject::invokeMethod(
            context,
            [shared, ok, body = std::move(body), finalUrl = std::move(finalUrl)] {
                THTTPGet* self = nullptr;
                {
                    std::lock_guard lock(shared->mutex);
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
}

std::string THTTPGet::EscapeForRequestLine(const std::string& url) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        if (c <= 0x20 || c == '#' || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace platform
