// Where the scan's result pages come from: the plain client, switched for the rest of the
// program's run to the browser engine once the service asks for one.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "browser/Engine.h"
#include "browser/ProxyTurns.h"
#include "checking/ScanOutcome.h"
#include "platform/HTTPGet.h"

namespace checking {

// The plain client as the search service is asked with it: "*/*", our agent, no cache.
std::unique_ptr<platform::THTTPGet> MakeSearchClient();

class PageSource {
public:
    // http: the window's component, whose reports reach the fetch through the run state.
    // unattended: a scheduled run, where nobody can answer the service's window.
    PageSource(platform::THTTPGet& http, bool unattended);
    ~PageSource();
    PageSource(const PageSource&) = delete;
    PageSource& operator=(const PageSource&) = delete;

    // Result page `page` (0-based) at url; linksSeen counts the links of the earlier pages, which
    // today's pages rank after. keyword is what the page is for, as the service's window says.
    // A phone's check always goes through the engine. The engine's snapshot of a page it read but
    // could not take (a refusal, a page it could not read) is kept in the profile folder's pages,
    // named by keyword and site, and the failure's reason names it.
    FetchResult Fetch(const std::string& url, int page, int linksSeen,
                      const std::string& keyword = {},
                      browser::Device device = browser::Device::Desktop,
                      const std::string& site = {});

    // [Search] Browser: today's service gets the engine when it asks for one.
    bool BrowserEnabled() const { return browserEnabled_; }
    void SetBrowserEnabled(bool enabled) { browserEnabled_ = enabled; }
    // [Search] PauseMin and PauseMax: the engine's pause between its requests to the service.
    browser::PauseRange Pause() const { return pause_; }
    void SetPause(browser::PauseRange pause);

    // The engine once the service asked for one (nullptr before).
    browser::Engine* Engine() const { return engine_.get(); }
    // What each later request waits on average, in seconds: the engine's pause once the engine
    // is in use, 0 before.
    double PauseMean() const { return engine_ ? (pause_.minSeconds + pause_.maxSeconds) / 2 : 0; }
    // Seconds before the next request to the service goes out (the engine's pause); 0 when
    // none is due or the plain client asks.
    double PauseLeft() const {
        if (!engine_ || !(serviceAskedForEngine_ || engine_->Pausing())) return 0;
        return static_cast<double>(engine_->PauseLeftMs()) / 1000.0;
    }

    // [Search] Proxies=FILE and ProxyRest=: every request goes through these in turn, each with
    // its own pause and engine profile; none (the default) leaves the environment's proxy.
    void SetProxies(std::vector<text::ProxyEntry> proxies, std::chrono::minutes rest);
    bool HasProxies() const { return turns_ != nullptr; }
    int ProxyCount() const { return turns_ ? int(turns_->Count()) : 0; }
    // Every fetch fails with reason (a proxy list that cannot be used); "" lets them run again.
    void RefuseEveryFetch(std::string reason) { refusal_ = std::move(reason); }
    // The host of the proxy the last request went through; "" without proxies.
    const std::string& LastProxyHost() const { return lastProxyHost_; }
    // The hosts of the proxies resting now.
    std::vector<std::string> RestingProxies() const;

private:
    FetchResult FetchPage(const std::string& url, int page, int linksSeen,
                          const std::string& keyword, browser::Device device);
    void KeepWhatWasRead(FetchResult& result, const std::string& keyword, const std::string& site);
    // An engine page's links as the scan ranks them, for the page asked for.
    ScannedPage EngineRanks(const browser::EnginePage& page, int linksSeen) const;
    // The pause between two attempts; false when the run was stopped meanwhile.
    bool RetryPause();
    // The run was stopped, or the window is to close: no further request of the engine's.
    static bool EngineRunEnded();
    FetchResult FetchPlain(const std::string& url, int page, int linksSeen,
                           const std::string& keyword);
    FetchResult FetchThroughEngine(const std::string& url, int linksSeen,
                                   const std::string& keyword,
                                   browser::Device device = browser::Device::Desktop);

    // The proxy the next request goes through, after its pause; nullopt (result set) when every
    // proxy rests or the wait was stopped.
    std::optional<std::size_t> TakeTurn(FetchResult& result,
                                        std::optional<std::size_t> avoid = std::nullopt);
    FetchResult EveryProxyRests() const;
    FetchResult FetchPlainInTurn(const std::string& url, int page, int linksSeen,
                                 const std::string& keyword);
    FetchResult FetchEngineInTurn(const std::string& url, int linksSeen, const std::string& keyword,
                                  browser::Device device);

    platform::THTTPGet& http_;
    const bool unattended_;
    bool browserEnabled_ = true;
    browser::PauseRange pause_;
    bool missingHelperShown_ = false;
    // Made once the service asked for a browser, or for a phone's check; once the service asked,
    // every later page of this run of the program goes to it.
    std::unique_ptr<browser::Engine> engine_;
    bool serviceAskedForEngine_ = false;
    std::unique_ptr<browser::ProxyTurns> turns_;
    std::vector<std::unique_ptr<browser::Engine>> proxyEngines_;  // one per proxy, on first need
    std::string lastProxyHost_;
    std::string refusal_;
    // The engine's snapshot of the outstanding fetch's last page, read but not taken.
    std::string lastRead_;
    int pageAsked_ = 0;
};
}  // namespace checking
