// THTTPGet against the loopback server acting as the user's proxy: what goes on the wire, how
// the outcome is judged, and that every kind of broken server ends in exactly one report.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "platform/HTTPGet.h"
#include "support/ScopedEnv.h"
#include "support/TestServer.h"

using namespace std::chrono_literals;
using platform::THTTPGet;
using testsupport::HeaderValue;
using testsupport::Response;
using testsupport::TestServer;

namespace {

// This goes through the proxy in most tests, so the whole address, not just the path, is what the
// server sees as the request's target.
const std::string kSearchUrl = "http://www.google.com/search?q=abc&hl=en&lr=&ie=UTF-8&start=0&sa=N";

// Handles events until pred holds; false when the safety deadline passed first.
bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
    QTimer tick;  // wakes the wait now and then, so the deadline is seen
    tick.start(50);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The condition cannot come true, so the wait runs into its deadline. Tests use this to give an
// unwanted late report time to show up.
void PumpFor(std::chrono::milliseconds span) {
    PumpUntil([] { return false; }, span);
}

// With Record's handlers, reports is the sum of done and errors, and reasons gets one entry for
// each report, an empty text where the download succeeded. onUiThread can go from true to false
// but not back, so one report on a wrong thread is remembered.
struct Outcome {
    int reports = 0;
    int done = 0;
    int errors = 0;
    bool onUiThread = true;
    std::vector<std::string> bodies;
    std::vector<std::string> reasons;  // ErrorReason() as each handler found it
};

// The handlers keep a reference to out, so it must stay where it is for as long as a report can
// come. Assigning a fresh Outcome{} to it resets the counts without setting the handlers again.
void Record(THTTPGet& get, Outcome& out) {
    auto onUi = [&out] {
        ++out.reports;
        out.onUiThread = out.onUiThread && QThread::currentThread() == qApp->thread();
    };
    // onUi is copied into the handler because the local lambda is gone once Record returns; the
    // reference it carries is to the caller's Outcome, which stays.
    get.OnDoneString = [&out, onUi](THTTPGet* sender, const std::string& body) {
        onUi();
        ++out.done;
        out.bodies.push_back(body);
        out.reasons.push_back(sender->ErrorReason());
    };
    get.OnError = [&out, onUi](THTTPGet* sender) {
        onUi();
        ++out.errors;
        out.reasons.push_back(sender->ErrorReason());
    };
}

// Four rounds of all 256 values make 1024 bytes, with NUL, CR and LF among them. A body cut at a
// NUL or changed by a text conversion would not compare equal.
std::string AllByteValues() {
    std::string s;
    for (int round = 0; round < 4; ++round)
        for (int c = 0; c < 256; ++c) s += char(c);
    return s;
}

// The redirect carries a page of its own, so a client that delivered it instead of following the
// Location would be noticed by the body.
Response Redirect(int status, const std::string& location) {
    Response r = testsupport::Page("<html>moved</html>", status);
    r.extraHeaders = {"Location: " + location};
    return r;
}

// Members are destroyed in reverse order, so the download goes before the proxy setting and the
// server it uses. The proxy needs the server when it is built and must stay declared after it.
class HttpGetTest : public ::testing::Test {
protected:
    void SetUp() override { Record(get, out); }

    // Waits for reports to leave 0, so a test that fetches twice must reset out in between, or the
    // second call returns at once. The ASSERT leaves this function and not the calling test, which
    // goes on with its own checks.
    void Fetch(const std::string& url = kSearchUrl) {
        get.URL = url;
        get.GetString();
        ASSERT_TRUE(PumpUntil([&] { return out.reports > 0; })) << "no report for " << url;
    }

    TestServer server;
    testsupport::ProxyEnvironment proxy{server};
    THTTPGet get;
    Outcome out;
};

TEST_F(HttpGetTest, ProxySeesPlainHttp10GetWithOnlyOurHeaders) {
    server.Enqueue(testsupport::Page("<html>ok</html>"));
    Fetch();
    ASSERT_EQ(server.RequestCount(), 1u);
    const std::string head = server.Requests()[0];

    const std::size_t lineEnd = head.find("\r\n");
    EXPECT_EQ(head.substr(0, lineEnd), "GET " + kSearchUrl + " HTTP/1.0");

    // Names only, so the order curl picks does not matter; anything extra (Referer, Cookie,
    // Authorization, Accept-Encoding, Proxy-Connection, Expect ...) fails here.
    std::set<std::string> names;
    // Walks the header lines after the request line up to the empty line that ends the head,
    // keeping what stands before the colon. With end equal to at there is nothing between two line
    // ends, which is that empty line.
    for (std::size_t at = lineEnd + 2; at < head.size();) {
        const std::size_t end = head.find("\r\n", at);
        if (end == at) break;
        const std::string line = head.substr(at, end - at);
        names.insert(line.substr(0, line.find(':')));
        at = end + 2;
    }
    EXPECT_EQ(names,
              (std::set<std::string>{"Host", "User-Agent", "Accept", "Pragma", "Cache-Control"}));
    EXPECT_EQ(HeaderValue(head, "User-Agent"), "Placewatch/1.1");
    EXPECT_EQ(HeaderValue(head, "Accept"), "*/*");
    EXPECT_EQ(HeaderValue(head, "Pragma"), "no-cache");
    EXPECT_EQ(HeaderValue(head, "Cache-Control"), "no-cache");
    EXPECT_EQ(HeaderValue(head, "Host"), "www.google.com");

    // The next download of the same component, after one that was redirected and set a cookie,
    // asks exactly the same.
    Response redirect = Redirect(302, "http://www.google.com/elsewhere");
    // Had the component kept the cookie or a referrer from this download, the following request
    // would carry it as an extra header.
    redirect.extraHeaders.push_back("Set-Cookie: id=1; Path=/");
    server.Enqueue(redirect);
    server.Enqueue(testsupport::Page("<html>moved</html>"));
    server.Enqueue(testsupport::Page("<html>ok</html>"));
    // The first fetch takes the redirect and its target, requests 2 and 3; the second is request
    // 4, at index 3. Its head is compared with the very first one as a whole, so even the order of
    // the headers must be the same.
    for (int i = 0; i < 2; ++i) {
        out = Outcome{};
        Fetch();
    }
    ASSERT_EQ(server.RequestCount(), 4u);
    EXPECT_EQ(server.Requests()[3], head);
}

TEST(EscapeForRequestLine, EscapesOnlyWhatCannotStandRaw) {
    struct Case {
        std::string in, out;
    };
    // Blank, '#', control bytes, 0x7F and bytes from 0x80 up are escaped. A percent sign stays,
    // even in "%zz", so that an address already escaped is not escaped twice. The '\0' is added as
    // a char because a string literal would be cut there: the five bytes a, 01, 00, 09, b become
    // "a%01%00%09b".
    const std::vector<Case> cases = {
        {"q=a b", "q=a%20b"},
        {"q=a#b", "q=a%23b"},
        {std::string("a\x01") + '\0' + "\tb", "a%01%00%09b"},
        {"a\x7F", "a%7F"},
        {"caf\xE9", "caf%E9"},
        {"\xFF\x80", "%FF%80"},
        {"q=100%25&x=%zz", "q=100%25&x=%zz"},
        {"q=a+b&c=d&e=\"{|}^~", "q=a+b&c=d&e=\"{|}^~"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(THTTPGet::EscapeForRequestLine(c.in), c.out) << c.in;
}

TEST_F(HttpGetTest, TargetReachesProxyAsBuiltSaveForEscapes) {
    server.SetDefault(testsupport::Page("ok"));
    struct Case {
        std::string url, target;
    };
    const std::string base = "http://www.google.com/search?q=";
    // The second address shows that "/../" and "/./" are not folded away, which curl does unless
    // told otherwise. In the third the '#' must be escaped, since a raw one would start a fragment
    // and the rest would not be sent.
    const std::vector<Case> cases = {
        {base + "a+b&x=%22%7B&y=\"{|}^`&z=%", base + "a+b&x=%22%7B&y=\"{|}^`&z=%"},
        {"http://www.google.com/a/../b/./c?q=1", "http://www.google.com/a/../b/./c?q=1"},
        {base + "caf\xE9 bar#frag", base + "caf%E9%20bar%23frag"},
    };
    for (const Case& c : cases) {
        out = Outcome{};
        Fetch(c.url);
        EXPECT_EQ(out.done, 1) << c.url;
        EXPECT_EQ(server.Targets().back(), c.target);
    }
}

TEST_F(HttpGetTest, OneReportOnUiThreadAndSecondStartWhileBusyIgnored) {
    // The delay keeps the first download under way while the second start is tried. Were that
    // start accepted, it would show as a second request and as the body "second".
    server.Enqueue(testsupport::Delayed(testsupport::Page("first"), 300));
    server.SetDefault(testsupport::Page("second"));
    get.URL = kSearchUrl;
    EXPECT_TRUE(get.GetString());
    EXPECT_FALSE(get.GetString());
    ASSERT_TRUE(PumpUntil([&] { return out.reports > 0; }));
    PumpFor(300ms);  // room for a stray second report

    EXPECT_EQ(out.reports, 1);
    EXPECT_TRUE(out.onUiThread);
    EXPECT_EQ(out.bodies, std::vector<std::string>{"first"});
    EXPECT_EQ(server.RequestCount(), 1u);
}

// The thread sleeps without handling events, so even a transfer that is complete by then has no
// way to report. The component counts as busy until the report has been given, not just until the
// data is in.
TEST_F(HttpGetTest, ReportWaitsForTheEventLoopAndStaysBusyUntilThen) {
    server.Enqueue(testsupport::Page("page"));
    get.URL = kSearchUrl;
    ASSERT_TRUE(get.GetString());
    std::this_thread::sleep_for(200ms);  // time enough for a transfer on a thread of its own
    EXPECT_EQ(out.reports, 0);
    EXPECT_FALSE(get.GetString());  // still outstanding: refused
    ASSERT_TRUE(PumpUntil([&] { return out.reports > 0; }));
    EXPECT_EQ(out.done, 1);
    EXPECT_EQ(server.RequestCount(), 1u);
}

// The window marks its fetch as pending after the start returns: a report from inside the start
// would come before that and leave it waiting for ever.
TEST_F(HttpGetTest, ADownloadThatFailsAtOnceStillReportsFromTheEventLoop) {
    struct Case {
        std::string url, reason;
    };
    // An address without content, one with an unclosed bracket and one with a scheme that is not
    // supported. GetString returns true for each: a bad address is told through OnError and not
    // through the return value.
    const std::vector<Case> cases = {
        {"", "the address \"\" is not a valid web address"},
        {"http://[::1/", "the address \"http://[::1/\" is not a valid web address"},
        {"ftp://www.google.com/",
         "the address \"ftp://www.google.com/\" is not an http or https address"},
    };
    for (const Case& c : cases) {
        out = Outcome{};
        get.URL = c.url;
        ASSERT_TRUE(get.GetString()) << c.url;
        // Checked before events are handled, so a report made inside GetString would be caught
        // here.
        EXPECT_EQ(out.reports, 0) << c.url;
        ASSERT_TRUE(PumpUntil([&] { return out.reports > 0; })) << c.url;
        EXPECT_EQ(out.errors, 1) << c.url;
        EXPECT_EQ(out.reasons, std::vector<std::string>{c.reason});
    }
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpGetTest, HandlerMayStartTheNextDownload) {
    server.Enqueue(testsupport::Page("one"));
    server.Enqueue(testsupport::Page("two"));
    // This replaces the handler set by Record. The component must no longer count as busy when it
    // calls the handler, or the GetString inside would be refused and the second page would not
    // come.
    get.OnDoneString = [&](THTTPGet* sender, const std::string& body) {
        out.bodies.push_back(body);
        ++out.reports;
        if (out.reports == 1) {
            sender->URL = kSearchUrl + "&page=2";
            // The second start happens inside the first report, so the URL has to be set before
            // it; the last target seen by the server confirms that the new address was used.
            EXPECT_TRUE(sender->GetString());
        }
    };
    get.URL = kSearchUrl;
    get.GetString();
    ASSERT_TRUE(PumpUntil([&] { return out.reports == 2; }));
    EXPECT_EQ(out.bodies, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(server.Targets().back(), kSearchUrl + "&page=2");
}

TEST_F(HttpGetTest, HandlerMayDestroyTheComponent) {
    server.Enqueue(testsupport::Page("page"));
    auto* owned = new THTTPGet;
    bool reported = false;
    // The component must not touch its own members after the handler returns, as they are gone by
    // then. The flag is set before the delete because deleting the sender may also destroy this
    // lambda, which is stored in it.
    owned->OnDoneString = [&](THTTPGet* sender, const std::string&) {
        reported = true;
        delete sender;
    };
    owned->URL = kSearchUrl;
    owned->GetString();
    ASSERT_TRUE(PumpUntil([&] { return reported; }));
    // Lets events still queued for the deleted component run, so that a use of it after its end
    // has a chance to show.
    PumpFor(100ms);
}

// Why a download that got no answer failed, as the user reads it: the connection's end of it.
class HttpGetConnectionTest : public ::testing::Test {
protected:
    // Clears the other proxy variables that curl may read, so that http_proxy alone decides how a
    // request goes. A proxy or an exception set on the developer's machine would otherwise change
    // the reasons compared here.
    void SetUp() override {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                                 "NO_PROXY", "HTTP_PROXY"})
            env_.Set(name, std::nullopt);
    }

    // The reason of the one report, which must be an error.
    std::string ReasonFor(const std::string& url, const std::function<void(THTTPGet&)>& tune = {}) {
        THTTPGet get;
        Outcome out;
        Record(get, out);
        if (tune) tune(get);
        get.URL = url;
        get.GetString();
        if (!PumpUntil([&] { return out.reports > 0; })) return "no report";
        EXPECT_EQ(out.errors, 1) << url;
        return out.reasons.empty() ? std::string() : out.reasons.front();
    }

    void UseProxy(int port) { env_.Set("http_proxy", "http://127.0.0.1:" + std::to_string(port)); }

    testsupport::ScopedEnv env_;
};

TEST_F(HttpGetConnectionTest, RefusedByTheProxyOrByTheServerReached) {
    const int port = testsupport::ClosedPort();
    const std::string where = "127.0.0.1 port " + std::to_string(port);
    UseProxy(port);
    EXPECT_EQ(ReasonFor(kSearchUrl), "the proxy " + where + " refused the connection");
    // With the variable gone the same closed port is reached directly, and the reason must no
    // longer speak of a proxy.
    env_.Set("http_proxy", std::nullopt);
    EXPECT_EQ(ReasonFor("http://127.0.0.1:" + std::to_string(port) + "/search?q=a"),
              where + " refused the connection");
}

// A redirect's target is named by the address it went to, not by the first request's.
TEST_F(HttpGetConnectionTest, ARedirectRefusedWhereItLedIsNamedByItsOwnHost) {
    env_.Set("http_proxy", std::nullopt);
    TestServer server;
    const int port = testsupport::ClosedPort();
    // The first request goes straight to this machine, which is why the redirect to localhost is
    // followed instead of being refused as private. See
    // AllowedWhenTheFirstRequestWentToThisMachineToo.
    server.Enqueue(Redirect(302, "http://localhost:" + std::to_string(port) + "/search?q=a"));
    const std::string reason = ReasonFor(server.Address() + "/search?q=a");
    EXPECT_EQ(reason.rfind("localhost (", 0), 0u) << reason;
    const std::string end = " port " + std::to_string(port) + ") refused the connection";
    EXPECT_TRUE(reason.size() > end.size() &&
                reason.compare(reason.size() - end.size(), end.size(), end) == 0)
        << reason;
}

TEST_F(HttpGetConnectionTest, AProxyThatNeverAnswersEndsAtTheLimitForSilence) {
    TestServer server;
    // The answer would come after 3000 ms, ten times the window of 300 ms. The connection itself
    // stands, so the reason must name the limit for silence and not the one for connecting.
    server.Enqueue(testsupport::Delayed(testsupport::Page("too late"), 3000));
    UseProxy(server.Port());
    EXPECT_EQ(ReasonFor(kSearchUrl, [](THTTPGet& g) { g.Limits.SlowWindowMs = 300; }),
              "no answer within 300 ms (the limit for a server that sends nothing)");
}

// A listening socket whose queue is full drops every new connection's first packet, as a proxy
// that is down on a network that answers nothing: the connection never stands.
TEST_F(HttpGetConnectionTest, AConnectionThatNeverStandsEndsAtTheLimitForConnecting) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays 0, so the system picks a free one; getsockname then writes it back into a,
    // which the filler's connect and the proxy address both need.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // With a backlog of 0 Linux still holds one finished connection that nobody has accepted. The
    // filler takes that place, so it must connect before the download starts.
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);  // fills the queue; never accepted
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int port = ntohs(a.sin_port);
    UseProxy(port);
    EXPECT_EQ(ReasonFor(kSearchUrl, [](THTTPGet& g) { g.Limits.ConnectTimeoutMs = 300; }),
              "no connection to the proxy 127.0.0.1 port " + std::to_string(port) +
                  " within 300 ms (the limit for connecting)");
    ::close(filler);
    ::close(listener);
}

// The component is held by a unique_ptr so that a test can destroy it at a chosen moment while out
// lives on to show whether anything was reported afterwards.
class HttpGetDestroyTest : public ::testing::Test {
protected:
    void SetUp() override {
        get = std::make_unique<THTTPGet>();
        Record(*get, out);
        // Far beyond the test's run: only the cancel can end a stalled transfer.
        get->Limits.SlowWindowMs = 100000000;
        get->URL = kSearchUrl;
    }

    TestServer server;
    testsupport::ProxyEnvironment proxy{server};
    std::unique_ptr<THTTPGet> get;
    Outcome out;
};

TEST_F(HttpGetDestroyTest, DuringTransferCancelsAndNeverReports) {
    Response stall;
    stall.kind = Response::Kind::StallAfterHeaders;
    server.Enqueue(stall);
    get->GetString();
    // Waits until the server has the request, so that the component is destroyed in the middle of
    // a transfer and not before it began.
    ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() == 1; }));
    get.reset();
    PumpFor(200ms);
    EXPECT_EQ(out.reports, 0);
}

// Destroyed after one more pass of the event loop each time: before the connection, while the
// request goes out, while the page comes in, with the report queued and after it. Once gone, it
// never reports.
TEST_F(HttpGetDestroyTest, AtAnyStepReportsNothingOnceGone) {
    // 256 KiB do not arrive in one piece, so several passes of the event loop fall within the
    // transfer and several rounds destroy the component there.
    server.SetDefault(testsupport::Page(std::string(256 * 1024, 'p')));
    bool reportedBeforeTheEnd = false;
    // Each round starts anew and allows one pass more than the last, until a report arrives before
    // the destruction. The bound of 1000 ends the loop if that does not happen.
    for (int passes = 0; !reportedBeforeTheEnd && passes < 1000; ++passes) {
        get = std::make_unique<THTTPGet>();
        out = Outcome{};
        Record(*get, out);
        get->URL = kSearchUrl;
        get->GetString();
        QTimer safety;  // a pass waits for an event; this one comes in any case
        safety.start(1000);
        for (int pass = 0; pass < passes && out.reports == 0; ++pass)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        reportedBeforeTheEnd = out.reports > 0;
        // This is 0 in the rounds that destroy the component early and 1 in the last one, so the
        // comparison after the reset covers a late first report as well as a repeated one.
        const int reportsBefore = out.reports;
        get.reset();
        PumpFor(20ms);
        ASSERT_EQ(out.reports, reportsBefore) << "reported after it was destroyed, pass " << passes;
    }
    // Without this the loop could run out at 1000 rounds, and the steps around the report would
    // not have been covered although the test passed.
    EXPECT_TRUE(reportedBeforeTheEnd);
}

// Several reasons expected in this file contain these numbers, such as the 1024 bytes of the slow
// server and the 5 redirects, since those tests leave the two limits as they are. The largest body
// is 64 * 1048576 = 67108864 bytes.
TEST(FetchLimits, DefaultsAreTheProgramsLimits) {
    const THTTPGet get;
    EXPECT_EQ(get.Limits.ConnectTimeoutMs, 30000);
    EXPECT_EQ(get.Limits.SlowWindowMs, 60000);
    EXPECT_EQ(get.Limits.SlowMinBytes, 1024u);
    EXPECT_EQ(get.Limits.TotalMs, 180000);
    EXPECT_EQ(get.Limits.MaxBodyBytes, std::size_t(64) << 20);
    EXPECT_EQ(get.Limits.MaxRedirects, 5);
}

TEST(IsPrivateHost, LoopbackLinkLocalPrivateAndLocalhostNames) {
    for (const char* host :
         {"127.0.0.1", "127.255.1.2", "127.1", "0x7f000001", "2130706433", "0.0.0.0", "10.0.0.1",
          "172.16.0.1", "172.31.255.255", "192.168.0.1", "169.254.169.254", "100.64.0.1",
          "localhost", "LOCALHOST.", "api.localhost", "[::1]", "::", "::ffff:127.0.0.1",
          "::ffff:10.1.2.3", "fe80::1", "[fe80::1%25eth0]", "fd12:3456::1", "fec0::1",
          // NAT64's well-known prefix carries an IPv4 address as well.
          "64:ff9b::7f00:1", "[64:ff9b::127.0.0.1]", "64:ff9b::a00:1", "64:FF9B::C0A8:101"})
        EXPECT_TRUE(THTTPGet::IsPrivateHost(host)) << host;
    for (const char* host :
         {"", "8.8.8.8", "11.0.0.1", "172.15.255.255", "172.32.0.1", "192.169.0.1", "100.128.0.1",
          "169.255.0.1", "www.google.com", "localhost.example", "notlocalhost", "2001:db8::1",
          "[2606:4700::1111]", "::ffff:8.8.8.8", "127.0.0.1.example", "64:ff9b::808:808"})
        EXPECT_FALSE(THTTPGet::IsPrivateHost(host)) << host;
}

// A redirect the proxy hands back that leads past the proxy (no_proxy names its host) straight
// to this machine: the machine's service must never see a request.
class HttpGetDirectRedirectTest : public HttpGetTest {
protected:
    // The host is put into no_proxy for this call, so a redirect that was followed would go
    // straight to local and not through the proxy.
    void ExpectRefused(const std::string& host) {
        testsupport::ScopedEnv noProxy("no_proxy", host);
        const std::string target = "http://" + host + ":" + std::to_string(local.Port()) + "/";
        server.Enqueue(Redirect(302, target + "secret"));
        // The local server has a page ready, so a redirect that was followed would succeed and be
        // seen both in the outcome and in the request count.
        local.SetDefault(testsupport::Page("<html>local secret</html>"));
        Fetch();
        EXPECT_EQ(out.errors, 1) << target;
        ASSERT_EQ(out.reasons.size(), 1u);
        EXPECT_EQ(out.reasons[0].rfind("a redirect to " + host, 0), 0u) << out.reasons[0];
        EXPECT_NE(out.reasons[0].find(", on this machine or a private network, was refused"),
                  std::string::npos)
            << out.reasons[0];
        // The proxy saw the first request and nothing more: the redirect was not sent to it
        // either.
        EXPECT_EQ(server.RequestCount(), 1u);
        EXPECT_EQ(local.RequestCount(), 0u) << target;
    }
    TestServer local;
};

TEST_F(HttpGetDirectRedirectTest, ToLoopbackAddressIsRefused) {
    ExpectRefused("127.0.0.1");
}

TEST_F(HttpGetDirectRedirectTest, ToNameOfThisMachineIsRefusedByTheAddressReached) {
    // A name that only resolving shows to be local; the machine's own name is one on most systems.
    char name[256] = {};
    // One byte less than the buffer is offered, so the last byte stays 0 and the name is
    // terminated even if it was cut.
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        GTEST_SKIP() << "this machine's name does not resolve";
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, ip, sizeof ip);
    ::freeaddrinfo(found);
    // On some systems the machine's name leads to a network address. The case of a name on
    // loopback cannot be tried there, so the test is skipped instead of failing.
    if (std::string(ip).rfind("127.", 0) != 0) GTEST_SKIP() << name << " is not on loopback";
    ASSERT_FALSE(THTTPGet::IsPrivateHost(name));  // else the name alone would refuse it
    ExpectRefused(name);
}

TEST_F(HttpGetDirectRedirectTest, AllowedWhenTheFirstRequestWentToThisMachineToo) {
    testsupport::ScopedEnv noProxy("no_proxy", "127.0.0.1");
    const std::string base = "http://127.0.0.1:" + std::to_string(local.Port());
    local.Enqueue(Redirect(302, base + "/second"));
    local.Enqueue(testsupport::Page("<html>second</html>"));
    Fetch(base + "/first?q=a b");  // judged as it goes on the wire, blank escaped
    EXPECT_EQ(out.bodies, std::vector<std::string>{"<html>second</html>"});
    EXPECT_EQ(local.Targets(), (std::vector<std::string>{"/first?q=a%20b", "/second"}));
    EXPECT_EQ(server.RequestCount(), 0u);
}

// One server behaviour each; every one must end in exactly one report, none may hang.
struct ServerCase {
    std::string name;
    std::vector<Response> script;
    bool succeeds = false;
    std::string body;  // the page delivered, when it succeeds
    std::size_t requests = 1;
    std::function<void(THTTPGet&)> tune;
    std::string reason;  // ErrorReason() when it fails
};

// GoogleTest calls this when it prints the parameter, so a failure shows the case's name and not a
// dump of its bytes. It is found through the type's namespace and must stay beside ServerCase.
void PrintTo(const ServerCase& c, std::ostream* os) {
    *os << c.name;
}

Response WithKind(Response::Kind kind, std::string body = {}) {
    Response r;
    r.kind = kind;
    r.body = std::move(body);
    return r;
}

using Tune = std::function<void(THTTPGet&)>;

ServerCase Fails(std::string name, std::string reason, std::vector<Response> script,
                 std::size_t requests = 1, Tune tune = {}) {
    return ServerCase{std::move(name), std::move(script), false, {}, requests,
                      std::move(tune), std::move(reason)};
}

// The reason is left empty, and the test relies on that: after a success ErrorReason() must be
// empty as well.
ServerCase Delivers(std::string name, std::vector<Response> script, std::string body,
                    std::size_t requests = 1, Tune tune = {}) {
    return ServerCase{std::move(name), std::move(script), true, std::move(body),
                      requests,        std::move(tune),   {}};
}

std::vector<ServerCase> ServerCases() {
    using testsupport::Page;
    const std::string page = testsupport::ResultPage(testsupport::NumberedLinks(1, 10));
    Response noLength = Page(page);
    noLength.contentLength = false;
    Response resetAfter = WithKind(Response::Kind::ResetAfter, std::string(4000, 'x'));
    resetAfter.resetAfterBytes = 1000;
    Response shortBody = Page(page);
    shortBody.announcedLength = page.size() + 100;
    const Tune capAt4K = [](THTTPGet& g) { g.Limits.MaxBodyBytes = 4096; };
    const Tune slowWindow400ms = [](THTTPGet& g) { g.Limits.SlowWindowMs = 400; };
    Response foundNoLocation = Page(page, 302);
    using testsupport::Trickle;

    return {
        Delivers("PageWithAllByteValues", {Page(AllByteValues())}, AllByteValues()),
        Delivers("PageEndedByClose", {noLength}, page),
        Fails("ResetBeforeBody", "the connection was reset before an answer arrived",
              {testsupport::Reset()}),
        Fails("ResetAfterSomeBody", "the connection was reset before the whole page had arrived",
              {resetAfter}),
        Fails("BodyShorterThanContentLength",
              "the connection ended before the whole page had arrived", {shortBody}),
        Fails("EmptyBody", "the server answered with an empty page", {Page("")}),
        Fails("ClosedWithoutAnswer", "the server closed the connection without an answer",
              {testsupport::CloseEmpty()}),
        Fails("MalformedStatusLine", "the server's answer is not HTTP",
              {WithKind(Response::Kind::Raw, "HTTP/1.0 2OO OK\r\n\r\n" + page)}),
        Fails("NoStatusLine", "the server's answer is not HTTP",
              {WithKind(Response::Kind::Raw, page)}),
        Fails("Forbidden", "the server answered with HTTP status 403 (Forbidden)",
              {Page(page, 403)}),
        Fails("NotFound", "the server answered with HTTP status 404 (Not Found)",
              {Page(page, 404)}),
        Fails("TooManyRequests", "the server answered with HTTP status 429 (Too Many Requests)",
              {Page(page, 429)}),
        Fails("Unavailable", "the server answered with HTTP status 503 (Service Unavailable)",
              {Page(page, 503)}),
        Delivers("RedirectToGoodPage",
                 {Redirect(302, "http://www.google.com/search?q=moved"), Page(page)}, page, 2),
        // Five redirects are followed, the sixth is one too many; a seventh request would mean
        // the limit is off by one.
        Fails("RedirectLoop", "more than 5 redirects",
              std::vector<Response>(7, Redirect(301, kSearchUrl)), 6),
        Fails("RedirectToFileScheme",
              "a redirect to an address that is not http or https was refused",
              {Redirect(302, "file:///etc/passwd")}),
        Fails("StallAfterHeaders",
              "the server sent less than 1024 bytes in 400 ms (the limit for a slow server)",
              {WithKind(Response::Kind::StallAfterHeaders)}, 1, slowWindow400ms),
        Fails("EndlessBody", "the page is larger than 1048576 bytes, the most that is read",
              {WithKind(Response::Kind::Endless)}, 1,
              [](THTTPGet& g) { g.Limits.MaxBodyBytes = 1 << 20; }),
        // Less than SlowMinBytes in some window fails, however long the whole has been going.
        Fails("TrickleOfTwoBytes",
              "the server sent less than 1024 bytes in 400 ms (the limit for a slow server)",
              {Trickle("", 2, 20)}, 1, slowWindow400ms),
        Fails("BurstsWithSilencesLongerThanTheWindow",
              "the server sent less than 1024 bytes in 400 ms (the limit for a slow server)",
              {Trickle(std::string(8192, 'b'), 4096, 700)}, 1, slowWindow400ms),
        Delivers("SteadyEnoughInEveryWindow", {Trickle(std::string(16384, 's'), 2048, 100)},
                 std::string(16384, 's'), 1, [](THTTPGet& g) { g.Limits.SlowWindowMs = 1000; }),
        Fails("FastButNeverEnding",
              "the page had not arrived in full after 500 ms (the limit for a whole download)",
              {Trickle("", 4096, 10)}, 1, [](THTTPGet& g) { g.Limits.TotalMs = 500; }),
        Fails("FoundWithoutLocation", "the server answered with HTTP status 302 (Found)",
              {foundNoLocation}),
        Delivers("NonAuthoritativeIsStill2xx", {Page(page, 203)}, page),
        // Through the proxy the target is judged by its name; the proxy never gets the request.
        Fails("RedirectToLoopback",
              "a redirect to 127.0.0.1, on this machine or a private network, was refused",
              {Redirect(302, "http://127.0.0.1/admin")}),
        Fails("RedirectToLinkLocal",
              "a redirect to 169.254.169.254, on this machine or a private network, was refused",
              {Redirect(307, "http://169.254.169.254/latest/meta-data/")}),
        Fails("RedirectToPrivateNetwork",
              "a redirect to 192.168.1.1, on this machine or a private network, was refused",
              {Redirect(301, "http://192.168.1.1/")}),
        Fails("RedirectToNat64FormOfLoopback",
              "a redirect to [64:ff9b::7f00:1], on this machine or a private network, was refused",
              {Redirect(302, "http://[64:ff9b::7f00:1]/admin")}),
        Delivers("BodyExactlyAtCap", {Page(std::string(4096, 'a'))}, std::string(4096, 'a'), 1,
                 capAt4K),
        Fails("BodyOneByteOverCap", "the page is larger than 4096 bytes, the most that is read",
              {Page(std::string(4097, 'a'))}, 1, capAt4K),
    };
}

class HttpGetServerTest : public ::testing::TestWithParam<ServerCase> {};

// Server, proxy setting and component are new for each case, so neither leftover answers nor
// changed limits reach the next one.
TEST_P(HttpGetServerTest, EndsInOneReport) {
    const ServerCase& c = GetParam();
    TestServer server;
    testsupport::ProxyEnvironment proxy(server);
    for (const Response& r : c.script) server.Enqueue(r);
    THTTPGet get;
    Outcome out;
    Record(get, out);
    // The limits are set before the start, so they hold for the whole download.
    if (c.tune) c.tune(get);
    get.URL = kSearchUrl;
    get.GetString();
    ASSERT_TRUE(PumpUntil([&] { return out.reports > 0; })) << "no report";
    // Gives a second report time to arrive before the count is compared with 1.
    PumpFor(50ms);

    EXPECT_EQ(out.reports, 1);
    if (c.succeeds) {
        EXPECT_EQ(out.done, 1);
        ASSERT_EQ(out.bodies.size(), 1u);
        EXPECT_EQ(out.bodies[0], c.body);  // byte for byte, nothing converted
    } else {
        EXPECT_EQ(out.errors, 1);
    }
    // Covers both outcomes with one line: a failed case must give its reason, a delivered one an
    // empty text, and in both there must be exactly one entry.
    EXPECT_EQ(out.reasons, std::vector<std::string>{c.reason});
    EXPECT_EQ(server.RequestCount(), c.requests);
}

// The case's name becomes part of the test's name, so names in ServerCases must be unique and made
// of letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Servers, HttpGetServerTest, ::testing::ValuesIn(ServerCases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
