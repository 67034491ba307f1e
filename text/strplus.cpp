#include "text/strplus.h"

#include <cstring>
#include <string_view>

#include "base/CodePage.h"

namespace {

// Patterns up to this length are matched in place: scan for bytes that could start an occurrence,
// then compare. Longer ones go through an upper-cased copy and memmem, which stays linear whatever
// the text.
constexpr std::size_t kInPlaceLimit = 64;

std::size_t Find(std::string_view haystack, std::string_view needle, std::size_t from) {
    if (from > haystack.size() || needle.size() > haystack.size() - from) return std::string::npos;
    const void* p =
        memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - haystack.data())
             : std::string::npos;
}

// Byte for byte through the table, so both ways of finding an occurrence agree on what matches.
std::string UpperBytes(const std::string& text, const unsigned char* upper) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(upper[static_cast<unsigned char>(c)]);
    return out;
}

}  // namespace

int FindTextFrom(const std::string& pattern, const std::string& text, int start) {
    if (pattern.empty()) return 0;
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
    const std::size_t pos = Find(text, pattern, from);
    return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

std::string ReplacePattern(const std::string& text, const std::string& oldPattern,
                           const std::string& newPattern) {
    if (text.empty() || oldPattern.empty() || oldPattern.size() > text.size()) return text;
    const unsigned char* upper = base::UpperTable();
    const std::string pattern = UpperBytes(oldPattern, upper);
    const std::size_t m = pattern.size();

    std::string out;
    std::size_t copied = 0;  // text before this is already in out
    auto replaceAt = [&](std::size_t pos) {
        if (out.empty()) out.reserve(text.size());
        out.append(text, copied, pos - copied);
        out += newPattern;
        copied = pos + m;
    };

    if (m <= kInPlaceLimit) {
        // Bytes whose upper case is the pattern's first character; usually one or two.
        const auto first = static_cast<unsigned char>(pattern[0]);
        unsigned char starts[256];
        int startCount = 0;
        for (int b = 0; b < 256; ++b)
            if (upper[b] == first) starts[startCount++] = static_cast<unsigned char>(b);
        auto matchesAt = [&](std::size_t pos) {
            for (std::size_t k = 1; k < m; ++k)
                if (upper[static_cast<unsigned char>(text[pos + k])] !=
                    static_cast<unsigned char>(pattern[k]))
                    return false;
            return true;
        };
        const std::size_t last = text.size() - m;  // last position an occurrence can start
        std::size_t pos = 0;
        if (startCount == 1) {
            // The common case (the label close starts with ']'): let memchr do the scanning.
            while (pos <= last) {
                const void* p = std::memchr(text.data() + pos, starts[0], last - pos + 1);
                if (p == nullptr) break;
                pos = static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
                if (matchesAt(pos)) {
                    replaceAt(pos);
                    pos += m;
                } else {
                    ++pos;
                }
            }
        } else {
            while (pos <= last) {
                if (upper[static_cast<unsigned char>(text[pos])] == first && matchesAt(pos)) {
                    replaceAt(pos);
                    pos += m;
                } else {
                    ++pos;
                }
            }
        }
    } else {
        const std::string upperText = UpperBytes(text, upper);
        for (std::size_t pos = Find(upperText, pattern, 0); pos != std::string::npos;
             pos = Find(upperText, pattern, pos + m))
            replaceAt(pos);
    }

    if (copied == 0) return text;
    out.append(text, copied, std::string::npos);
    return out;
}
