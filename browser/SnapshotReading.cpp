#include "browser/SnapshotReading.h"

#include "base/Classes.h"
#include "browser/ServiceAddress.h"
#include "text/GoogleUtils.h"
#include "text/Punycode.h"
#include "text/ResultShape.h"

namespace browser {

namespace {

std::string SchemeOf(std::string_view url) {
    return std::string(url.substr(0, url.find(':')));
}

SnapshotReading Failure(std::string reason) {
    return {SnapshotReading::Kind::Failed, {}, std::move(reason)};
}

}  // namespace

bool ShowsTitles(std::string_view html) {
    // The serialised document writes element names in small letters and attributes in double
    // quotes.
    return html.find("<" + std::string(text::shape::kTitleTag)) != std::string_view::npos ||
           html.find("role=\"" + std::string(text::shape::kTitleRole) + "\"") !=
               std::string_view::npos;
}

SnapshotReading ReadSnapshot(const EngineSnapshot& snapshot) {
    if (snapshot.how == "empty") return Failure("the service sent an empty page");
    base::TStringList links;
    const text::PageReading reading = text::ReadResultPage(snapshot.html, snapshot.url, links);
    // The challenge comes with an error status; any other error page is no answer.
    const bool needsPerson = reading.kind == text::PageKind::Refused &&
                             (reading.refusal == text::ServiceRefusal::Challenge ||
                              reading.refusal == text::ServiceRefusal::Consent);
    // Only the service's own pages may ask for a person (the helper's window says so where
    // another does). Only its result hosts show its results, and only over https, as they were
    // asked: a page that went elsewhere, or came back over plain http, could have been written by
    // anyone on the way.
    if (needsPerson) return {SnapshotReading::Kind::AskPerson, {}, {}};
    const std::string host = text::HostOf(snapshot.url);
    const std::string hostWords =
        host.empty() ? SchemeOf(snapshot.url) + " page" : text::HostForReason(host);
    if (!IsResultHost(host))
        return Failure("the page went to " + hostWords +
                       " instead of showing the service's results");
    if (SchemeOf(snapshot.url) != "https")
        return Failure("the page of " + hostWords +
                       " came without https, so its results could have been changed on the way "
                       "and were not taken");
    if (snapshot.how.rfind("http ", 0) == 0)
        return Failure("the service answered with HTTP status " + snapshot.how.substr(5));
    switch (reading.kind) {
        case text::PageKind::Results:
        case text::PageKind::NoResults: {
            SnapshotReading out{SnapshotReading::Kind::Page, {}, {}};
            out.page.links.reserve(std::size_t(links.Count()));
            for (int i = 0; i < links.Count(); ++i) out.page.links.push_back(links[i]);
            out.page.hasNext = reading.hasNext;
            out.page.classic = reading.classic;
            return out;
        }
        case text::PageKind::Refused:
            return Failure("the service's page that asks for JavaScript stood in place of results");
        case text::PageKind::Unreadable:
            break;
    }
    SnapshotReading out =
        Failure(ShowsTitles(snapshot.html) ? kUnknownShapeReason
                : snapshot.how == "unsettled"
                    ? "the page kept changing and showed no result Placewatch can read"
                    : "the page showed no result, and it is not the service's page for a keyword "
                      "without results");
    out.unread = true;
    return out;
}

}  // namespace browser
