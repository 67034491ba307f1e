// Where the scan's result pages come from: the plain client, switched for the rest of the
// program's run to the browser engine once the service asks for one.
#pragma once

#include <memory>
#include <string>

#include "browser/Engine.h"
#include "platform/HTTPGet.h"
#include "window/ScanOutcome.h"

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
    // A phone's check always goes through the engine.
    FetchResult Fetch(const std::string& url, int page, int linksSeen,
                      const std::string& keyword = {},
                      browser::Device device = browser::Device::Desktop);

    // [Search] Browser: today's service gets the engine when it asks for one.
    bool BrowserEnabled() const { return browserEnabled_; }
    void SetBrowserEnabled(bool enabled) { browserEnabled_ = enabled; }
    // [Search] PauseMin and PauseMax: the engine's pause between its requests to the service.
    browser::PauseRange Pause() const { return pause_; }
    void SetPause(browser::PauseRange pause);

    // The engine once the service asked for one (nullptr before).
    browser::Engine* Engine() const { return engine_.get(); }

private:
    // The pause between two attempts; false when the run was stopped meanwhile.
    bool RetryPause();
    // The run was stopped, or the window is to close: no further request of the engine's.
    static bool EngineRunEnded();
    FetchResult FetchPlain(const std::string& url, int page, int linksSeen,
                           const std::string& keyword);
    FetchResult FetchThroughEngine(const std::string& url, int linksSeen,
                                   const std::string& keyword,
                                   browser::Device device = browser::Device::Desktop);

    platform::THTTPGet& http_;
    const bool unattended_;
    bool browserEnabled_ = true;
    browser::PauseRange pause_;
    bool missingHelperShown_ = false;
    // Made once the service asked for a browser, or for a phone's check; once the service asked,
    // every later page of this run of the program goes to it.
    std::unique_ptr<browser::Engine> engine_;
    bool serviceAskedForEngine_ = false;
};
