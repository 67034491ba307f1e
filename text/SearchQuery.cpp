#include "text/SearchQuery.h"

#include <algorithm>

#include "base/CodePage.h"
#include "base/Escape.h"
#include "base/UTF.h"

using namespace base;

namespace text {

namespace {

constexpr int kLinksPerPage = 10;

// A setting's value as a query value: the normal forms need no escape, anything else gets one.
std::string QueryValue(const std::string& value) {
    std::string out;
    for (unsigned char b : value) {
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                           (b >= '0' && b <= '9') || b == '-' || b == '_' || b == '.';
        out += plain ? std::string(1, static_cast<char>(b)) : PercentEscapeByte(b);
    }
    return out;
}

}  // namespace

std::string BuildQueryUrl(const std::string& keyword, int page, const SearchSettings& settings) {
    std::string url = std::string("http://") + links::SearchHost +
                      "/search?q=" + EncodeKeyword(keyword) +
                      "&hl=" + QueryValue(searchsettings::LanguageSent(settings));
    if (!settings.country.empty()) url += "&gl=" + QueryValue(settings.country);
    // The name goes in UTF-8, whatever the code page; the parameter itself is plain ASCII.
    if (!settings.location.empty())
        url += "&uule=" + searchsettings::LocationParameter(AnsiToUtf8(settings.location));
    return url + "&lr=&ie=UTF-8&start=" + std::to_string(kLinksPerPage * page) + "&sa=N";
}

}  // namespace text

std::string EncodeKeyword(const std::string& keyword) {
    // An all-ASCII keyword goes out as typed.
    if (std::all_of(keyword.begin(), keyword.end(), [](char c) { return (c & 0x80) == 0; }))
        return keyword;
    // Under UTF-8 the keyword is UTF-8 already, a character beyond the first plane one sequence.
    const std::string utf8 = Utf8Active() ? AnsiToUtf8(keyword) : WideToUtf8(AnsiToWide(keyword));
    std::string result;
    result.reserve(utf8.size() * 3);
    for (unsigned char b : utf8) result += PercentEscapeByte(b);
    return result;
}
