#include "text/ResultShape.h"

#include <algorithm>
#include <unordered_set>

#include "base/Ascii.h"
#include "text/UrlHost.h"

namespace text::shape {

const std::vector<std::string_view> kColumnIds = {"center_col", "rcnt", "main", "res",
                                                  "search",     "rso",  "ires"};

const std::vector<std::string_view> kLeftOutIds = {
    "tads",     "tadsb", "bottomads", "tvcap", "mbEnd",  "rhs",   "rhs_block",
    "botstuff", "brs",   "extrares",  "bres",  "lu_map", "lclbox"};
const std::vector<std::string_view> kLeftOutTags = {"g-scrolling-carousel", "g-section-with-header",
                                                    "g-accordion-expander", "g-inner-card"};
const std::vector<std::string_view> kLeftOutClasses = {
    "related-question-pair", "ads-ad", "commercial-unit-desktop-top", "commercial-unit-desktop-rhs",
    "cu-container"};
const std::vector<std::string_view> kLeftOutAttributes = {"data-text-ad", "data-initq",
                                                          "data-local-attribute"};
const std::vector<std::string_view> kLeftOutRoles = {"complementary"};

const std::vector<std::string_view> kPanelIds = {"kp-wp-tab-overview"};
const std::vector<std::string_view> kPanelClasses = {"kp-wholepage", "knowledge-panel"};

const std::vector<std::string_view> kAdIds = {"tads", "tadsb", "bottomads", "mbEnd"};
const std::vector<std::string_view> kLocalPackIds = {"lclbox", "lu_map"};
const std::vector<std::string_view> kSideIds = {"rhs", "rhs_block"};
const std::vector<std::string_view> kImagesIds = {"iur", "imagebox", "imagebox_bigimages"};
const std::vector<std::string_view> kShoppingClasses = {
    "commercial-unit-desktop-top", "commercial-unit-desktop-rhs", "cu-container", "pla-unit"};

const std::vector<std::string_view> kPaginationIds = {"navcnt", "nav", "foot", "botnav"};
const std::vector<std::string_view> kPaginationTags = {"footer"};
const std::vector<std::string_view> kPaginationRoles = {"navigation"};
const std::vector<std::string_view> kNextIds = {"pnnext"};

namespace {

// The first path segment of the service's own addresses that lead to no result: the search
// itself, its redirects, ads, image results, settings, sign-in, the interstitials, the lists of
// local services and the service's scripts and pings. Its other pages (the home page, images,
// advanced search, Maps) are results where they stand as results.
// The first path segments of its ad clicks, among those.
const std::vector<std::string_view> kAdPaths = {"aclk", "pagead"};
const std::vector<std::string_view> kServicePaths = {
    "search",   "url",         "aclk",  "pagead",       "imgres",   "preferences",
    "setprefs", "httpservice", "sorry", "interstitial", "complete", "localservices",
    "gen_204",  "client_204",  "xjs",   "async"};

// Path segments of the service's sign-in, on its accounts host or its own (the old
// /accounts/ServiceLogin): its other accounts pages are results where they stand.
const std::vector<std::string_view> kSignInSegments = {"servicelogin", "signin", "accountchooser",
                                                       "login"};
constexpr std::string_view kAccountsLabel = "accounts.google.";

// Hosts of the service that never hold a result: ads, consent (a suffix after a dot or the
// whole host, or a label before the service's domain).
const std::vector<std::string_view> kAdHosts = {"googleadservices.com", "doubleclick.net"};
const std::vector<std::string_view> kServiceLabels = {"consent.google."};

// Whether a path's first segments name the sign-in.
bool IsSignIn(std::string_view path) {
    for (int depth = 0; depth < 3 && !path.empty(); ++depth) {
        path.remove_prefix(path[0] == '/' ? 1 : 0);
        const std::string_view segment = path.substr(0, path.find('/'));
        for (std::string_view sign : kSignInSegments)
            if (base::ascii::SameNoCase(segment, sign)) return true;
        path.remove_prefix(segment.size());
    }
    return false;
}

// The service's redirects name their target in one of these parameters, the first preferred:
// the old ones carried the keyword in q and the target in url.
const std::vector<std::string_view> kRedirectParameters = {"url", "q"};

constexpr int kMostRedirects = 3;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Whether host (any letter case) is domain or ends in "." and domain: a lookalike that only ends
// in its letters is someone else's.
bool HostEndsWith(std::string_view host, std::string_view domain) {
    if (base::ascii::SameNoCase(host, domain)) return true;
    return host.size() > domain.size() &&
           base::ascii::SameNoCase(host.substr(host.size() - domain.size()), domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

// The host a result page was asked of, with or without "www."; narrower than the engine's
// IsServiceHost, which also takes the service's other subdomains and consent hosts for its window.
bool IsSearchHost(std::string_view host, std::string_view service) {
    auto bare = [](std::string_view h) {
        return base::ascii::StartsWithNoCase(h, "www.") ? h.substr(4) : h;
    };
    return !host.empty() && base::ascii::SameNoCase(bare(host), bare(service));
}

// Whether link begins "http://" or "https://", in any letter case.
bool IsAbsoluteWeb(std::string_view link) {
    if (link.size() < 7 || base::ascii::Lower(link[0]) != 'h' ||
        base::ascii::Lower(link[1]) != 't' || base::ascii::Lower(link[2]) != 't' ||
        base::ascii::Lower(link[3]) != 'p')
        return false;
    const std::string_view rest = link.substr(base::ascii::Lower(link[4]) == 's' ? 5 : 4);
    return rest.substr(0, 3) == "://";
}

// The value of the first redirect parameter in query that names an address.
std::string RedirectTarget(std::string_view query) {
    for (std::string_view wanted : kRedirectParameters) {
        std::size_t start = 0;
        while (start <= query.size()) {
            std::size_t end = query.find('&', start);
            if (end == std::string_view::npos) end = query.size();
            const std::string_view pair = query.substr(start, end - start);
            const std::size_t eq = pair.find('=');
            if (eq != std::string_view::npos &&
                base::ascii::Lowered(pair.substr(0, eq)) == wanted) {
                std::string value = PercentDecoded(pair.substr(eq + 1));
                if (IsAbsoluteWeb(value) || (value.size() > 1 && value[0] == '/')) return value;
            }
            start = end + 1;
        }
    }
    return {};
}

// What reading one title's address needs beyond the address, kept from title to title so that
// an address that is no result costs no allocation.
struct Scratch {
    std::string absolute;
    std::string host;
};

TitleTarget Read(std::string_view href, const std::string& service, int redirects,
                 Scratch& scratch) {
    while (!href.empty() && IsBlank(href.front())) href.remove_prefix(1);
    while (!href.empty() && IsBlank(href.back())) href.remove_suffix(1);
    std::string_view absolute;
    if (href.substr(0, 2) == "//") {
        scratch.absolute.assign("https:").append(href);
        absolute = scratch.absolute;
    } else if (!href.empty() && href[0] == '/') {
        scratch.absolute.assign("https://").append(service).append(href);
        absolute = scratch.absolute;
    } else if (IsAbsoluteWeb(href)) {
        absolute = href;
    } else {
        return {};  // a script, a fragment, mail, a path relative to the page
    }
    auto result = [&] { return TitleTarget{Target::Result, std::string(absolute), false}; };

    const std::string_view host = HostView(absolute, scratch.host);
    if (host.empty()) return {};

    for (std::string_view ad : kAdHosts)
        if (HostEndsWith(host, ad)) return {Target::Service, {}, true};
    for (std::string_view label : kServiceLabels)
        if (base::ascii::StartsWithNoCase(host, label)) return {Target::Service, {}, false};
    const bool searchHost = IsSearchHost(host, service);
    const bool accounts = base::ascii::StartsWithNoCase(host, kAccountsLabel);
    if (!searchHost && !accounts) return result();

    const std::size_t hostStart = absolute.find("://") + 3;
    std::size_t hostEnd = hostStart;
    while (hostEnd < absolute.size() && absolute[hostEnd] != '/' && absolute[hostEnd] != '?' &&
           absolute[hostEnd] != '#')
        ++hostEnd;
    std::string_view rest = absolute.substr(hostEnd);
    const std::size_t fragment = rest.find('#');
    rest = rest.substr(0, fragment);
    const std::size_t question = rest.find('?');
    const std::string_view path = rest.substr(0, question);
    if (IsSignIn(path)) return {Target::Service, {}, false};
    if (!searchHost) return result();
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    std::string_view segment = path.empty() ? path : path.substr(1);
    segment = segment.substr(0, segment.find('/'));
    const std::string first = base::ascii::Lowered(segment);

    if (first == "url") {
        const std::string target = RedirectTarget(query);
        if (target.empty() || redirects >= kMostRedirects) return {};
        return Read(target, service, redirects + 1, scratch);
    }
    if (std::find(kServicePaths.begin(), kServicePaths.end(), first) != kServicePaths.end())
        return {Target::Service,
                {},
                std::find(kAdPaths.begin(), kAdPaths.end(), first) != kAdPaths.end()};
    // The service's home page, Maps, its business pages: results like any other.
    return result();
}

}  // namespace

TitleTarget ReadTitleHref(std::string_view href, std::string_view serviceHost) {
    Scratch scratch;
    return Read(href, base::ascii::Lowered(serviceHost), 0, scratch);
}

TitleReading ReadTitles(const std::vector<Title>& titles, std::string_view serviceHost,
                        const std::vector<int>& enclosing) {
    std::vector<TitleView> views;
    views.reserve(titles.size());
    for (const Title& title : titles) views.push_back({title.href, title.block});
    return ReadTitles(views, serviceHost, enclosing);
}

TitleReading ReadTitles(const std::vector<TitleView>& titles, std::string_view serviceHost,
                        const std::vector<int>& enclosing) {
    const std::string service = base::ascii::Lowered(serviceHost);
    TitleReading out;
    out.links.reserve(titles.size());
    std::unordered_set<int> blocksTaken;
    std::vector<bool> enclosedTaken(enclosing.size());
    Scratch scratch;
    auto taken = [&](int block) {
        return std::size_t(block) < enclosedTaken.size() ? bool(enclosedTaken[std::size_t(block)])
                                                         : blocksTaken.count(block) > 0;
    };
    auto takenAround = [&](int block) {
        for (int depth = 0; block >= 0 && depth <= int(enclosing.size()); ++depth) {
            if (taken(block)) return true;
            block = std::size_t(block) < enclosing.size() ? enclosing[std::size_t(block)] : -1;
        }
        return false;
    };
    for (const TitleView& title : titles) {
        // A sitelink leads wherever it leads; it is none of the page's results.
        if (title.block >= 0 && takenAround(title.block)) continue;
        TitleTarget target = Read(title.href, service, 0, scratch);
        if (target.kind == Target::Service) {
            out.ads += target.ad;
            continue;
        }
        if (title.block >= 0) {
            if (std::size_t(title.block) < enclosedTaken.size())
                enclosedTaken[std::size_t(title.block)] = true;
            else
                blocksTaken.insert(title.block);
        }
        ++out.titles;
        if (target.kind == Target::Result) out.links.push_back(std::move(target.link));
    }
    return out;
}

bool IsPageNumber(std::string_view text) {
    return !text.empty() && text.size() <= 4 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace text::shape
