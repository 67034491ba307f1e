// Input: one byte choosing the code page and a start position, then the page. When the page holds
// two NUL bytes, it is split there into text, old pattern and new pattern for ReplacePattern. The
// page is also read whole, by its titles where the old anchors hold no link.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Ascii.h"
#include "base/Classes.h"
#include "base/CodePage.h"
#include "text/GoogleUtils.h"
#include "text/strplus.h"

namespace {

constexpr int kCodePages[] = {
    874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, base::kUtf8CodePage};

void Check(bool ok) {
    if (!ok) std::abort();
}

// The plain quadratic reading of ReplacePattern, to hold the fast one against.
std::string SlowReplace(const std::string& text, const std::string& oldPattern,
                        const std::string& newPattern) {
    if (oldPattern.empty()) return text;
    // Through the byte tables, which under UTF-8 know the ASCII letters alone.
    auto upper = [](std::string s) {
        for (char& c : s) c = static_cast<char>(base::UpperTable()[static_cast<unsigned char>(c)]);
        return s;
    };
    const std::string upperText = upper(text);
    const std::string upperOld = upper(oldPattern);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (upperText.compare(i, upperOld.size(), upperOld) == 0) {
            out += newPattern;
            i += upperOld.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

int SlowFind(const std::string& pattern, const std::string& text, int start) {
    if (pattern.empty()) return 0;
    if (start < 1) start = 1;
    for (std::size_t i = static_cast<std::size_t>(start) - 1; i + pattern.size() <= text.size();
         ++i)
        if (text.compare(i, pattern.size(), pattern) == 0) return static_cast<int>(i) + 1;
    return 0;
}

// The extractor's steps word for word, on the slow helpers.
std::vector<std::string> SlowExtract(const std::string& page) {
    std::vector<std::string> links;
    const std::string work = SlowReplace(page, "]</b></font></span><a", "<p><a");
    const std::string low = base::AnsiLowerCase(work);
    // A cased copy keeps every position, in every code page.
    Check(low.size() == work.size() && base::AnsiUpperCase(low).size() == work.size());
    int a = SlowFind("<p><a href=", low, 1);
    while (a != 0) {
        const int g = SlowFind(">", low, a + 7);
        const int s = SlowFind(" ", low, a + 7);
        int e = g;
        if (g != 0 && s != 0 && s < g) e = s;
        if (e == 0) break;
        std::string link =
            work.substr(static_cast<std::size_t>(a + 10), static_cast<std::size_t>(e - a - 11));
        if (link.size() > 2 && link[0] == '"') link = link.substr(1, link.size() - 2);
        links.push_back(link);
        a = SlowFind("<p><a href=", low, e + 1);
    }
    return links;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    base::SetActiveCodePage(kCodePages[data[0] % 11]);
    const int start = data[0] / 11 - 2;
    const std::string page(reinterpret_cast<const char*>(data) + 1, size - 1);

    base::TStringList links;
    links.Add("left over");
    const int count = ExtractResultLinks(page, links);
    Check(count == links.Count());
    Check(links.Lines() == SlowExtract(page));
    // Each link sits after its own anchor and before the next, and stops at a blank or a '>'.
    std::size_t used = 0;
    for (const auto& link : links.Lines()) {
        used += 11 + link.size();
        Check(link.find_first_of(" >") == std::string::npos);
    }
    Check(used <= page.size());

    // The page read whole: where the old anchors hold links they alone decide; links read from
    // the titles are web addresses, never more than the titles shown, and the same bytes read the
    // same way again.
    base::TStringList read;
    const text::PageReading reading = text::ReadResultPage(page, "", read);
    Check(reading.count == read.Count());
    Check((reading.kind == text::PageKind::Results) == (reading.count > 0));
    if (count > 0) {
        Check(reading.classic && read.Lines() == links.Lines());
    } else {
        for (const auto& link : read.Lines()) {
            const std::string scheme = base::ascii::Lowered(link.substr(0, 8));
            Check(scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0);
        }
        const text::TitledPage titled = text::ReadTitledResults(page, "www.google.com");
        Check(titled.links == read.Lines() || reading.kind != text::PageKind::Results);
        Check(int(titled.links.size()) <= titled.titles);
        const text::TitledPage again = text::ReadTitledResults(page, "www.google.com");
        Check(again.links == titled.links && again.titles == titled.titles &&
              again.hasNext == titled.hasNext);
    }

    std::string text = page, oldPattern = "]</b></font></span><a", newPattern = "<p><a";
    const auto firstNul = page.find('\0');
    if (firstNul != std::string::npos) {
        const auto secondNul = page.find('\0', firstNul + 1);
        if (secondNul != std::string::npos) {
            text = page.substr(0, firstNul);
            oldPattern = page.substr(firstNul + 1, secondNul - firstNul - 1);
            newPattern = page.substr(secondNul + 1);
        }
    }
    const std::string replaced = ReplacePattern(text, oldPattern, newPattern);
    Check(replaced == SlowReplace(text, oldPattern, newPattern));
    if (!oldPattern.empty()) {
        // Putting the pattern back in its own spelling changes letter case at most.
        const std::string same = ReplacePattern(text, oldPattern, oldPattern);
        Check(same.size() == text.size() && base::AnsiSameText(same, text));
    }
    Check(FindTextFrom(oldPattern, text, start) == SlowFind(oldPattern, text, start));
    return 0;
}
