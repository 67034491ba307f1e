#include "support/SearchService.h"

#include <cstdio>
#include <string_view>

namespace testsupport {

namespace {

// A JavaScript string literal that survives being inside a <script> element.
std::string JsString(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that the bytes of a UTF-8 character stay above 0x20 and pass through as they
    // are. With a signed char they would be negative and be escaped one by one.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c == '<' || c == '>' || c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The links as a JavaScript array literal, in order.
std::string JsArray(const std::vector<std::string>& links) {
    std::string out = "[";
    for (const std::string& link : links) {
        // Anything longer than the opening bracket means a link was already written. This holds
        // for an empty link too, as its literal still has two quotes.
        if (out.size() > 1) out += ',';
        out += JsString(link);
    }
    return out + "]";
}

// The start parameter of a request line's target; 0 when missing.
int StartOf(const std::string& target) {
    // The '&' is part of the search, so start counts only when another parameter comes before it;
    // "/search?start=10" gives 0.
    const std::size_t at = target.find("&start=");
    // Skips the seven characters of "&start=". The conversion stops at the first character that is
    // no digit, so "&start=20 HTTP/1.1" gives 20.
    return at == std::string::npos ? 0 : std::atoi(target.c_str() + at + 7);
}

// The value of parameter name in a request line's target; "" when missing.
std::string ParameterOf(const std::string& line, const std::string& name) {
    // For "GET /search?q=k&gl=de HTTP/1.1" and "gl", target becomes "?q=k&gl=de". Requiring '?' or
    // '&' in front of the name keeps a longer name that ends in "gl" from matching. The value is
    // returned as sent, without percent decoding.
    const std::size_t query = line.find('?');
    if (query == std::string::npos) return {};
    const std::string target = line.substr(query, line.find(' ', query) - query);
    for (const char* before : {"?", "&"}) {
        const std::size_t at = target.find(before + name + "=");
        if (at == std::string::npos) continue;
        // Steps over the separator, the name and the '='. In "?q=k&gl=de" the match is at 4, so
        // the value starts at 4 + 1 + 2 + 1 = 8 and runs to the next '&' or the end.
        const std::size_t from = at + 1 + name.size() + 1;
        return target.substr(from, target.find('&', from) - from);
    }
    return {};
}

std::string ResultsPage(const std::vector<std::string>& links, bool next, int start,
                        const std::string& script) {
    // The fixed links are decoys around the results: an ad, a link without a heading, and headed
    // links to the service's own pages. The box #rso starts empty, because a script fills it
    // later.
    std::string page =
        "<!doctype html><html><head><title>results</title></head><body>"
        "<div id=\"tads\"><a href=\"http://ad.example/offer\"><h3>Sponsored</h3></a></div>"
        "<div id=\"search\"><div id=\"rso\"></div>"
        "<a href=\"http://noheading.example/\">a link without a heading</a>"
        "<a href=\"/search?q=related\"><h3>Related searches</h3></a>"
        "<a href=\"http://www.google.com/preferences\"><h3>Search settings</h3></a>"
        "</div>";
    // Offsets move in tens, so the page at start 10 links to start 20.
    if (next)
        page += "<a id=\"pnnext\" href=\"/search?q=x&start=" + std::to_string(start + 10) +
                "\"><span>Next</span></a>";
    // The page tells the service what its browser made of it, as a page's scripts can see it.
    page +=
        "<script>new Image().src = '/device?width=' + window.innerWidth + '&touch=' + "
        "navigator.maxTouchPoints + '&coarse=' + matchMedia('(pointer: coarse)').matches + "
        "'&ontouch=' + ('ontouchstart' in window);</script>";
    // The results are added 20 ms after the load event, so neither the raw HTML nor a look at the
    // page right at load shows them as links. A reader has to wait for the scripts. The href is
    // set from the link's text just as the test gave it.
    page += "<script>var results = " + JsArray(links) +
            ";\n"
            "window.addEventListener('load', function () { setTimeout(function () {\n"
            "  var rso = document.getElementById('rso');\n"
            "  results.forEach(function (link) {\n"
            "    var a = document.createElement('a'); a.setAttribute('href', link);\n"
            "    var h = document.createElement('h3'); h.textContent = 'Result';\n"
            "    a.appendChild(h); rso.appendChild(a); });\n"
            "}, 20); });</script>";
    // Goes in unescaped, after the script that schedules the results, so it runs before they are
    // added. A "</script>" inside it would end the element.
    if (!script.empty()) page += "<script>" + script + "</script>";
    return page + "</body></html>";
}

}  // namespace

bool FromBrowser(const std::string& head) {
    // Decides which half of Answer a request gets. A client without a User-Agent that contains
    // "Chrome/" counts as plain.
    return HeaderValue(head, "User-Agent").find("Chrome/") != std::string::npos;
}

std::string InterstitialPage() {
    // The refresh sits in a noscript element, so it takes effect just in clients that don't run
    // scripts. There is no result link on the page to find.
    return "<html><head><noscript><meta content=\"0;url=/httpservice/retry/enablejs?sei=t3st\" "
           "http-equiv=\"refresh\"></noscript></head><body><noscript><div>Please click "
           "<a href=\"/httpservice/retry/enablejs?sei=t3st\">here</a> if you are not redirected "
           "within a few seconds.</div></noscript><div id=\"yvlrue\">If you're having trouble "
           "accessing Google Search, please click here.</div></body></html>";
}

std::string ChallengePage() {
    // The button sets the cookie that Answer looks for and reloads, so the next request passes the
    // gate. Name and value must stay the same in both places. Both handlers return false to keep
    // the form from being submitted instead.
    return "<html><body><p>Our systems have detected unusual traffic from your computer "
           "network.</p><form id=\"captcha-form\" onsubmit=\"return false\">"
           "<button id=\"answer\" style=\"width:200px;height:60px\" onclick=\"document.cookie="
           "'GOOGLE_ABUSE_EXEMPTION=1; path=/'; location.reload(); return false;\">"
           "I'm not a robot</button></form></body></html>";
}

std::string ConsentPage() {
    // Works like the challenge, with SOCS=1 as the cookie Answer looks for. Its max-age of
    // 31536000 seconds is 365 days, whereas the challenge's cookie has no max-age and ends with
    // the browser session.
    return "<html><body><p>Before you continue</p><form action=\"https://consent.google.com/save\""
           " method=\"post\" onsubmit=\"return false\"><button id=\"agree\" "
           "style=\"width:200px;height:60px\" onclick=\"document.cookie='SOCS=1; path=/; "
           "max-age=31536000'; location.reload(); return false;\">Accept all</button></form>"
           "</body></html>";
}

namespace shapes {

namespace {

// An attribute's value as a page writes it.
std::string Attr(const std::string& text) {
    // Enough for values in double quotes and for text between tags: "?a=1&b=2" becomes
    // "?a=1&amp;b=2", which a parser reads back as the original link.
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

// A link as the service puts it into its redirect's q parameter.
std::string Escaped(const std::string& link) {
    std::string out;
    for (unsigned char c : link) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("-._~:/").find(char(c)) != std::string_view::npos) {
            out += char(c);
        } else {
            // A percent sign, two hex digits and the terminating null.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

std::string NextHref(int start) {
    // Already escaped for an attribute, so callers put it between quotes as it is and must not
    // pass it through Attr.
    return "/search?q=k&amp;start=" + std::to_string(start + 10) + "&amp;sa=N";
}

std::string NextBlock(Next next, int start) {
    const std::string href = NextHref(start);
    // Each case marks the way onward differently: by id, by aria-label, by visible text, or by
    // position alone. A reader that knows one mark finds nothing in the others.
    switch (next) {
        case Next::None:
            return "";
        case Next::Id:
            return "<div class=\"pager\"><a id=\"pnnext\" href=\"" + href +
                   "\"><span>&rsaquo;</span></a></div>";
        case Next::Label:
            return "<div class=\"pager\"><a href=\"" + href +
                   "\" aria-label=\"Next page\">&rsaquo;</a></div>";
        case Next::Text:
            return "<div class=\"pager\"><a href=\"" + href + "\"><span>Next</span></a></div>";
        case Next::German:
            return "<div class=\"pager\"><a href=\"" + href + "\"><span>Weiter</span></a></div>";
        case Next::MoreResults:
            return "<div class=\"more\"><a href=\"" + href +
                   "\" role=\"button\"><span>More results</span></a></div>";
        case Next::Place: {
            // At start 20 the current page is 3, so the loop writes 1 to 6. Number 3 is plain text
            // and the others are links, number 4 with start=30. The next page can be told just by
            // its place after the unlinked number.
            const int current = start / 10 + 1;
            std::string out = "<div role=\"navigation\"><table><tr>";
            for (int n = 1; n <= current + 3; ++n) {
                if (n == current)
                    out += "<td><span class=\"cur\"></span>" + std::to_string(n) + "</td>";
                else
                    out += "<td><a href=\"/search?q=k&amp;start=" + std::to_string(10 * (n - 1)) +
                           "\"><span></span>" + std::to_string(n) + "</a></td>";
            }
            return out + "</tr></table></div>";
        }
    }
    // Reached just when next holds a value outside the listed cases.
    return "";
}

// The blocks of today's pages that hold no organic result, each with a title of its own.
const char kTodayBlocks[] =
    "<div class=\"related-question-pair\"><div role=\"button\">What is k?</div>"
    "<div class=\"g\"><a href=\"http://paa.example/answer\"><h3>The answer</h3></a></div></div>"
    "<g-section-with-header><div role=\"heading\" aria-level=\"2\">Top stories</div>"
    "<g-scrolling-carousel><g-inner-card><a href=\"http://news.example/story\">"
    "<div role=\"heading\" aria-level=\"3\">A story</div></a></g-inner-card>"
    "</g-scrolling-carousel></g-section-with-header>"
    "<div data-local-attribute=\"d3bn\"><a href=\"http://place.example/\">"
    "<div role=\"heading\" aria-level=\"3\">A place nearby</div></a></div>"
    "<div class=\"g\"><a href=\"javascript:void(window.open('https://trap.example/'))\">"
    "<h3>Opens in a window</h3></a></div>";

// What the variants built on TodayPage may change. The strings are put into the page as markup, so
// links in them must be escaped by whoever fills them in; the defaults give the ordinary English
// page.
struct TodayOptions {
    std::string lang = "en";
    std::string beforeColumn;           // first in the body
    std::string aboveResults;           // in the column, above #res
    std::string firstInResults;         // in #rso, before the results
    std::vector<std::string> snippets;  // of the results, by index; the rest get a plain one
    std::string endOfBody;
    bool blocks = true;
};

std::string TodayPage(const std::vector<std::string>& links, Next next, int start,
                      const TodayOptions& o) {
    // The search form's link and the ad come before #res. Both have titles that look like a
    // result's, so a title alone doesn't make a link a result.
    std::string page =
        "<!doctype html><html lang=\"" + o.lang +
        "\"><head><meta charset=\"utf-8\"><title>k - Search</title></head><body>" + o.beforeColumn +
        "<div id=\"searchform\"><form action=\"/search\"><input name=\"q\" "
        "value=\"k\"></form><a href=\"http://apps.example/\"><h3>Apps</h3></a>"
        "</div>" +
        "<div id=\"rcnt\"><div id=\"center_col\"><div id=\"taw\"><div id=\"tvcap\">"
        "<div id=\"tads\"><div><a href=\"http://shop.example/offer\">"
        "<div role=\"heading\" aria-level=\"3\"><span>Shop for k</span></div></a>"
        "</div></div></div></div>" +
        o.aboveResults + "<div id=\"res\"><div id=\"search\"><div id=\"rso\">" + o.firstInResults;
    // With no links this loop writes nothing, and the blocks that follow the first result are left
    // out as well.
    for (std::size_t i = 0; i < links.size(); ++i) {
        const std::string link = Attr(links[i]);
        // Given snippets go in by index as raw markup, which lets Quoting use <em>. With two
        // snippets and three links, the third result gets the plain text ending in "number 3.".
        const std::string snippet =
            i < o.snippets.size() ? o.snippets[i]
                                  : "A snippet about k, number " + std::to_string(i + 1) + ".";
        page += "<div class=\"g\"><div class=\"tF2Cxc\"><div class=\"yuRUbf\"><a href=\"" + link +
                "\"><br><h3 class=\"LC20lb\">Result " + std::to_string(i + 1) + "</h3><div><cite>" +
                link + "</cite></div></a></div><div class=\"VwiC3b\">" + snippet + "</div>";
        // The first result's sitelinks: titles of its own block.
        if (i == 0)
            page += "<table><tr><td><h3><a href=\"" + link +
                    "#about\">About</a></h3></td><td><h3>"
                    "<a href=\"" +
                    link + "#contact\">Contact</a></h3></td></tr></table>";
        // Closes the result's two outer divs. The sitelinks above are therefore inside the first
        // result's block, while the blocks added next are its siblings inside #rso.
        page += "</div></div>";
        if (i == 0 && o.blocks) page += kTodayBlocks;
    }
    // The nesting matters: the first three closing tags end #rso, #search and #res. The related
    // searches thus lie in the main column but outside #res, and the knowledge panel outside the
    // column.
    page +=
        "</div></div></div><div id=\"botstuff\"><div><a href=\"http://related.example/\">"
        "<h3>Related searches</h3></a></div></div></div>"
        "<div id=\"rhs\"><div class=\"kp-wholepage\"><a href=\"http://panel.example/\">"
        "<h3>The knowledge panel</h3></a></div></div></div><div id=\"foot\">" +
        NextBlock(next, start) + "</div>" + o.endOfBody + "</body></html>";
    return page;
}

}  // namespace

std::string OldTitles(const std::vector<std::string>& links, Next next, int start) {
    // Attributes are largely unquoted here, and the heading wraps the link, where TodayPage has
    // the link wrap the heading.
    std::string page =
        "<html><head><title>k - Google Search</title></head><body bgcolor=#ffffff>"
        "<div id=gbar><nobr><a href=\"http://images.example/images?q=k\">Images</a></nobr></div>"
        "<div id=res class=med><div id=ires><ol>";
    for (std::size_t i = 0; i < links.size(); ++i) {
        const std::string link = Attr(links[i]);
        // Each item also carries a cached-copy link to another host. It has no heading around it,
        // which sets it apart from the result.
        page += "<li class=g><h3 class=r><a href=\"" + link +
                "\" class=l onmousedown=\"return rwt(this,'','','res','" + std::to_string(i + 1) +
                "')\">Result <em>" + std::to_string(i + 1) +
                "</em></a></h3><div class=s>A snippet about <em>k</em>.<br><cite>" + link +
                "</cite><span class=gl> - <a href=\"http://webcache.example/search?q=cache:" +
                std::to_string(i) + "\">Cached</a></span></div>";
        // The first item gets a second headed link to the same page with "#docs" added, so one
        // item can yield two titles.
        if (i == 0)
            page += "<table class=nrgt><tr class=mslg><td><div class=sld><h3 class=r><a href=\"" +
                    link + "#docs\" class=l>Docs</a></h3></div></td></tr></table>";
        // Some of the old pages left the item open for the next one to end.
        if (i % 2 == 0) page += "</li>";
    }
    // The sponsor's link has a list item and a heading like a result's, but stands outside #res.
    page +=
        "</ol></div></div><div id=mbEnd><h2>Sponsored Links</h2><ol><li><h3>"
        "<a href=\"http://sponsor.example/\">A sponsor</a></h3><cite>sponsor.example</cite>"
        "</li></ol></div>" +
        NextBlock(next, start) + "</body></html>";
    return page;
}

std::string Today(const std::vector<std::string>& links, Next next, int start) {
    return TodayPage(links, next, start, {});
}

std::string Basic(const std::vector<std::string>& links, Next next, int start) {
    // The ad at the top uses the same kCrYT block and heading class as the results; what differs
    // is its /aclk address.
    std::string page =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>k - Google "
        "Search</title></head><body><header><a href=\"/?sa=X\"><span>Search</span></a></header>"
        "<div id=\"main\"><div><div class=\"ZINbbc\"><div class=\"kCrYT\">"
        "<a href=\"/aclk?sa=l&amp;ai=x&amp;adurl=http://shop.example/offer\"><h3 class=\"zBAuLc\">"
        "<div class=\"BNeawe\">Shop for k</div></h3><div class=\"BNeawe UPmit\">Ad</div></a>"
        "</div></div></div>";
    // The result's address is not the href itself but the q parameter of a /url redirect, and the
    // reader has to decode it. Escaped leaves no character that would need Attr as well.
    for (std::size_t i = 0; i < links.size(); ++i)
        page +=
            "<div><div class=\"ZINbbc xpd O9g5cc uUPGi\"><div class=\"egMi0 kCrYT\"><a "
            "href=\"/url?q=" +
            Escaped(links[i]) +
            "&amp;sa=U&amp;ved=2ahUKEwi&amp;usg=AOvVaw0\"><h3 class=\"zBAuLc l97dzf\"><div "
            "class=\"BNeawe vvjwJb AP7Wnd\">Result " +
            std::to_string(i + 1) +
            "</div></h3><div class=\"BNeawe UPmit AP7Wnd\">a site</div></a></div><div "
            "class=\"kCrYT\"><div><div class=\"BNeawe s3v9rd AP7Wnd\">A snippet about k."
            "</div></div></div></div></div>";
    page +=
        "<div><div class=\"ZINbbc\"><div class=\"kCrYT\"><a href=\"/search?q=k+related&amp;"
        "sa=X\"><h3 class=\"zBAuLc\"><div class=\"BNeawe\">k related</div></h3></a></div></div>"
        "</div><footer>" +
        NextBlock(next, start) + "</footer></div></body></html>";
    return page;
}

std::string Phone(const std::vector<std::string>& links, Next next, int start) {
    // Titles are divs with a heading role, and the page has no h3 at all. A reader that looks for
    // h3 elements finds no result here.
    std::string page =
        "<!doctype html><html lang=\"en\"><head><meta name=\"viewport\" "
        "content=\"width=device-width,initial-scale=1\"><title>k - Search</title></head><body>"
        "<div id=\"main\"><div id=\"rso\">";
    for (std::size_t i = 0; i < links.size(); ++i) {
        page += "<div class=\"mnr-c xpd\"><div class=\"KJDcUb\"><a class=\"C8nzq\" href=\"" +
                Attr(links[i]) +
                "\"><div class=\"MUxGbd v0nnCb\" role=\"heading\" "
                "aria-level=\"3\"><div>Result " +
                std::to_string(i + 1) +
                "</div></div><div class=\"UPmit\"><span>a site</span></div></a></div>"
                "<div class=\"yDYNvb\">A snippet about k.</div></div>";
        // Placed between the first and second results, inside #rso. The titles of these links have
        // the same heading role as a result's, so the blocks around them are what tells them
        // apart.
        if (i == 0)
            page +=
                "<div><div role=\"heading\" aria-level=\"2\">People also ask</div>"
                "<div class=\"related-question-pair\"><div role=\"button\">What is k?</div>"
                "<a href=\"http://paa.example/\"><div role=\"heading\">The answer</div></a>"
                "</div></div><g-scrolling-carousel><g-inner-card><a "
                "href=\"http://news.example/story\"><div role=\"heading\" aria-level=\"3\">"
                "A story</div></a></g-inner-card></g-scrolling-carousel>";
    }
    page += "</div>" + NextBlock(next, start) + "</div></body></html>";
    return page;
}

std::string German(const std::vector<std::string>& links, Next next, int start) {
    // Changes just the page's lang attribute. The titles stay as they are, and the next link's
    // wording comes from next, so a German label needs Next::German.
    TodayOptions o;
    o.lang = "de";
    return TodayPage(links, next, start, o);
}

// Kilobytes of a dialog's or a box's text, as the service writes them before the results.
std::string Lengthy(const std::string& sentence) {
    // Sixty copies of a sentence of about 100 characters come to some 6 kilobytes, which pushes
    // the results well back in the page.
    std::string out;
    for (int i = 0; i < 60; ++i) out += "<p>" + sentence + "</p>";
    return out;
}

std::string ConsentInside(const std::vector<std::string>& links) {
    // The dialog and the results share one page, so finding consent wording doesn't mean that the
    // results are missing. This button has no script and sets no cookie.
    TodayOptions o;
    o.beforeColumn =
        "<div id=\"consent\"><form action=\"https://consent.google.com/save\" method=\"POST\">"
        "<div>Before you continue</div>" +
        Lengthy(
            "We use cookies and data to deliver and maintain our services and to measure "
            "how they are used.") +
        "<input type=\"hidden\" name=\"gl\" value=\"DE\">"
        "<button type=\"submit\">Accept all</button></form></div>";
    return TodayPage(links, Next::None, 0, o);
}

std::string Quoting(const std::vector<std::string>& links) {
    // The wording of the no-results and challenge pages appears here in a box and in the first two
    // snippets, beside real results. Text alone would misjudge this page. With a single link the
    // second snippet goes unused.
    TodayOptions o;
    o.snippets = {"Why a search says: Your search - <em>k</em> - did not match any documents.",
                  "What it means when our systems have detected unusual traffic from your "
                  "computer network."};
    // The quotes come well before any title, as a page streams in.
    o.aboveResults = "<div class=\"info\">" +
                     Lengthy(
                         "Your search did not match any documents? Our systems have detected "
                         "unusual traffic? Read on.") +
                     "</div>";
    return TodayPage(links, Next::None, 0, o);
}

std::string Featured(const std::string& featured, const std::vector<std::string>& links) {
    // The featured link gets a block of class g with a heading, but above #res and thus outside
    // the list of results. Attr is needed because TodayOptions takes markup.
    TodayOptions o;
    o.aboveResults =
        "<div class=\"M8OgIe\"><div class=\"g\"><block-component><div>k is this."
        "</div><a href=\"" +
        Attr(featured) + "\"><h3>The featured answer</h3></a></block-component></div></div>";
    return TodayPage(links, Next::None, 0, o);
}

std::string OwnHost(const std::vector<std::string>& links) {
    // These entries have the same block and heading as organic results and come first in #rso.
    // Just their addresses tell them apart: relative paths, ad redirects and the service's sign-in
    // and settings pages.
    TodayOptions o;
    o.firstInResults =
        "<div class=\"g\"><a href=\"/search?q=k&amp;tbm=isch\"><h3>Images for k</h3></a></div>"
        "<div class=\"g\"><a href=\"/aclk?sa=L&amp;adurl=http://shop.example/\"><h3>Shop</h3>"
        "</a></div><div class=\"g\"><a href=\"https://www.googleadservices.com/pagead/aclk?"
        "sa=L&amp;adurl=http://shop.example/\"><h3>Shop again</h3></a></div>"
        "<div class=\"g\"><a href=\"/imgres?imgurl=http://i.example/a.png&amp;imgrefurl=http://"
        "i.example/\"><h3>An image</h3></a></div><div class=\"g\"><a href=\"https://accounts."
        "google.com/ServiceLogin?continue=x\"><h3>Sign in</h3></a></div>"
        "<div class=\"g\"><a href=\"http://www.google.com/preferences?hl=en\"><h3>Settings</h3>"
        "</a></div>";
    o.blocks = false;
    return TodayPage(links, Next::None, 0, o);
}

std::string Late(const std::vector<std::string>& early, const std::vector<std::string>& late,
                 int stepMs) {
    TodayOptions o;
    o.blocks = false;
    o.endOfBody = "<script>var late = " + JsArray(late) +
                  ";\nfunction writeNext() {\n"
                  "  var link = late.shift(); if (link === undefined) return;\n"
                  "  var g = document.createElement('div'); g.className = 'g';\n"
                  "  var a = document.createElement('a'); a.setAttribute('href', link);\n"
                  "  var h = document.createElement('h3'); h.textContent = 'Late';\n"
                  "  a.appendChild(h); g.appendChild(a);\n"
                  "  document.getElementById('rso').appendChild(g);\n"
                  "  setTimeout(writeNext, " +
                  std::to_string(stepMs) +
                  ");\n}\n"
                  "window.addEventListener('load', function () { setTimeout(writeNext, " +
                  std::to_string(stepMs) + "); });</script>";
    return TodayPage(early, Next::None, 0, o);
}

std::string StalledImage(const std::vector<std::string>& links) {
    // The image's host is the one Answer stalls after the headers. An unfinished image holds back
    // the load event, so the results are in the page while it still counts as loading.
    TodayOptions o;
    o.blocks = false;
    o.endOfBody = "<img src=\"http://stall.example/pixel.gif\" width=\"1\" height=\"1\" alt=\"\">";
    return TodayPage(links, Next::None, 0, o);
}

std::string NoResults() {
    // #rso is present but empty, and the message is split by an <em> element, so its words have to
    // be matched across tags.
    return "<!doctype html><html lang=\"en\"><head><title>zq - Search</title></head><body>"
           "<div id=\"rcnt\"><div id=\"center_col\"><div id=\"res\"><div id=\"search\">"
           "<div id=\"topstuff\"><div class=\"card-section\"><p>Your search - <em>zq</em> - did "
           "not match any documents.</p><p>Suggestions:</p><ul><li>Make sure that all words are "
           "spelled correctly.</li></ul></div></div><div id=\"rso\"></div></div></div></div>"
           "</div></body></html>";
}

std::string GermanNoResults() {
    // The same structure with German text. The charset is declared because the umlauts stand in
    // the page unescaped.
    return "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>zq - Suche"
           "</title></head><body>"
           "<div id=\"rcnt\"><div id=\"center_col\"><div id=\"res\"><div id=\"search\">"
           "<div id=\"topstuff\"><div class=\"card-section\"><p>Es wurden keine mit deiner "
           "Suchanfrage - <em>zq</em> - übereinstimmenden Dokumente gefunden.</p><p>Vorschläge:"
           "</p><ul><li>Achte darauf, dass alle Wörter richtig geschrieben sind.</li></ul></div>"
           "</div><div id=\"rso\"></div></div></div></div></div></body></html>";
}

std::string GermanChallenge() {
    // Unlike ChallengePage, this has no form, button or cookie, so nothing on the page leads past
    // it. The wording is the sign to know it by.
    return "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"></head><body><div>"
           "<p>Unsere Systeme haben ungewöhnlichen "
           "Datenverkehr aus Ihrem Computernetzwerk festgestellt.</p><p>Diese Seite prüft, ob "
           "die Anfragen wirklich von Ihnen gesendet werden.</p></div></body></html>";
}

}  // namespace shapes

TodayService::TodayService(TestServer& server) : server_(server) {
    // The handler keeps a bare this, so the object has to stay at its address while it is
    // installed. The server must outlive the service, whose destructor still uses it.
    server_.SetHandler([this](const std::string& head) { return Answer(head); });
}

TodayService::~TodayService() {
    // Takes the handler away before the members it uses are destroyed.
    server_.SetHandler(nullptr);
}

void TodayService::SetResults(std::vector<std::vector<std::string>> pages) {
    // The outer index is the page: entry 0 answers start 0, entry 1 start 10. A country's own
    // list, if there is one, is used instead.
    std::lock_guard lock(mutex_);
    pages_ = std::move(pages);
}

void TodayService::SetPages(std::vector<Response> pages, bool plainToo) {
    // A list that isn't empty replaces the generated pages for browsers, and for plain clients too
    // with plainToo. A page index past its end gets a 404. An empty list brings the generated
    // pages back.
    std::lock_guard lock(mutex_);
    written_ = std::move(pages);
    writtenForPlain_ = plainToo;
}

void TodayService::SetResultsFor(const std::string& country,
                                 std::vector<std::vector<std::string>> pages) {
    // Entries are added, not replaced. Answer lets the last match win, so a second call for the
    // same country overrides the first.
    std::lock_guard lock(mutex_);
    byCountry_.emplace_back(country, std::move(pages));
}

void TodayService::AnswerPlainClientsClassically(bool classic) {
    // Chooses between a plain page of results and the interstitial for plain clients. Pages set
    // with plainToo come before both.
    std::lock_guard lock(mutex_);
    classicPlain_ = classic;
}

std::vector<TodayService::Seen> TodayService::ResultRequests() const {
    // Returns a copy made under the lock, so the caller can go through it while further requests
    // are being recorded.
    std::lock_guard lock(mutex_);
    return seen_;
}

std::vector<std::string> TodayService::DeviceReports() const {
    // Each entry is the raw query of a /device request, for example
    // "width=1280&touch=0&coarse=false&ontouch=false". Scripts on the generated browser page send
    // them.
    std::lock_guard lock(mutex_);
    return deviceReports_;
}

void TodayService::SetGate(Gate gate) {
    // Concerns browser requests; plain clients are answered before the gate is looked at.
    std::lock_guard lock(mutex_);
    gate_ = gate;
}

void TodayService::SetPageScript(std::string script, int pages) {
    // A positive count is used up by that many generated pages, 0 turns the script off, and a
    // negative count is not counted down, so the script stays.
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
    scriptPages_ = pages;
}

void TodayService::SetPageDelay(int ms) {
    // Applies to generated browser pages. Gates, written pages and answers to plain clients are
    // not delayed by it.
    std::lock_guard lock(mutex_);
    delayMs_ = ms;
}

void TodayService::SetOverride(
    std::function<std::optional<Response>(const std::string& head)> answer) {
    // The function may return nullopt to leave a request to the usual handling.
    std::lock_guard lock(mutex_);
    override_ = std::move(answer);
}

Response TodayService::Answer(const std::string& head) {
    // Copied under the lock but called after its release, so the test's function can call this
    // object's own methods without meeting a lock already held by this thread.
    std::function<std::optional<Response>(const std::string&)> answer;
    {
        std::lock_guard lock(mutex_);
        answer = override_;
    }
    // A request answered here is neither recorded nor counted.
    if (answer)
        if (std::optional<Response> mine = answer(head)) return std::move(*mine);
    const std::string line = head.substr(0, head.find("\r\n"));
    // Matches a full address in the request line, as a client sends it to a proxy for http.
    if (line.find("//stall.example/") != std::string::npos) {
        Response stall;
        stall.kind = Response::Kind::StallAfterHeaders;
        return stall;
    }
    if (line.find("/device?") != std::string::npos) {
        std::lock_guard lock(mutex_);
        // Skips the eight characters of "/device?" and keeps the text up to the space before the
        // protocol version.
        const std::size_t from = line.find("/device?") + 8;
        deviceReports_.push_back(line.substr(from, line.find(' ', from) - from));
        return Page("", 204);
    }
    // Other paths stop here, so what a browser fetches on its own doesn't appear among the
    // recorded result requests.
    if (line.find("/search?") == std::string::npos) return Page("<html>Not found</html>", 404);
    const std::string agent = HeaderValue(head, "User-Agent");
    // Held to the end of the method: results points into pages_ or byCountry_, and written reads
    // written_, so a setter must not change them meanwhile.
    std::lock_guard lock(mutex_);
    const std::size_t targetFrom = line.find(' ') + 1;
    // Takes what lies between the first and last space: "GET /search?q=k HTTP/1.1" has them at 3
    // and 15, which leaves the 11 characters "/search?q=k".
    std::string target = line.substr(targetFrom, line.rfind(' ') - targetFrom);
    // A request that came through a tunnel names its path only: its address is https's.
    if (!target.empty() && target.front() == '/')
        target = "https://" + HeaderValue(head, "Host") + target;
    // Recorded before the gates, so a request that meets a challenge, and the reload after it,
    // both count.
    seen_.push_back({std::move(target), agent});
    const std::string country = ParameterOf(line, "gl");
    const std::vector<std::vector<std::string>>* results = &pages_;
    // Without a match the common pages stay in place. The loop runs on after a match, which makes
    // the latest entry for a country the one that counts.
    for (const auto& [gl, pages] : byCountry_)
        if (gl == country) results = &pages;
    const int start = StartOf(line);
    // Ten results to a page: start 0 gives index 0, start 20 gives index 2.
    const std::size_t index = std::size_t(start / 10);
    auto written = [this, index] {
        return index < written_.size() ? written_[index] : Page("<html>Not found</html>", 404);
    };
    if (!FromBrowser(head)) {
        ++plain_;
        if (!written_.empty() && writtenForPlain_) return written();
        if (!classicPlain_) return Page(InterstitialPage());
        std::vector<std::string> links;
        // A page past the end gives an empty list, so a plain client gets a page without results
        // and not a 404.
        if (index < results->size()) links = (*results)[index];
        if (links.size() > 10) links.resize(10);
        return Page(ResultPage(links));
    }
    ++browser_;
    const std::string cookies = HeaderValue(head, "Cookie");
    // Checked on each request, so the gate stays closed until the page's button has set the cookie
    // and the browser sends it back.
    if (gate_ == Gate::Challenge && cookies.find("GOOGLE_ABUSE_EXEMPTION=1") == std::string::npos) {
        ++gates_;
        return Page(ChallengePage(), 429);
    }
    if (gate_ == Gate::Consent && cookies.find("SOCS=1") == std::string::npos) {
        ++gates_;
        return Page(ConsentPage());
    }
    // After the gates, so a written page can also be put behind a challenge or a consent page.
    if (!written_.empty()) return written();
    // A named empty list lets both arms of the choice below be references, so links binds to the
    // stored page without copying it.
    const std::vector<std::string> none;
    const std::vector<std::string>& links = index < results->size() ? (*results)[index] : none;
    // Copied first, because the next line may clear script_. With a count of 2, the first page
    // leaves 1, and the second still gets the script before it is cleared.
    const std::string script = scriptPages_ != 0 ? script_ : std::string();
    if (scriptPages_ > 0 && --scriptPages_ == 0) script_.clear();
    // A next link is written just when another page follows: of three pages, index 1 has one and
    // index 2 has none.
    return Delayed(Page(ResultsPage(links, index + 1 < results->size(), start, script)), delayMs_);
}

}  // namespace testsupport
