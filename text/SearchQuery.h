// The search service's address and the query of one result page.
#pragma once

#include <string>

#include "text/SearchSettings.h"

namespace text::links {

// The result pages are asked of this host; the browser engine helper counts its links as the
// service's own, not results.
inline constexpr const char* SearchHost = "www.google.com";

}  // namespace text::links

// The q parameter: an ASCII keyword as typed, any other converted to UTF-8 and escaped in full.
std::string EncodeKeyword(const std::string& keyword);

namespace text {

// The query of result page p (0-based) for keyword under settings; with none set, the request
// Placewatch always sent. The device is no part of it: a phone's check differs in its client.
std::string BuildQueryUrl(const std::string& keyword, int page,
                          const SearchSettings& settings = {});
}  // namespace text
