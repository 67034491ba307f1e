// Today's search service on the loopback server: a client without "Chrome/" in its User-Agent
// gets the JavaScript-required interstitial; a browser gets result pages whose results a script
// writes into #rso after load, beside an ad block with a heading link outside #search and links
// without a heading inside it. Optionally a challenge or a consent page stands before the results
// until the browser holds the cookie its button sets. It answers a country (gl) with its own
// results where it has some, records each result request's user agent, and each page reports
// the viewport and touch points its browser gave it.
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
    // The results for a request with gl=country (small letters), in place of the others.
    void SetResultsFor(const std::string& country, std::vector<std::vector<std::string>> pages);
    // A plain client gets the classic page of ten links (its results' first ten) instead of the
    // interstitial, as the service answered before.
    void AnswerPlainClientsClassically(bool classic);
    void SetGate(Gate gate);
    // A script the next `pages` result pages for the browser run after their own (-1: every page;
    // an empty script: none).
    void SetPageScript(std::string script, int pages = -1);
    // How long the browser's result pages take to come.
    void SetPageDelay(int ms);
    // Answers the requests it returns a response for (on the server's threads); the rest get
    // today's pages. An empty function restores them all.
    void SetOverride(std::function<std::optional<Response>(const std::string& head)> answer);

    // One request for a result page: its target and its User-Agent.
    struct Seen {
        std::string target;
        std::string userAgent;
    };
    std::vector<Seen> ResultRequests() const;
    // What each rendered result page reported: "width=412&touch=5".
    std::vector<std::string> DeviceReports() const;

    // Requests for result pages, by client.
    int PlainRequests() const { return plain_; }
    int BrowserRequests() const { return browser_; }
    int GatesServed() const { return gates_; }

private:
    Response Answer(const std::string& head);

    TestServer& server_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> pages_;
    std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> byCountry_;
    bool classicPlain_ = false;
    std::vector<Seen> seen_;
    std::vector<std::string> deviceReports_;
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
