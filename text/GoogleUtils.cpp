#include "text/GoogleUtils.h"

#include <cstring>
#include <string_view>

#include "platform/CodePage.h"
#include "text/strplus.h"

namespace {

// 1-based position of c in text[from, to), 0 if none; to is one past the last position.
std::size_t FindByte(const std::string& text, char c, std::size_t from, std::size_t to) {
    if (from < 1 || from >= to) return 0;
    const void* p = std::memchr(text.data() + from - 1, c, to - from);
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - text.data()) + 1 : 0;
}

}  // namespace

int ExtractResultLinks(const std::string& pageText, platform::TStringList& links) {
    static const std::string kAnchor = "<p><a href=";
    links.Clear();
    int count = 0;

    // Some pages close a bold label right before the anchor instead of opening a paragraph.
    const std::string work = ReplacePattern(pageText, "]</b></font></span><a", "<p><a");
    std::string low = work;
    platform::CharLowerBuffA(low.data(), low.size());
    const std::size_t end = low.size() + 1;  // one past the last 1-based position

    for (std::size_t a = static_cast<std::size_t>(FindTextFrom(kAnchor, low, 1)); a != 0;) {
        const std::size_t from = a + 7;
        const std::size_t g = FindByte(low, '>', from, end);
        if (g == 0) break;
        // A blank ends the link only when it comes before the '>', so it is only looked for there.
        const std::size_t s = FindByte(low, ' ', from, g);
        const std::size_t e = s != 0 ? s : g;

        std::size_t first = a + 10, length = e - a - 11;  // 0-based start
        if (length > 2 && work[first] == '"') {
            // Whatever the last character is, it goes with the opening quote.
            first += 1;
            length -= 2;
        }
        links.Add(work.substr(first, length));
        ++count;

        a = static_cast<std::size_t>(FindTextFrom(kAnchor, low, static_cast<int>(e + 1)));
    }
    return count;
}
