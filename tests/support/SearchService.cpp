#include "support/SearchService.h"

#include <cstdio>

namespace testsupport {

namespace {

// A JavaScript string literal that survives being inside a <script> element.
std::string JsString(const std::string& text) {
    std::string out = "\"";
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

// The start parameter of a request line's target; 0 when missing.
int StartOf(const std::string& target) {
    const std::size_t at = target.find("&start=");
    return at == std::string::npos ? 0 : std::atoi(target.c_str() + at + 7);
}

// The value of parameter name in a request line's target; "" when missing.
std::string ParameterOf(const std::string& line, const std::string& name) {
    const std::size_t query = line.find('?');
    if (query == std::string::npos) return {};
    const std::string target = line.substr(query, line.find(' ', query) - query);
    for (const char* before : {"?", "&"}) {
        const std::size_t at = target.find(before + name + "=");
        if (at == std::string::npos) continue;
        const std::size_t from = at + 1 + name.size() + 1;
        return target.substr(from, target.find('&', from) - from);
    }
    return {};
}

std::string ResultsPage(const std::vector<std::string>& links, bool next, int start,
                        const std::string& script) {
    std::string results = "[";
    for (const std::string& link : links) {
        if (results.size() > 1) results += ',';
        results += JsString(link);
    }
    results += "]";
    std::string page =
        "<!doctype html><html><head><title>results</title></head><body>"
        "<div id=\"tads\"><a href=\"http://ad.example/offer\"><h3>Sponsored</h3></a></div>"
        "<div id=\"search\"><div id=\"rso\"></div>"
        "<a href=\"http://noheading.example/\">a link without a heading</a>"
        "<a href=\"/search?q=related\"><h3>Related searches</h3></a>"
        "<a href=\"http://www.google.com/preferences\"><h3>Search settings</h3></a>"
        "</div>";
    if (next)
        page += "<a id=\"pnnext\" href=\"/search?q=x&start=" + std::to_string(start + 10) +
                "\"><span>Next</span></a>";
    // The page tells the service what its browser made of it, as a page's scripts can see it.
    page +=
        "<script>new Image().src = '/device?width=' + window.innerWidth + '&touch=' + "
        "navigator.maxTouchPoints + '&coarse=' + matchMedia('(pointer: coarse)').matches + "
        "'&ontouch=' + ('ontouchstart' in window);</script>";
    page += "<script>var results = " + results +
            ";\n"
            "window.addEventListener('load', function () { setTimeout(function () {\n"
            "  var rso = document.getElementById('rso');\n"
            "  results.forEach(function (link) {\n"
            "    var a = document.createElement('a'); a.setAttribute('href', link);\n"
            "    var h = document.createElement('h3'); h.textContent = 'Result';\n"
            "    a.appendChild(h); rso.appendChild(a); });\n"
            "}, 20); });</script>";
    if (!script.empty()) page += "<script>" + script + "</script>";
    return page + "</body></html>";
}

}  // namespace

std::string InterstitialPage() {
    return "<html><head><noscript><meta content=\"0;url=/httpservice/retry/enablejs?sei=t3st\" "
           "http-equiv=\"refresh\"></noscript></head><body><noscript><div>Please click "
           "<a href=\"/httpservice/retry/enablejs?sei=t3st\">here</a> if you are not redirected "
           "within a few seconds.</div></noscript><div id=\"yvlrue\">If you're having trouble "
           "accessing Google Search, please click here.</div></body></html>";
}

std::string ChallengePage() {
    return "<html><body><p>Our systems have detected unusual traffic from your computer "
           "network.</p><form id=\"captcha-form\" onsubmit=\"return false\">"
           "<button id=\"answer\" style=\"width:200px;height:60px\" onclick=\"document.cookie="
           "'GOOGLE_ABUSE_EXEMPTION=1; path=/'; location.reload(); return false;\">"
           "I'm not a robot</button></form></body></html>";
}

std::string ConsentPage() {
    return "<html><body><p>Before you continue</p><form action=\"https://consent.google.com/save\""
           " method=\"post\" onsubmit=\"return false\"><button id=\"agree\" "
           "style=\"width:200px;height:60px\" onclick=\"document.cookie='SOCS=1; path=/; "
           "max-age=31536000'; location.reload(); return false;\">Accept all</button></form>"
           "</body></html>";
}

TodayService::TodayService(TestServer& server) : server_(server) {
    server_.SetHandler([this](const std::string& head) { return Answer(head); });
}

TodayService::~TodayService() {
    server_.SetHandler(nullptr);
}

void TodayService::SetResults(std::vector<std::vector<std::string>> pages) {
    std::lock_guard lock(mutex_);
    pages_ = std::move(pages);
}

void TodayService::SetResultsFor(const std::string& country,
                                 std::vector<std::vector<std::string>> pages) {
    std::lock_guard lock(mutex_);
    byCountry_.emplace_back(country, std::move(pages));
}

void TodayService::AnswerPlainClientsClassically(bool classic) {
    std::lock_guard lock(mutex_);
    classicPlain_ = classic;
}

std::vector<TodayService::Seen> TodayService::ResultRequests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::vector<std::string> TodayService::DeviceReports() const {
    std::lock_guard lock(mutex_);
    return deviceReports_;
}

void TodayService::SetGate(Gate gate) {
    std::lock_guard lock(mutex_);
    gate_ = gate;
}

void TodayService::SetPageScript(std::string script, int pages) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
    scriptPages_ = pages;
}

void TodayService::SetPageDelay(int ms) {
    std::lock_guard lock(mutex_);
    delayMs_ = ms;
}

void TodayService::SetOverride(
    std::function<std::optional<Response>(const std::string& head)> answer) {
    std::lock_guard lock(mutex_);
    override_ = std::move(answer);
}

Response TodayService::Answer(const std::string& head) {
    std::function<std::optional<Response>(const std::string&)> answer;
    {
        std::lock_guard lock(mutex_);
        answer = override_;
    }
    if (answer)
        if (std::optional<Response> mine = answer(head)) return std::move(*mine);
    const std::string line = head.substr(0, head.find("\r\n"));
    if (line.find("/device?") != std::string::npos) {
        std::lock_guard lock(mutex_);
        const std::size_t from = line.find("/device?") + 8;
        deviceReports_.push_back(line.substr(from, line.find(' ', from) - from));
        return Page("", 204);
    }
    if (line.find("/search?") == std::string::npos) return Page("<html>Not found</html>", 404);
    const std::string agent = HeaderValue(head, "User-Agent");
    std::lock_guard lock(mutex_);
    const std::size_t targetFrom = line.find(' ') + 1;
    std::string target = line.substr(targetFrom, line.rfind(' ') - targetFrom);
    // A request that came through a tunnel names its path only: its address is https's.
    if (!target.empty() && target.front() == '/')
        target = "https://" + HeaderValue(head, "Host") + target;
    seen_.push_back({std::move(target), agent});
    const std::string country = ParameterOf(line, "gl");
    const std::vector<std::vector<std::string>>* results = &pages_;
    for (const auto& [gl, pages] : byCountry_)
        if (gl == country) results = &pages;
    if (agent.find("Chrome/") == std::string::npos) {
        ++plain_;
        if (!classicPlain_) return Page(InterstitialPage());
        const std::size_t index = std::size_t(StartOf(line) / 10);
        std::vector<std::string> links;
        if (index < results->size()) links = (*results)[index];
        if (links.size() > 10) links.resize(10);
        return Page(ResultPage(links));
    }
    ++browser_;
    const std::string cookies = HeaderValue(head, "Cookie");
    if (gate_ == Gate::Challenge && cookies.find("GOOGLE_ABUSE_EXEMPTION=1") == std::string::npos) {
        ++gates_;
        return Page(ChallengePage(), 429);
    }
    if (gate_ == Gate::Consent && cookies.find("SOCS=1") == std::string::npos) {
        ++gates_;
        return Page(ConsentPage());
    }
    const int start = StartOf(line);
    const std::size_t index = std::size_t(start / 10);
    const std::vector<std::string> none;
    const std::vector<std::string>& links = index < results->size() ? (*results)[index] : none;
    const std::string script = scriptPages_ != 0 ? script_ : std::string();
    if (scriptPages_ > 0 && --scriptPages_ == 0) script_.clear();
    return Delayed(Page(ResultsPage(links, index + 1 < results->size(), start, script)), delayMs_);
}

}  // namespace testsupport
