#include "text/SearchQuery.h"

#include "base/CodePage.h"
#include "base/Escape.h"
#include "base/UTF.h"

using namespace platform;

namespace {

constexpr int kLinksPerPage = 10;

}  // namespace

std::string EncodeKeyword(const std::string& keyword) {
    const std::string utf8 = WideToUtf8(AnsiToWide(keyword));
    // Only an all-ASCII keyword converts to its own bytes; it goes out as typed.
    if (utf8 == keyword) return keyword;
    std::string result;
    result.reserve(utf8.size() * 3);
    for (unsigned char b : utf8) result += PercentEscapeByte(b);
    return result;
}

std::string BuildQueryUrl(const std::string& keyword, int page) {
    return std::string("http://") + links::SearchHost + "/search?q=" + EncodeKeyword(keyword) +
           "&hl=en&lr=&ie=UTF-8&start=" + std::to_string(kLinksPerPage * page) + "&sa=N";
}
