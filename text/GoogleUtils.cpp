#include "text/GoogleUtils.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/CodePage.h"
#include "text/SearchQuery.h"
#include "text/ServiceWords.h"
#include "text/strplus.h"

namespace text {

namespace {

constexpr std::string_view kAnchor = "<p><a href=";

// Finds "<p><a href=" in any letter case, in a lower-cased copy of the page made a slice at a
// time. A whole lower-cased page would be one more page-sized buffer to write and read back from
// memory; a slice stays in cache while it is searched. Searches only ever move forward.
class AnchorFinder {
public:
    explicit AnchorFinder(const std::string& text) : text_(text) {}

    // 0-based position of the first anchor at or after from, npos if none.
    std::size_t Next(std::size_t from) {
        for (;;) {
            if (from >= text_.size()) return std::string::npos;
            if (from < start_ || from >= start_ + slice_.size()) Fill(from);
            const std::size_t at = from - start_;
            if (const void* p =
                    memmem(slice_.data() + at, slice_.size() - at, kAnchor.data(), kAnchor.size()))
                return start_ +
                       static_cast<std::size_t>(static_cast<const char*>(p) - slice_.data());
            const std::size_t end = start_ + slice_.size();
            if (end >= text_.size()) return std::string::npos;
            // An anchor may begin in the last bytes of this slice and end in the next.
            from = std::max(from, end - (kAnchor.size() - 1));
            Fill(from);
        }
    }

private:
    static constexpr std::size_t kSlice = 64 * 1024;

    void Fill(std::size_t from) {
        start_ = from;
        slice_.assign(text_, from, kSlice);
        base::CharLowerBuffA(slice_.data(), slice_.size());
    }

    const std::string& text_;
    std::string slice_;
    std::size_t start_ = 0;
};

// 0-based position of c in text[from, to), npos if none.
std::size_t FindByte(const std::string& text, char c, std::size_t from, std::size_t to) {
    if (from >= to) return std::string::npos;
    const void* p = std::memchr(text.data() + from, c, to - from);
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - text.data())
             : std::string::npos;
}

}  // namespace

}  // namespace text

int ExtractResultLinks(const std::string& pageText, base::TStringList& links) {
    links.Clear();
    int count = 0;

    // Some pages close a bold label right before the anchor instead of opening a paragraph.
    const std::string work = ReplacePattern(pageText, "]</b></font></span><a", "<p><a");
    text::AnchorFinder anchors(work);
    constexpr auto npos = std::string::npos;

    // Positions are 0-based here. '>' and the blank are no letters and no letter lower-cases to
    // them, so they are looked for in the page itself.
    for (std::size_t a = anchors.Next(0); a != npos;) {
        const std::size_t from = a + 6;  // just after "<p><a h"
        const std::size_t g = text::FindByte(work, '>', from, work.size());
        if (g == npos) break;
        // A blank ends the link only when it comes before the '>', so it is only looked for there.
        const std::size_t s = text::FindByte(work, ' ', from, g);
        const std::size_t e = s != npos ? s : g;

        std::size_t first = a + text::kAnchor.size(), length = e - first;
        if (length > 2 && work[first] == '"') {
            // Whatever the last character is, it goes with the opening quote.
            first += 1;
            length -= 2;
        }
        links.Add(work.substr(first, length));
        ++count;

        a = anchors.Next(e + 1);
    }
    return count;
}

namespace text {

bool LinkHoldsSite(const std::string& link, const std::string& lowerUrl) {
    // An empty URL would be "found" in every link.
    return !lowerUrl.empty() && base::AnsiLowerCase(link).find(lowerUrl) != std::string::npos;
}

PageReading ReadResultPage(const std::string& pageText, std::string_view finalUrl,
                           base::TStringList& links) {
    PageReading reading;
    reading.count = ExtractResultLinks(pageText, links);
    if (reading.count > 0) {
        reading.kind = PageKind::Results;
        reading.classic = true;
        return reading;
    }
    TitledPage titled = ReadTitledResults(pageText, links::SearchHost);
    reading.features = std::move(titled.features);
    if (!titled.links.empty()) {
        links.Reserve(int(titled.links.size()));
        for (std::string& link : titled.links) links.Add(std::move(link));
        reading.kind = PageKind::Results;
        reading.hasNext = titled.hasNext;
        reading.count = links.Count();
        return reading;
    }
    // A page that shows result titles has results, whatever its text quotes; only a page
    // without any is a refusal or the service's page without results.
    if (titled.titles > 0) return reading;
    reading.refusal = FindServiceRefusal(pageText, finalUrl);
    if (reading.refusal != ServiceRefusal::None)
        reading.kind = PageKind::Refused;
    else if (ContainsSignWords(PageSign::NoResults, pageText))
        reading.kind = PageKind::NoResults;
    return reading;
}
}  // namespace text
