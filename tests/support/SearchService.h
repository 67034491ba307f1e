// Today's search service on the loopback server: a client without "Chrome/" in its User-Agent
// gets the JavaScript-required interstitial; a browser gets result pages whose results a script
// writes into #rso after load, beside an ad block with a heading link outside #search and links
// without a heading inside it. Optionally a challenge or a consent page stands before the results
// until the browser holds the cookie its button sets. It answers a country (gl) with its own
// results where it has some, records each result request's user agent, and each page reports
// the viewport and touch points its browser gave it. Requests to http://stall.example/ get their
// head and then nothing.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/TestServer.h"

namespace testsupport {

// Whether a request comes from a browser, as the service tells one: "Chrome/" in its User-Agent.
bool FromBrowser(const std::string& head);

// The pages of today's service, also for tests that script the server themselves.
std::string InterstitialPage();
std::string ChallengePage();
std::string ConsentPage();

// Result pages in each shape the service has written them in, written for the tests (none is a
// page saved from the service), each around the given result links in order. Every shape
// carries blocks that are no results beside them; where a page takes a "Next" sign, it has that
// sign alone. start is the page's start parameter (0, 10, ...).
namespace shapes {

enum class Next {
    None,
    Id,           // a#pnnext whose text is an arrow only
    Label,        // aria-label "Next page", text an arrow only
    Text,         // the text "Next" and nothing else
    Place,        // the pagination: the current page's number without a link, the next with one
    MoreResults,  // a control that loads more results in place
    German,       // the text "Weiter"
};

// 2005 to 2018: h3 class=r around the anchor in ol li.g, a sitelink table under the first
// result, the side ads, the numbered pagination table.
std::string OldTitles(const std::vector<std::string>& links, Next next, int start = 0);
// Today's desktop page: a > h3 in div.g inside #search, with an ad block, "People also ask", top
// stories in a carousel, a local pack, the side panel, related searches, and a title whose href
// is a script naming an address.
std::string Today(const std::vector<std::string>& links, Next next, int start = 0);
// The basic page a client without JavaScript gets: each title links through a relative
// /url?q=, beside an ad through /aclk and a related search.
std::string Basic(const std::vector<std::string>& links, Next next, int start = 0);
// The phone page: titles marked role="heading", a carousel of stories, "People also ask".
std::string Phone(const std::vector<std::string>& links, Next next, int start = 0);
// Today's page in German (lang="de").
std::string German(const std::vector<std::string>& links, Next next, int start = 0);
// Today's page with the consent dialog inside it, before #search begins.
std::string ConsentInside(const std::vector<std::string>& links);
// Today's page whose snippets quote the no-results words and the challenge's words.
std::string Quoting(const std::vector<std::string>& links);
// A featured result above the results column, and the same address again among the results.
std::string Featured(const std::string& featured, const std::vector<std::string>& links);
// Today's page whose results include the service's own host; beside them the service's search
// ("Images for"), ad, image-result and sign-in titles. links are the results, in order.
std::string OwnHost(const std::vector<std::string>& links);
// Today's page holding early in its HTML, and still writing late after its load: its script adds
// them one at a time, stepMs apart, the first stepMs after the load.
std::string Late(const std::vector<std::string>& early, const std::vector<std::string>& late,
                 int stepMs);
// Today's page with a tracker image at http://stall.example/, which the service never answers.
std::string StalledImage(const std::vector<std::string>& links);
// The service's page for a keyword without results, in English and in German.
std::string NoResults();
std::string GermanNoResults();
// The challenge in German: its words only, no element an English page would name.
std::string GermanChallenge();

}  // namespace shapes

class TodayService {
public:
    enum class Gate { None, Challenge, Consent };

    // Installs itself as the server's handler for its lifetime.
    explicit TodayService(TestServer& server);
    ~TodayService();

    // The result links of page 0, 1, ...; each page but the last offers "Next".
    void SetResults(std::vector<std::vector<std::string>> pages);
    // Pages of the test's own writing instead (page i answers start=10*i; beyond them a 404),
    // for the browser; for the plain client too when plainToo (instead of the interstitial).
    void SetPages(std::vector<Response> pages, bool plainToo = false);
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
    std::vector<Response> written_;
    bool writtenForPlain_ = false;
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
