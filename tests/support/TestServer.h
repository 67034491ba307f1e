// A loopback HTTP server that stands in for the search service. The scans reach it as their
// proxy (http_proxy), so it sees exactly the bytes a user's proxy would receive. Every request is
// recorded raw; each is answered by the next scripted response, or by the default one.
//
// A CONNECT opens a tunnel as a proxy's would, and the https connection inside it ends here, with
// a certificate of the tests' own authority (tests/support/tls) that only the testing build of
// the engine helper trusts. The request inside is recorded and answered as any other.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct Response {
    enum class Kind {
        Page,        // status line, headers (Content-Length unless omitted), body
        Raw,         // raw bytes exactly as given in body, then close
        Reset,       // read the request, then reset the connection (RST) before anything is sent
        ResetAfter,  // send the head and the first resetAfterBytes bytes of body, then reset
        CloseEmpty,  // read the request and close without sending a byte
        StallAfterHeaders,  // send the head, then nothing until the client gives up
        Endless,            // send the head, then body bytes without end until the client gives up
        Trickle,  // send the head and then the body in pieces of trickleBytes, trickleEveryMs
                  // apart (no body: pieces of filler without end, and no Content-Length)
    };
    Kind kind = Kind::Page;
    int status = 200;
    std::string body;
    std::vector<std::string> extraHeaders;  // "Location: http://..." and the like
    bool contentLength = true;              // announce Content-Length for Page
    std::size_t announcedLength = 0;        // when non-zero, the Content-Length sent instead
    std::size_t resetAfterBytes = 0;
    std::size_t trickleBytes = 1;
    int trickleEveryMs = 0;
    int delayMs = 0;                  // wait before answering
    std::function<void()> onRequest;  // runs on the server's thread when the request is read
};

// Factories for the usual answers.
Response Page(std::string body, int status = 200);
Response Delayed(Response response, int delayMs);
Response WithHook(Response response, std::function<void()> onRequest);
Response Reset();
Response CloseEmpty();
Response Trickle(std::string body, std::size_t bytes, int everyMs);

// A result page holding "<p><a href=LINK>" anchors for each link, in order.
std::string ResultPage(const std::vector<std::string>& links);
// n links "http://site<first + i>.example/page" for i = 0 .. n - 1.
std::vector<std::string> NumberedLinks(int first, int n);
// A page of ten numbered links with "http://SITE/" at 1-based at (0: not on it).
Response SitePage(const std::string& site, int at);

// A loopback port that nothing listens on.
int ClosedPort();
// The value of the header name in a recorded request head; "" when it is absent.
std::string HeaderValue(const std::string& head, const std::string& name);

class TestServer {
public:
    TestServer();  // listens on 127.0.0.1, a free port
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return port_; }
    std::string Address() const;  // "http://127.0.0.1:PORT"

    void Enqueue(Response response);
    void SetDefault(Response response);  // answers once the script is used up (at start: 404)
    // Answers every request from its head (request line and headers) instead of the script;
    // runs on the server's threads. An empty handler restores the script.
    void SetHandler(std::function<Response(const std::string& requestHead)> handler);

    std::size_t RequestCount() const;
    // The raw request heads (request line and headers up to the blank line), in arrival order.
    std::vector<std::string> Requests() const;
    // The request-line targets (between the method and the version), in arrival order; a
    // request that came through a tunnel has its target after "https://" and the tunnel's host.
    std::vector<std::string> Targets() const;
    // When each request's head had arrived, in arrival order.
    std::vector<std::chrono::steady_clock::time_point> Arrivals() const;

private:
    struct State;
    State* state_;
    int port_ = 0;
};

// Points http_proxy (and HTTP_PROXY) at the server and clears no_proxy for its lifetime.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const TestServer& server);
    ~ProxyEnvironment();
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
    std::vector<std::string> unset_;
};

}  // namespace testsupport
