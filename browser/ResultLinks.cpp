#include "browser/ResultLinks.h"

#include <vector>

#include "text/ResultShape.h"
#include "text/ServiceWords.h"

namespace browser {

namespace {

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    out += '"';
}

void AppendWords(std::string& out, const char* name, const std::vector<std::string_view>& words) {
    out += name;
    out += ":[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ',';
        AppendJsonString(out, words[i]);
    }
    out += "],";
}

// A selector list: each entry as prefix + entry + suffix.
void Selectors(std::string& list, const std::vector<std::string_view>& entries,
               std::string_view prefix, std::string_view suffix = {}) {
    for (std::string_view e : entries) {
        if (!list.empty()) list += ',';
        list += prefix;
        list += e;
        list += suffix;
    }
}

void AppendSelector(std::string& out, const char* name, const std::string& selector) {
    out += name;
    out += ':';
    AppendJsonString(out, selector);
    out += ',';
}

}  // namespace

std::string ScriptString(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

std::string PageShapeScriptObject() {
    using namespace shape;
    std::string columns, leftOut, pagination, next;
    Selectors(columns, kColumnIds, "#");
    Selectors(leftOut, kLeftOutIds, "#");
    Selectors(leftOut, kLeftOutTags, "");
    Selectors(leftOut, kLeftOutClasses, ".");
    Selectors(leftOut, kLeftOutAttributes, "[", "]");
    Selectors(leftOut, kLeftOutRoles, "[role=\"", "\"]");
    Selectors(pagination, kPaginationIds, "#");
    Selectors(pagination, kPaginationTags, "");
    Selectors(pagination, kPaginationRoles, "[role=\"", "\"]");
    Selectors(next, kNextIds, "a#");
    std::string out = "{";
    AppendSelector(out, "column", columns);
    AppendSelector(out, "leftOut", leftOut);
    AppendSelector(out, "title",
                   std::string(kTitleTag) + ",[role=\"" + std::string(kTitleRole) + "\"]");
    AppendSelector(out, "block", "." + std::string(kResultBlockClass));
    AppendSelector(out, "pagination", pagination);
    AppendSelector(out, "next", next);
    AppendWords(out, "trim", SignTrimmed());
    AppendWords(out, "nextText", SignWords(PageSign::NextText));
    AppendWords(out, "nextLabel", SignWords(PageSign::NextLabel));
    AppendWords(out, "more", SignWords(PageSign::MoreResults));
    out.back() = '}';
    return out;
}

bool IsNoResultsPage(std::string_view html) {
    return ContainsSignWords(PageSign::NoResults, html);
}

std::string WithoutToolkitToken(std::string_view userAgent) {
    std::string ua(userAgent);
    const std::size_t token = ua.find("QtWebEngine/");
    if (token == std::string::npos) return ua;
    std::size_t end = ua.find(' ', token);
    end = end == std::string::npos ? ua.size() : end + 1;
    ua.erase(token, end - token);
    while (!ua.empty() && ua.back() == ' ') ua.pop_back();
    return ua;
}

std::string ProxyFlags(std::string_view httpProxy, std::string_view noProxy) {
    if (httpProxy.empty()) return {};
    std::string flags = "--proxy-server=" + std::string(httpProxy);
    // Chromium takes a ';'-separated list where no_proxy has commas; "<-loopback>" keeps
    // loopback addresses going through the proxy, as they do for the plain client.
    std::string bypass = "<-loopback>";
    std::size_t start = 0;
    while (start <= noProxy.size()) {
        std::size_t end = noProxy.find(',', start);
        if (end == std::string_view::npos) end = noProxy.size();
        std::string_view entry = noProxy.substr(start, end - start);
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        if (!entry.empty()) bypass += ";" + std::string(entry);
        start = end + 1;
    }
    return flags + " --proxy-bypass-list=" + bypass;
}

}  // namespace browser
