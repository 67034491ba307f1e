#include "checking/PageSource.h"

#include <sys/stat.h>

#include <ctime>

#include "base/Ascii.h"
#include "base/CodePage.h"
#include "base/Files.h"
#include "base/StateFileNames.h"
#include "browser/KeptPages.h"
#include "browser/ServiceAddress.h"
#include "checking/RunState.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "text/GoogleUtils.h"
#include "text/Punycode.h"
#include "text/ServiceRefusal.h"

namespace checking {

using namespace base;
using namespace platform;

namespace {

constexpr int kFetchAttempts = 3;
constexpr unsigned kRetryPauseMs = 5000;
constexpr int kLinksPerPage = 10;
constexpr const char* kUnreadableReason =
    "the service sent a page without a result the program can read";
constexpr const char* kAskedForPersonMessage =
    "The search service asked for a person to answer it, and no window can be shown here.";
constexpr const char* kPhoneNeedsEngineMessage =
    "A check as a phone needs the browser engine, which Browser=0 in [Search] of Placewatch.ini "
    "turns off.";

// What the service sent in place of results, in the words of a failure line.
std::string RefusalReason(text::ServiceRefusal refusal) {
    switch (refusal) {
        case text::ServiceRefusal::JavaScriptRequired:
            return "the service sent a page that needs a browser, and the browser engine is off";
        case text::ServiceRefusal::Challenge:
            return "the service sent its unusual-traffic challenge in place of results";
        case text::ServiceRefusal::Consent:
            return "the service sent its consent page in place of results";
        case text::ServiceRefusal::None:
            break;
    }
    return {};
}

// Why a page a redirect led to another host is not taken; a lookalike host shows its punycode.
std::string ForeignPageReason(const text::PageReading& reading, const std::string& address) {
    const std::string host = Utf8ToAnsi(text::HostForReason(address));
    if (reading.kind == text::PageKind::Refused)
        return "a page of " + host + " asked for a person; it is not the service's";
    return "the page went to " + host + " instead of showing the service's results";
}

// A failure's reason as a box says it.
std::string AsSentence(std::string reason) {
    if (!reason.empty()) reason[0] = base::ascii::Upper(reason[0]);
    return WithFullStop(reason);
}

FetchResult Refused(std::string reason = {}) {
    return {FetchResult::Kind::Refused, {}, std::move(reason)};
}

// In a scheduled run nobody answers a challenge, and asking again only keeps knocking.
FetchResult AskedForPerson() {
    FetchResult result = Refused(kAskedForPersonMessage);
    result.askedForPerson = true;
    return result;
}

// The scan's page from the last plain page read, or why it is none.
FetchResult PageOf(const text::PageReading& reading, int page, int linksSeen) {
    if (reading.kind == text::PageKind::Refused) return Refused(RefusalReason(reading.refusal));
    if (reading.kind == text::PageKind::Unreadable) return Refused(kUnreadableReason);
    FetchResult result{FetchResult::Kind::Page, {}, {}};
    result.page.links.reserve(static_cast<std::size_t>(reading.count));
    for (int i = 0; i < reading.count; ++i) result.page.links.push_back(LinkList[i]);
    if (reading.classic) {
        result.page.firstRank = kLinksPerPage * page;
        result.page.hasNext = reading.count >= kLinksPerPage;
    } else {
        // Pages read by their titles rank as the engine's do: after every link seen so far, and
        // the scan goes on while the page offers a next one.
        result.page.firstRank = linksSeen;
        result.page.hasNext = reading.hasNext;
    }
    return result;
}

bool ChallengeOrConsent(text::ServiceRefusal refusal) {
    return refusal == text::ServiceRefusal::Challenge || refusal == text::ServiceRefusal::Consent;
}

}  // namespace

std::unique_ptr<THTTPGet> MakeSearchClient() {
    auto http = std::make_unique<THTTPGet>();
    http->AcceptTypes = "*/*";
    http->Agent = "Placewatch/1.1";
    return http;
}

PageSource::PageSource(THTTPGet& http, bool unattended) : http_(http), unattended_(unattended) {}

bool PageSource::RetryPause() {
    Sleep(kRetryPauseMs);
    // A stop that came during the pause is seen before another request goes out.
    Application->ProcessMessages();
    return SearchActive;
}

bool PageSource::EngineRunEnded() {
    // Nobody waits for an engine page once the window is to close: what the engine would still
    // ask (its pause, its page, a window for the user) is given up, and so is the rest of the run.
    if (SearchActive && !Application->Terminated()) return false;
    SearchActive = false;
    return true;
}

PageSource::~PageSource() = default;

void PageSource::SetPause(browser::PauseRange pause) {
    pause_ = pause;
    if (engine_) engine_->SetPause(pause);
}

FetchResult PageSource::Fetch(const std::string& url, int page, int linksSeen,
                              const std::string& keyword, browser::Device device,
                              const std::string& site) {
    lastRead_.clear();
    pageAsked_ = page;
    FetchResult result = FetchPage(url, page, linksSeen, keyword, device);
    if (result.kind == FetchResult::Kind::Refused || result.kind == FetchResult::Kind::Failed)
        KeepWhatWasRead(result, keyword, site);
    return result;
}

void PageSource::KeepWhatWasRead(FetchResult& result, const std::string& keyword,
                                 const std::string& site) {
    if (lastRead_.empty()) return;
    const std::string path = browser::KeepPage(StateFolder() + base::statefiles::kBrowserProfile,
                                               lastRead_, keyword, site, std::time(nullptr));
    lastRead_.clear();
    if (path.empty()) return;
    const std::string kept = "the page read is kept as " + PathForMessage(path);
    result.reason = result.reason.empty() ? kept : result.reason + " (" + kept + ")";
}

ScannedPage PageSource::EngineRanks(const browser::EnginePage& page, int linksSeen) const {
    // The classic rule's links rank ten a page, as the plain client ranks them; today's pages
    // hold fewer results: their links rank after all links seen so far, and the scan goes on
    // while the page offers a next one.
    if (page.classic)
        return {page.links, kLinksPerPage * pageAsked_,
                page.links.size() >= std::size_t(kLinksPerPage)};
    return {page.links, linksSeen, page.hasNext};
}

FetchResult PageSource::FetchPage(const std::string& url, int page, int linksSeen,
                                  const std::string& keyword, browser::Device device) {
    if (!refusal_.empty()) return Refused(refusal_);
    // The plain client cannot ask as a phone's browser does.
    if (device == browser::Device::Mobile) {
        if (!browserEnabled_) {
            ShowMessage(kPhoneNeedsEngineMessage);
            return Refused(kPhoneNeedsEngineMessage);
        }
        if (!turns_) return FetchThroughEngine(url, linksSeen, keyword, device);
    }
    if (turns_ && (serviceAskedForEngine_ || device == browser::Device::Mobile))
        return FetchEngineInTurn(url, linksSeen, keyword, device);
    if (turns_) return FetchPlainInTurn(url, page, linksSeen, keyword);
    if (serviceAskedForEngine_) return FetchThroughEngine(url, linksSeen, keyword);
    return FetchPlain(url, page, linksSeen, keyword);
}

FetchResult PageSource::FetchPlain(const std::string& url, int page, int linksSeen,
                                   const std::string& keyword) {
    http_.URL = url;
    text::PageReading reading;
    std::string foreignHost;  // where the last attempt's page was, when no host of the service
    for (int attempt = 1; attempt <= kFetchAttempts; ++attempt) {
        if (attempt > 1 && !RetryPause()) return {FetchResult::Kind::Stopped, {}, {}};
        // A refused start means a download is still outstanding (a stopped scan's): its report
        // belongs to that scan, so it is let through and then our own download is started.
        while (!http_.GetString()) Application->HandleMessage();
        FetchPending = true;
        while (FetchPending) Application->HandleMessage();
        if (!FetchSucceeded) continue;
        if (FetchedText.empty())
            return {FetchResult::Kind::Failed, {}, "the service sent an empty page"};
        // Only the service's page without results is one; any other page without a link is a
        // failed attempt, never a keyword without results.
        reading = text::ReadResultPage(FetchedText, http_.EffectiveURL, LinkList);
        // A redirect elsewhere leads to someone else's page: neither its results nor its
        // challenge are the service's.
        const bool results =
            reading.kind == text::PageKind::Results || reading.kind == text::PageKind::NoResults;
        const bool asksForPerson = reading.refusal == text::ServiceRefusal::Challenge ||
                                   reading.refusal == text::ServiceRefusal::Consent;
        foreignHost = browser::HostOf(http_.EffectiveURL);
        if (results ? !browser::IsResultHost(foreignHost)
                    : asksForPerson && !browser::IsServiceHost(foreignHost))
            continue;
        foreignHost.clear();
        if (results) break;
        if (reading.kind != text::PageKind::Refused) continue;
        if (reading.refusal == text::ServiceRefusal::JavaScriptRequired && browserEnabled_) {
            serviceAskedForEngine_ = true;
            return FetchThroughEngine(url, linksSeen, keyword);
        }
        if (unattended_ && ChallengeOrConsent(reading.refusal)) return AskedForPerson();
    }
    if (!FetchSucceeded) return {FetchResult::Kind::Failed, {}, http_.ErrorReason()};
    if (!foreignHost.empty()) return Refused(ForeignPageReason(reading, foreignHost));
    return PageOf(reading, page, linksSeen);
}

FetchResult PageSource::FetchThroughEngine(const std::string& url, int linksSeen,
                                           const std::string& keyword, browser::Device device) {
    if (!engine_) {
        engine_ =
            std::make_unique<browser::Engine>(StateFolder() + base::statefiles::kBrowserProfile);
        engine_->SetUnattended(unattended_);
        engine_->SetPause(pause_);
    }
    for (int attempt = 1; attempt <= kFetchAttempts; ++attempt) {
        if (attempt > 1 && !RetryPause()) return {FetchResult::Kind::Stopped, {}, {}};
        if (EngineRunEnded()) return {FetchResult::Kind::Stopped, {}, {}};
        engine_->Start(url, keyword, device);
        while (engine_->Pending()) {
            if (EngineRunEnded()) {
                engine_->Cancel();
                return {FetchResult::Kind::Stopped, {}, {}};
            }
            Application->HandleMessage();
        }
        if (engine_->Succeeded())
            return {FetchResult::Kind::Page, EngineRanks(engine_->Page(), linksSeen), {}};
        lastRead_ = engine_->Snapshot();
        if (unattended_ && engine_->AskedForPerson()) return AskedForPerson();
        // A helper that is not there will not be there in five seconds either, nor a folder; and
        // a user who closed the service's window has answered it.
        if (engine_->HelperMissing() || engine_->ProfileUnusable() || engine_->WindowClosed())
            break;
    }
    // Without a screen nobody can answer the service: say so before "Error!".
    if (engine_->AskedForPerson()) {
        ShowMessage(kAskedForPersonMessage);
        return Refused(kAskedForPersonMessage);
    }
    // A program without its engine says so once a run; every check still says "Error!".
    if ((engine_->HelperMissing() || engine_->ProfileUnusable()) && !missingHelperShown_) {
        missingHelperShown_ = true;
        ShowMessage(engine_->HelperMissing() ? std::string(browser::kHelperMissingMessage)
                                             : AsSentence(engine_->FailureReason()));
    }
    return Refused(engine_->FailureReason());
}

// ---- Many proxies ------------------------------------------------------------------------------

void PageSource::SetProxies(std::vector<text::ProxyEntry> proxies, std::chrono::minutes rest) {
    proxyEngines_.clear();
    turns_.reset();
    lastProxyHost_.clear();
    if (proxies.empty()) return;
    proxyEngines_.resize(proxies.size());
    turns_ = std::make_unique<browser::ProxyTurns>(std::move(proxies), pause_, rest);
}

std::vector<std::string> PageSource::RestingProxies() const {
    std::vector<std::string> hosts;
    if (turns_)
        for (std::size_t i : turns_->RestingAt()) hosts.push_back(turns_->Proxy(i).host);
    return hosts;
}

FetchResult PageSource::EveryProxyRests() const {
    // Each address has met the challenge or failed again and again: asking on would only tell
    // the service the same addresses keep knocking.
    FetchResult result = unattended_ ? AskedForPerson() : Refused();
    result.reason = "every proxy rests after a challenge or three failures in a row";
    return result;
}

std::optional<std::size_t> PageSource::TakeTurn(FetchResult& result,
                                                std::optional<std::size_t> avoid) {
    const std::optional<std::size_t> next = turns_->Next(browser::ProxyTurns::Clock::now(), avoid);
    if (!next) {
        result = EveryProxyRests();
        return std::nullopt;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(turns_->Wait(*next)).count();
    if (wait > 0 && !PauseHandlingMessages(unsigned(wait), [] { return SearchActive; })) {
        result = {FetchResult::Kind::Stopped, {}, {}};
        return std::nullopt;
    }
    turns_->Started(*next);
    lastProxyHost_ = turns_->Proxy(*next).host;
    return next;
}

FetchResult PageSource::FetchPlainInTurn(const std::string& url, int page, int linksSeen,
                                         const std::string& keyword) {
    http_.URL = url;
    text::PageReading reading;
    std::string reason;
    std::string foreignHost;  // where the last attempt's page was, when no host of the service
    std::optional<std::size_t> failed;
    // A challenge is the address's, not the keyword's: it rests that proxy and takes no attempt.
    for (int attempt = 1; attempt <= kFetchAttempts;) {
        FetchResult result;
        const std::optional<std::size_t> proxy = TakeTurn(result, failed);
        if (!proxy) return result;
        http_.Proxy = turns_->Proxy(*proxy).url;
        while (!http_.GetString()) Application->HandleMessage();
        FetchPending = true;
        while (FetchPending) Application->HandleMessage();
        http_.Proxy.clear();
        failed = proxy;
        if (!FetchSucceeded) {
            reason = http_.ErrorReason();
            turns_->Failed(*proxy);
            ++attempt;
            continue;
        }
        if (FetchedText.empty()) {
            turns_->Failed(*proxy);
            return {FetchResult::Kind::Failed, {}, "the service sent an empty page"};
        }
        reading = text::ReadResultPage(FetchedText, http_.EffectiveURL, LinkList);
        const bool results =
            reading.kind == text::PageKind::Results || reading.kind == text::PageKind::NoResults;
        // A redirect elsewhere leads to someone else's page: neither its results nor its
        // challenge are the service's, nor the proxy's fault.
        foreignHost = browser::HostOf(http_.EffectiveURL);
        if (results ? !browser::IsResultHost(foreignHost)
                    : ChallengeOrConsent(reading.refusal) && !browser::IsServiceHost(foreignHost)) {
            ++attempt;
            continue;
        }
        foreignHost.clear();
        if (results) {
            turns_->Succeeded(*proxy);
            return PageOf(reading, page, linksSeen);
        }
        if (reading.kind == text::PageKind::Refused &&
            reading.refusal == text::ServiceRefusal::JavaScriptRequired && browserEnabled_) {
            serviceAskedForEngine_ = true;
            return FetchEngineInTurn(url, linksSeen, keyword, browser::Device::Desktop);
        }
        if (reading.kind == text::PageKind::Refused && ChallengeOrConsent(reading.refusal)) {
            turns_->Challenged(*proxy);
            continue;
        }
        turns_->Failed(*proxy);
        ++attempt;
    }
    if (turns_->RestingAt().size() == turns_->Count()) return EveryProxyRests();
    if (!FetchSucceeded) return {FetchResult::Kind::Failed, {}, reason};
    if (!foreignHost.empty()) return Refused(ForeignPageReason(reading, foreignHost));
    return PageOf(reading, page, linksSeen);
}

FetchResult PageSource::FetchEngineInTurn(const std::string& url, int linksSeen,
                                          const std::string& keyword, browser::Device device) {
    std::string reason;
    std::optional<std::size_t> failed;
    for (int attempt = 1; attempt <= kFetchAttempts;) {
        FetchResult result;
        const std::optional<std::size_t> proxy = TakeTurn(result, failed);
        if (!proxy) return result;
        failed = proxy;
        std::unique_ptr<browser::Engine>& engine = proxyEngines_[*proxy];
        if (!engine) {
            // Cookies and consent belong to an address: each proxy has a profile of its own.
            const text::ProxyEntry& entry = turns_->Proxy(*proxy);
            const std::string profiles = StateFolder() + base::statefiles::kBrowserProfile;
            // The engine makes its own folder, not the one it lies in.
            ::mkdir(profiles.c_str(), 0755);
            engine = std::make_unique<browser::Engine>(profiles + "/proxy-" + entry.host + "-" +
                                                       std::to_string(entry.port));
            engine->SetUnattended(unattended_);
            engine->SetProxy(entry.address);
        }
        engine->Start(url, keyword, device);
        while (engine->Pending()) {
            if (!SearchActive || (Application->Terminated() && engine->ServiceWindowShown())) {
                engine->Cancel();
                return {FetchResult::Kind::Stopped, {}, {}};
            }
            Application->HandleMessage();
        }
        if (engine->Succeeded()) {
            turns_->Succeeded(*proxy);
            return {FetchResult::Kind::Page, EngineRanks(engine->Page(), linksSeen), {}};
        }
        reason = engine->FailureReason();
        lastRead_ = engine->Snapshot();
        if (engine->AskedForPerson()) {
            turns_->Challenged(*proxy);
            continue;
        }
        turns_->Failed(*proxy);
        ++attempt;
        if (engine->HelperMissing()) {
            if (!missingHelperShown_) {
                missingHelperShown_ = true;
                ShowMessage(browser::kHelperMissingMessage);
            }
            break;
        }
    }
    if (turns_->RestingAt().size() == turns_->Count()) return EveryProxyRests();
    return Refused(reason);
}
}  // namespace checking
