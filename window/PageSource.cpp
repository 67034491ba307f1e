#include "window/PageSource.h"

#include "base/Files.h"
#include "base/StateFileNames.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "text/GoogleUtils.h"
#include "text/ServiceRefusal.h"
#include "window/GoogleU1.h"

using namespace platform;

namespace {

constexpr int kFetchAttempts = 3;
constexpr unsigned kRetryPauseMs = 5000;
constexpr int kLinksPerPage = 10;
constexpr const char* kAskedForPersonMessage =
    "The search service asked for a person to answer it, and no window can be shown here.";

FetchResult Refused(std::string reason = {}) {
    return {FetchResult::Kind::Refused, {}, std::move(reason)};
}

// In a scheduled run nobody answers a challenge, and asking again only keeps knocking.
FetchResult AskedForPerson() {
    FetchResult result = Refused(kAskedForPersonMessage);
    result.askedForPerson = true;
    return result;
}

}  // namespace

PageSource::PageSource(THTTPGet& http, bool unattended) : http_(http), unattended_(unattended) {}

PageSource::~PageSource() = default;

FetchResult PageSource::Fetch(const std::string& url, int page, int linksSeen,
                              const std::string& keyword) {
    if (engine_) return FetchThroughEngine(url, linksSeen, keyword);
    return FetchPlain(url, page, keyword);
}

FetchResult PageSource::FetchPlain(const std::string& url, int page, const std::string& keyword) {
    http_.URL = url;
    bool refused = false;
    for (int attempt = 1; attempt <= kFetchAttempts; ++attempt) {
        if (attempt > 1) Sleep(kRetryPauseMs);
        // A refused start means a download is still outstanding (a stopped scan's): its report
        // belongs to that scan, so it is let through and then our own download is started.
        while (!http_.GetString()) Application->HandleMessage();
        FetchPending = true;
        while (FetchPending) Application->HandleMessage();
        if (!FetchSucceeded) continue;
        // A page in place of the results is a failed attempt, never a keyword without results.
        const ServiceRefusal refusal = RefusedPageKind(FetchedText, http_.EffectiveURL);
        refused = refusal != ServiceRefusal::None;
        if (!refused) break;
        if (refusal == ServiceRefusal::JavaScriptRequired && browserEnabled_)
            return FetchThroughEngine(url, 0, keyword);
        if (unattended_ &&
            (refusal == ServiceRefusal::Challenge || refusal == ServiceRefusal::Consent))
            return AskedForPerson();
    }
    if (refused) return Refused();
    if (!FetchSucceeded || FetchedText.empty()) return {};
    FetchResult result{FetchResult::Kind::Page, {}, {}};
    const int count = ExtractResultLinks(FetchedText, LinkList);
    result.page.links.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) result.page.links.push_back(LinkList[i]);
    result.page.firstRank = kLinksPerPage * page;
    result.page.hasNext = count >= kLinksPerPage;
    return result;
}

FetchResult PageSource::FetchThroughEngine(const std::string& url, int linksSeen,
                                           const std::string& keyword) {
    if (!engine_) {
        engine_ = std::make_unique<browser::Engine>(StateFolder() + statefiles::kBrowserProfile);
        engine_->SetUnattended(unattended_);
    }
    for (int attempt = 1; attempt <= kFetchAttempts; ++attempt) {
        if (attempt > 1) Sleep(kRetryPauseMs);
        engine_->Start(url, keyword);
        while (engine_->Pending()) {
            // A stop ends the wait; so does closing the main window while the engine waits on
            // the user in its own window. Otherwise a close lets the fetch end, as any fetch.
            if (!SearchActive || (Application->Terminated() && engine_->ServiceWindowShown())) {
                engine_->Cancel();
                return {FetchResult::Kind::Stopped, {}, {}};
            }
            Application->HandleMessage();
        }
        if (engine_->Succeeded()) {
            // Today's pages hold fewer than ten results: their links rank after all links seen
            // so far, and the scan goes on while the page offers a next one.
            const browser::EnginePage& page = engine_->Page();
            return {FetchResult::Kind::Page, {page.links, linksSeen, page.hasNext}, {}};
        }
        if (unattended_ && engine_->AskedForPerson()) return AskedForPerson();
    }
    // Without a screen nobody can answer the service: say so before "Error!".
    if (engine_->AskedForPerson()) {
        ShowMessage(kAskedForPersonMessage);
        return Refused(kAskedForPersonMessage);
    }
    return Refused();
}
