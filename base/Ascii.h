// ASCII letter case, for what is written in ASCII whatever the code page: the service's markup and
// addresses, the settings files' keys and codes, locale names. Letters of the code page are
// left alone (base/CodePage.h folds those). Header-only, as the engine's helper compiles its own
// copies of the Qt-free sources that use it.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace base::ascii {

inline char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string Lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

// Where lowerNeedle (lower-cased already) first stands in text at or after from, ASCII letters in
// any case; npos if nowhere.
inline std::size_t FindNoCase(std::string_view text, std::string_view lowerNeedle,
                              std::size_t from = 0) {
    if (from > text.size()) return std::string_view::npos;
    if (lowerNeedle.empty()) return from;
    const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                lowerNeedle.begin(), lowerNeedle.end(),
                                [](char a, char b) { return Lower(a) == b; });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

inline bool ContainsNoCase(std::string_view text, std::string_view lowerNeedle) {
    return FindNoCase(text, lowerNeedle) != std::string_view::npos;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
    return text.size() >= lowerPrefix.size() &&
           std::equal(lowerPrefix.begin(), lowerPrefix.end(), text.begin(),
                      [](char wanted, char c) { return Lower(c) == wanted; });
}

// Whole texts equal, ASCII letters in any case.
inline bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// The value of a hex digit in either case, -1 for any other byte.
inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Spaces and tabs cut from both ends: the blanks a settings line may have around its parts.
inline std::string_view TrimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace base::ascii
