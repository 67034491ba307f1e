// Today's search service on the loopback server: a client without "Chrome/" in its User-Agent
// gets the JavaScript-required interstitial; a browser gets result pages whose results a script
// writes into #rso after load, beside an ad block with a heading link outside #search and links
// without a heading inside it. Optionally a challenge or a consent page stands before the results
// until the browser holds the cookie its button sets.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/TestServer.h"

namespace testsupport {

// The pages of today's service, also for tests that script the server themselves.
std::string InterstitialPage();
std::string ChallengePage();
std::string ConsentPage();

class TodayService {
public:
    enum class Gate { None, Challenge, Consent };

    // Installs itself as the server's handler for its lifetime.
    explicit TodayService(TestServer& server);
    ~TodayService();

    // The result links of page 0, 1, ...; each page but the last offers "Next".
    void SetResults(std::vector<std::vector<std::string>> pages);
    void SetGate(Gate gate);
    // A script the next `pages` result pages for the browser run after their own (-1: every page;
    // an empty script: none).
    void SetPageScript(std::string script, int pages = -1);
    // How long the browser's result pages take to come.
    void SetPageDelay(int ms);
    // Answers the requests it returns a response for (on the server's threads); the rest get
    // today's pages. An empty function restores them all.
    void SetOverride(std::function<std::optional<Response>(const std::string& head)> answer);

    // Requests for result pages, by client.
    int PlainRequests() const { return plain_; }
    int BrowserRequests() const { return browser_; }
    int GatesServed() const { return gates_; }

private:
    Response Answer(const std::string& head);

    TestServer& server_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> pages_;
    Gate gate_ = Gate::None;
    std::string script_;
    int scriptPages_ = -1;
    int delayMs_ = 0;
    std::function<std::optional<Response>(const std::string&)> override_;
    std::atomic<int> plain_{0};
    std::atomic<int> browser_{0};
    std::atomic<int> gates_{0};
};

}  // namespace testsupport
