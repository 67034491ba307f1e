#include "support/TestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <list>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

namespace testsupport {

Response Page(std::string body, int status) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Response Delayed(Response response, int delayMs) {
    response.delayMs = delayMs;
    return response;
}

Response WithHook(Response response, std::function<void()> onRequest) {
    response.onRequest = std::move(onRequest);
    return response;
}

Response Reset() {
    Response r;
    r.kind = Response::Kind::Reset;
    return r;
}

Response CloseEmpty() {
    Response r;
    r.kind = Response::Kind::CloseEmpty;
    return r;
}

Response Trickle(std::string body, std::size_t bytes, int everyMs) {
    Response r;
    r.kind = Response::Kind::Trickle;
    r.body = std::move(body);
    // At least 1, because the sending loop advances by this amount and would never get on with 0.
    r.trickleBytes = std::max<std::size_t>(bytes, 1);
    r.trickleEveryMs = everyMs;
    return r;
}

std::string ResultPage(const std::vector<std::string>& links) {
    std::string page = "<html><body>";
    // The address goes in without quotes, so a link must hold no space or ">".
    for (const std::string& link : links) page += "<p><a href=" + link + ">result</a> text</p>";
    page += "</body></html>";
    return page;
}

std::string HeaderValue(const std::string& head, const std::string& name) {
    // The leading line break ties the name to the start of a line: "Agent" does not match inside
    // "User-Agent". The case must match too, and a header that is absent gives the same empty
    // string as one without a value.
    const std::string key = "\r\n" + name + ": ";
    const std::size_t at = head.find(key);
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size();
    // Without a closing line break, npos - start is still large enough to take the rest of the
    // head.
    return head.substr(start, head.find("\r\n", start) - start);
}

int ClosedPort() {
    // The port field stays 0, so the system picks a free port. The socket never listens and is
    // closed again, so connecting is refused unless something else takes the port meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::vector<std::string> NumberedLinks(int first, int n) {
    std::vector<std::string> links;
    // NumberedLinks(3, 2) gives the hosts site3 and site4.
    for (int i = 0; i < n; ++i)
        links.push_back("http://site" + std::to_string(first + i) + ".example/page");
    return links;
}

Response SitePage(const std::string& site, int at) {
    std::vector<std::string> page = NumberedLinks(100, 10);
    if (at > 0) page[static_cast<std::size_t>(at - 1)] = "http://" + site + "/";
    return Page(ResultPage(page));
}

namespace {

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Slices of every wait, so a stop is noticed soon even without the wake-up pipe.
constexpr int kPollSliceMs = 200;
// Checked before each read, so a head can pass it by up to one buffer.
constexpr std::size_t kMaxHead = 64 * 1024;
// Limits the whole reading of a head, but in SendAll each single wait for the socket.
constexpr int kHeadTimeoutMs = 10000;

}  // namespace

struct TestServer::State {
    using Clock = std::chrono::steady_clock;

    int listenFd = -1;
    int wakeRead = -1;  // becomes readable once the server stops
    int wakeWrite = -1;
    std::atomic<bool> stop{false};
    std::thread acceptThread;

    mutable std::mutex mutex;
    std::deque<Response> script;
    Response fallback;
    std::function<Response(const std::string&)> handler;
    std::vector<std::string> requests;
    std::vector<std::string> targets;
    std::vector<Clock::time_point> arrivals;

    std::mutex tlsMutex;
    SSL_CTX* tls = nullptr;  // made at the first tunnel

    struct Connection {
        std::thread thread;
        // Shared by the list entry and the thread, which sets it as its last act.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Connection> connections;  // touched by the accept thread only, then the destructor

    // Waits for fd to get `events` or for the stop, at most timeoutMs (< 0: no limit).
    // Returns true when fd is ready.
    bool WaitFor(int fd, short events, int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!stop.load()) {
            int slice = kPollSliceMs;
            if (timeoutMs >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0) return false;
                // A limit of 450 ms is waited in slices of about 200, 200 and 50.
                if (left < slice) slice = int(left);
            }
            pollfd fds[2] = {{fd, events, 0}, {wakeRead, POLLIN, 0}};
            const int n = ::poll(fds, 2, slice);
            // An interrupted poll leaves both revents at 0, so the loop goes round again with the
            // time that is left.
            if (n < 0 && errno != EINTR) return false;
            // Looked at before fd, so a stop wins even when the socket is ready as well.
            if (fds[1].revents) return false;
            // Errors and hang-ups count as ready too; the caller's recv or send then finds out
            // which it was.
            if (fds[0].revents) return true;
        }
        return false;
    }

    // Sleeps for ms or until the stop; false when stopped.
    bool Pause(int ms) {
        if (ms <= 0) return !stop.load();
        pollfd wake{wakeRead, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop.load()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return true;
            // A timeout or an interruption goes back to the deadline check; only the wake-up pipe
            // ends the pause early.
            if (::poll(&wake, 1, int(left)) > 0) return false;
        }
        return false;
    }

    bool SendAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            if (!WaitFor(fd, POLLOUT, kHeadTimeoutMs)) return false;
            // MSG_NOSIGNAL turns writing to a closed connection into an error; otherwise SIGPIPE
            // could end the whole test process.
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                return false;
            }
            // send may take only part of the data, so the rest goes in the next round.
            data += n;
            size -= std::size_t(n);
        }
        return true;
    }
    bool SendAll(int fd, const std::string& s) { return SendAll(fd, s.data(), s.size()); }

    // Holds the connection until the client closes it or the server stops.
    void WaitForClientClose(int fd) {
        char buf[4096];
        while (WaitFor(fd, POLLIN, -1)) {
            // Whatever the client still sends is thrown away; 0 means it closed its side.
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        }
    }

    static void ResetClose(int fd) {
        // Lingering switched on with a time of zero makes close send a reset instead of an orderly
        // end.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
    }

    static void GracefulClose(int fd) {
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    static std::string Head(const Response& r, bool withLength) {
        std::string head = "HTTP/1.0 " + std::to_string(r.status) + " " + Reason(r.status) + "\r\n";
        head += "Content-Type: text/html\r\n";
        // An announced length wins over the real one, so a 20-byte body can claim 500; 0 means
        // that none was set.
        if (r.announcedLength != 0)
            head += "Content-Length: " + std::to_string(r.announcedLength) + "\r\n";
        else if (withLength)
            head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        // Each extra header comes without its line break, which is added here.
        for (const std::string& h : r.extraHeaders) head += h + "\r\n";
        head += "\r\n";
        return head;
    }

    // Reads up to the blank line; false when the client sent no complete head.
    bool ReadHead(int fd, std::string& head) {
        char buf[4096];
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeadTimeoutMs);
        while (head.size() < kMaxHead) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            // The remaining time is worked out anew for each read, so a client sending byte by
            // byte cannot stretch the limit.
            if (left <= 0 || !WaitFor(fd, POLLIN, int(left))) return false;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0) return false;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return false;
            }
            head.append(buf, std::size_t(n));
            // Searched in all that has arrived, as the blank line may be split between two reads.
            const std::size_t end = head.find("\r\n\r\n");
            if (end != std::string::npos) {
                // Drops any part of a request body that came with the same read; the recorded
                // request is the head alone.
                head.resize(end + 4);
                return true;
            }
        }
        return false;
    }

    SSL_CTX* TlsContext() {
        std::lock_guard lock(tlsMutex);
        if (tls != nullptr) return tls;
        tls = SSL_CTX_new(TLS_server_method());
        if (tls == nullptr) return nullptr;
        if (SSL_CTX_use_certificate_chain_file(tls, PLACEWATCH_TEST_TLS_DIR "/service.pem") != 1 ||
            SSL_CTX_use_PrivateKey_file(tls, PLACEWATCH_TEST_TLS_DIR "/service.key",
                                        SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(tls);
            tls = nullptr;
        }
        return tls;
    }

    // Waits until the TLS call that returned result can go on; false when it failed for good.
    bool TlsRetry(SSL* ssl, int fd, int result) {
        switch (SSL_get_error(ssl, result)) {
            case SSL_ERROR_WANT_READ:
                return WaitFor(fd, POLLIN, kHeadTimeoutMs);
            case SSL_ERROR_WANT_WRITE:
                return WaitFor(fd, POLLOUT, kHeadTimeoutMs);
            default:
                return false;
        }
    }

    bool TlsWriteAll(SSL* ssl, int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const int n = SSL_write(ssl, data, int(std::min<std::size_t>(size, 16384)));
            if (n > 0) {
                data += n;
                size -= std::size_t(n);
            } else if (!TlsRetry(ssl, fd, n)) {
                return false;
            }
        }
        return true;
    }

    // Carries bytes between the client's TLS connection and the plain end of the tunnel until
    // the plain side has said all it will say.
    void Pump(SSL* ssl, int net, int local) {
        char buf[16384];
        bool netOpen = true;
        while (!stop.load()) {
            const bool buffered = netOpen && SSL_pending(ssl) > 0;
            pollfd fds[3] = {
                {netOpen ? net : -1, POLLIN, 0}, {local, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            const int n = ::poll(fds, 3, buffered ? 0 : kPollSliceMs);
            if (n < 0 && errno != EINTR) return;
            if (fds[2].revents) return;
            if (buffered || (netOpen && fds[0].revents)) {
                const int got = SSL_read(ssl, buf, sizeof buf);
                if (got > 0) {
                    if (!SendAll(local, buf, std::size_t(got))) return;
                } else if (SSL_get_error(ssl, got) != SSL_ERROR_WANT_READ) {
                    // The client is done: the plain side reads its end.
                    netOpen = false;
                    ::shutdown(local, SHUT_WR);
                }
            }
            if (fds[1].revents) {
                const ssize_t got = ::recv(local, buf, sizeof buf, 0);
                if (got <= 0) {
                    SSL_shutdown(ssl);
                    return;
                }
                if (netOpen && !TlsWriteAll(ssl, net, buf, std::size_t(got))) netOpen = false;
            }
        }
    }

    // A proxy's CONNECT: the tunnel is opened, the TLS connection inside it ends here with the
    // tests' own certificate, and the request inside is served as any other, its target recorded
    // as an https address.
    void Tunnel(int fd, const std::string& authority) {
        // OpenSSL writes with write(), not send(MSG_NOSIGNAL): a client that went away must fail
        // the write, not end the tests. The signal stays with this thread, which ends here.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        SSL_CTX* context = TlsContext();
        if (context == nullptr ||
            !SendAll(fd, std::string("HTTP/1.1 200 Connection established\r\n\r\n"))) {
            ::close(fd);
            return;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        bool up = false;
        for (int r; !(up = (r = SSL_accept(ssl)) == 1);)
            if (!TlsRetry(ssl, fd, r)) break;
        int pair[2];
        if (up && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
            std::string host = authority;
            if (host.size() > 4 && host.compare(host.size() - 4, 4, ":443") == 0)
                host.resize(host.size() - 4);
            std::thread inner([this, plain = pair[1], host] { Serve(plain, "https://" + host); });
            Pump(ssl, fd, pair[0]);
            ::close(pair[0]);
            inner.join();
        }
        SSL_free(ssl);
        ::close(fd);
    }

    // origin: "https://host" for a request that came through a tunnel.
    void Serve(int fd, const std::string& origin = {}) {
        std::string head;
        if (!ReadHead(fd, head)) {
            ::close(fd);
            return;
        }
        std::string target;
        const std::size_t lineEnd = head.find("\r\n");
        const std::string line = head.substr(0, lineEnd);
        const std::size_t sp1 = line.find(' ');
        if (sp1 != std::string::npos) {
            const std::size_t sp2 = line.find(' ', sp1 + 1);
            target =
                line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
        }
        if (origin.empty() && line.rfind("CONNECT ", 0) == 0) {
            Tunnel(fd, target);
            return;
        }
        Response r;
        std::function<Response(const std::string&)> answer;
        {
            std::lock_guard lock(mutex);
            requests.push_back(head);
            targets.push_back(origin + target);
            arrivals.push_back(Clock::now());
            if (handler) {
                answer = handler;
            } else if (script.empty()) {
                r = fallback;
            } else {
                r = std::move(script.front());
                script.pop_front();
            }
        }
        if (answer) r = answer(head);
        if (r.onRequest) r.onRequest();
        if (!Pause(r.delayMs)) {
            ::close(fd);
            return;
        }

        using Kind = Response::Kind;
        switch (r.kind) {
            case Kind::Page:
                if (SendAll(fd, Head(r, r.contentLength))) SendAll(fd, r.body);
                GracefulClose(fd);
                break;
            case Kind::Raw:
                SendAll(fd, r.body);
                GracefulClose(fd);
                break;
            case Kind::Reset:
                ResetClose(fd);
                break;
            case Kind::ResetAfter:
                if (SendAll(fd, Head(r, true)))
                    SendAll(fd, r.body.data(), std::min(r.resetAfterBytes, r.body.size()));
                ResetClose(fd);
                break;
            case Kind::CloseEmpty:
                GracefulClose(fd);
                break;
            case Kind::StallAfterHeaders:
                // No Content-Length, or an empty body would already be complete.
                if (SendAll(fd, Head(r, false))) WaitForClientClose(fd);
                ::close(fd);
                break;
            case Kind::Endless: {
                std::string chunk = r.body.empty() ? std::string("<p>more text</p>\n") : r.body;
                while (chunk.size() < 16 * 1024) chunk += chunk;
                if (SendAll(fd, Head(r, false))) {
                    while (SendAll(fd, chunk)) {
                    }
                }
                ::close(fd);
                break;
            }
            case Kind::Trickle: {
                const bool endless = r.body.empty();
                const std::string filler(r.trickleBytes, 'x');
                bool sending = SendAll(fd, Head(r, !endless));
                for (std::size_t at = 0; sending && (endless || at < r.body.size());
                     at += r.trickleBytes) {
                    sending = (at == 0 || Pause(r.trickleEveryMs)) &&
                              (endless ? SendAll(fd, filler)
                                       : SendAll(fd, r.body.substr(at, r.trickleBytes)));
                }
                if (sending)
                    GracefulClose(fd);
                else
                    ::close(fd);
                break;
            }
        }
    }

    void ReapFinished() {
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->done->load()) {
                // Hardly waits, as the flag is set when the thread has nothing left to do.
                it->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    void AcceptLoop() {
        while (WaitFor(listenFd, POLLIN, -1)) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // Finished threads are joined only when another connection arrives; the destructor
            // joins those that remain.
            ReapFinished();
            auto done = std::make_shared<std::atomic<bool>>(false);
            connections.push_back({std::thread([this, fd, done] {
                                       Serve(fd);
                                       *done = true;
                                   }),
                                   done});
        }
    }
};

TestServer::TestServer() : state_(new State) {
    state_->fallback = Page("<html><body>Not found</body></html>", 404);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("TestServer: pipe");
    state_->wakeRead = pipeFds[0];
    state_->wakeWrite = pipeFds[1];

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("TestServer: socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // 0 lets the system choose a free port, which getsockname reads back below, so servers can run
    // side by side.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("TestServer: bind");
    }
    state_->listenFd = fd;
    port_ = ntohs(addr.sin_port);
    // Started last, when the pipe, the listening socket and the port are ready. It captures the
    // state pointer, not this.
    state_->acceptThread = std::thread([s = state_] { s->AcceptLoop(); });
}

TestServer::~TestServer() {
    state_->stop = true;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(state_->wakeWrite, &byte, 1);
    state_->acceptThread.join();
    for (auto& c : state_->connections) c.thread.join();
    ::close(state_->listenFd);
    ::close(state_->wakeRead);
    ::close(state_->wakeWrite);
    if (state_->tls != nullptr) SSL_CTX_free(state_->tls);
    delete state_;
}

std::string TestServer::Address() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void TestServer::Enqueue(Response response) {
    std::lock_guard lock(state_->mutex);
    state_->script.push_back(std::move(response));
}

void TestServer::SetDefault(Response response) {
    std::lock_guard lock(state_->mutex);
    state_->fallback = std::move(response);
}

void TestServer::SetHandler(std::function<Response(const std::string&)> handler) {
    std::lock_guard lock(state_->mutex);
    // An empty function brings back the script and the fallback. A connection that has already
    // copied the old handler may still run it after this call.
    state_->handler = std::move(handler);
}

std::size_t TestServer::RequestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

std::vector<std::string> TestServer::Requests() const {
    std::lock_guard lock(state_->mutex);
    // Returned as a copy, since connection threads may append as soon as the lock is released.
    return state_->requests;
}

std::vector<std::string> TestServer::Targets() const {
    std::lock_guard lock(state_->mutex);
    return state_->targets;
}

std::vector<std::chrono::steady_clock::time_point> TestServer::Arrivals() const {
    std::lock_guard lock(state_->mutex);
    return state_->arrivals;
}

namespace {
// Both spellings, because programs differ in which they read; the no_proxy pair could exempt hosts
// from the proxy.
const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};
}

ProxyEnvironment::ProxyEnvironment(const TestServer& server) {
    for (const char* name : kProxyVariables) {
        // A variable that is set but empty counts as saved, so it comes back empty and not unset.
        if (const char* value = std::getenv(name))
            saved_.emplace_back(name, value);
        else
            unset_.emplace_back(name);
    }
    const std::string address = server.Address();
    ::setenv("http_proxy", address.c_str(), 1);
    ::setenv("HTTP_PROXY", address.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
}

ProxyEnvironment::~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    // Variables that did not exist before are removed, not left behind with the server's address.
    for (const std::string& name : unset_) ::unsetenv(name.c_str());
}

}  // namespace testsupport
