// The host of a web address, one rule for every place that asks: the client's reasons and its
// redirect checks, the engine's host checks and the reader of result pages.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The host of url ("scheme://[userinfo@]host[:port][/?#...]"), lower-cased, its %XX escapes
// undone and one trailing dot taken off, so "https://user@WWW.Google.com.:443/x" and
// "http://www.%67oogle.com/" both give "www.google.com". An IPv6 address keeps its brackets
// ("[::1]"). An address without its scheme ("//host/...") has its host too; a text without "://"
// or a leading "//", or without a host, has none.
std::string HostOf(std::string_view url);

// The same host as HostOf, as a view: into url where the host is written as HostOf gives it (no
// capital, no escape, no trailing dot), into scratch otherwise. Valid while both are.
std::string_view HostView(std::string_view url, std::string& scratch);

// text with its %XX escapes undone once; a '%' without two hex digits after it stays.
std::string PercentDecoded(std::string_view text);
}  // namespace text
