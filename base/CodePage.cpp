#include "base/CodePage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "base/Ascii.h"
#include "base/UTF.h"

namespace base {

// CaseMapTables.cpp
extern const CaseMapping kUtf8Lower[];
extern const std::size_t kUtf8LowerCount;
extern const CaseMapping kUtf8Upper[];
extern const std::size_t kUtf8UpperCount;

namespace {

// The language is matched against a lower-cased locale name, so entries must be in lower case.
struct LanguageCodePage {
    std::string_view language;
    int codePage;
};

// The ANSI code page the desktop gives each language; the rest get 1252.
constexpr LanguageCodePage kLanguages[] = {
    {"cs", 1250}, {"hu", 1250}, {"pl", 1250},  {"ro", 1250}, {"sk", 1250}, {"sl", 1250},
    {"hr", 1250}, {"bs", 1250}, {"sq", 1250},  {"ru", 1251}, {"uk", 1251}, {"be", 1251},
    {"bg", 1251}, {"mk", 1251}, {"sr", 1251},  {"kk", 1251}, {"ky", 1251}, {"tt", 1251},
    {"mn", 1251}, {"ba", 1251}, {"sah", 1251}, {"tg", 1251}, {"cv", 1251}, {"os", 1251},
    {"ce", 1251}, {"el", 1253}, {"tr", 1254},  {"az", 1254}, {"he", 1255}, {"iw", 1255},
    {"yi", 1255}, {"ar", 1256}, {"fa", 1256},  {"ur", 1256}, {"et", 1257}, {"lv", 1257},
    {"lt", 1257}, {"vi", 1258}, {"th", 874},
};

// The single-byte code page in use: the active one, or under UTF-8 the legacy one. Chosen from
// the environment the first time it is needed, unless a test set one first.
std::atomic<const CodePageData*> g_single{nullptr};
std::atomic<bool> g_utf8{false};

const CodePageData& Single() {
    const CodePageData* data = g_single.load(std::memory_order_acquire);
    if (data == nullptr) {
        const CodePageData* fromEnvironment = FindCodePageData(CodePageFromEnvironment());
        const bool utf8 = ActiveCodePageFromEnvironment() == kUtf8CodePage;
        // A test may have set one meanwhile; that one wins.
        if (g_single.compare_exchange_strong(data, fromEnvironment, std::memory_order_acq_rel)) {
            g_utf8.store(utf8, std::memory_order_release);
            data = fromEnvironment;
        }
    }
    return *data;
}

bool Utf8() {
    Single();
    return g_utf8.load(std::memory_order_acquire);
}

// UTF-16 unit -> byte, '?' where the code page has no byte; built the first time a code page
// converts back, as a flat table so the hot loop is a plain index.
using ReverseTable = std::array<unsigned char, 0x10000>;

const ReverseTable& Reverse(const CodePageData& data) {
    constexpr int kSlots = 10;  // 874, then 1250 .. 1258
    static std::once_flag once[kSlots];
    static std::unique_ptr<ReverseTable> tables[kSlots];
    // 874 takes slot 0, 1250 slot 1 and 1258 slot 9. A code page outside these needs a new slot
    // rule and a larger kSlots.
    const int slot = data.codePage == 874 ? 0 : data.codePage - 1249;
    // Threads that arrive during the build wait for it. A finished table is never replaced, so the
    // returned reference stays good.
    std::call_once(once[slot], [&] {
        auto table = std::make_unique<ReverseTable>();
        table->fill(static_cast<unsigned char>('?'));
        // If two bytes share a unit, the higher byte wins.
        for (int b = 0; b < 256; ++b) (*table)[data.toWide[b]] = static_cast<unsigned char>(b);
        tables[slot] = std::move(table);
    });
    return *tables[slot];
}

// One UTF-8 sequence from p into c; false for an ill-formed one, with p past its first byte only.
bool DecodeUtf8(const unsigned char*& p, const unsigned char* end, char32_t& c) {
    const unsigned char lead = *p++;
    if (lead < 0x80) {
        c = lead;
        return true;
    }
    int extra;
    char32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return false;
    }
    const unsigned char* q = p;
    for (int i = 0; i < extra; ++i, ++q) {
        if (q == end || (*q & 0xC0) != 0x80) return false;
        c = (c << 6) | (*q & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    p = q;
    return true;
}

void AppendWide(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// UTF-8 to UTF-16; a byte outside a well-formed sequence reads in the single-byte code page.
std::u16string Utf8ToWide(std::string_view text, const CodePageData& fallback) {
    std::u16string out;
    out.reserve(text.size());
    const unsigned char* p = Bytes(text);
    const unsigned char* end = p + text.size();
    while (p < end) {
        const unsigned char* at = p;
        char32_t c;
        if (DecodeUtf8(p, end, c))
            AppendWide(out, c);
        else
            out += fallback.toWide[*at];
    }
    return out;
}

bool WellFormedUtf8(std::string_view text) {
    const unsigned char* p = Bytes(text);
    const unsigned char* end = p + text.size();
    char32_t c;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        if (!DecodeUtf8(p, end, c)) return false;
    }
    return true;
}

struct CaseMap {
    const CaseMapping* begin;
    const CaseMapping* end;
    const unsigned char* ascii;
    // The two-byte characters (Latin, Greek, Cyrillic, ...), most of a page's letters, by index;
    // each maps to a two-byte character again.
    const char16_t* twoByte;

    char32_t operator()(char32_t c) const {
        if (c < 0x80) return ascii[c];
        if (c < 0x800) return twoByte[c];
        const CaseMapping* at = std::lower_bound(
            begin, end, c, [](const CaseMapping& m, char32_t key) { return m.from < key; });
        return at != end && at->from == c ? at->to : c;
    }
};

struct TwoByteTable {
    char16_t map[0x800];
    TwoByteTable(const CaseMapping* begin, const CaseMapping* end) {
        for (int c = 0; c < 0x800; ++c) map[c] = static_cast<char16_t>(c);
        for (const CaseMapping* m = begin; m != end && m->from < 0x800; ++m)
            map[m->from] = static_cast<char16_t>(m->to);
    }
};

// The ASCII letters only: what the byte tables are under UTF-8.
struct AsciiTables {
    unsigned char lower[256], upper[256];
    AsciiTables() {
        for (int b = 0; b < 256; ++b) {
            lower[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            upper[b] = static_cast<unsigned char>(b >= 'a' && b <= 'z' ? b - 32 : b);
        }
    }
};

const AsciiTables& Ascii() {
    static const AsciiTables tables;
    return tables;
}

CaseMap LowerMap() {
    static const TwoByteTable twoByte(kUtf8Lower, kUtf8Lower + kUtf8LowerCount);
    return {kUtf8Lower, kUtf8Lower + kUtf8LowerCount, Ascii().lower, twoByte.map};
}
CaseMap UpperMap() {
    static const TwoByteTable twoByte(kUtf8Upper, kUtf8Upper + kUtf8UpperCount);
    return {kUtf8Upper, kUtf8Upper + kUtf8UpperCount, Ascii().upper, twoByte.map};
}

// The tables hold only mappings of the same UTF-8 length, so each is written in place.
void MapUtf8(char* text, std::size_t length, const CaseMap& map) {
    auto* p = reinterpret_cast<unsigned char*>(text);
    unsigned char* const end = p + length;
    while (p < end) {
        if (*p < 0x80) {
            *p = map.ascii[*p];
            ++p;
            continue;
        }
        // The common case of a page outside ASCII, decoded and written back in place.
        if (*p >= 0xC2 && *p <= 0xDF && p + 1 < end && (p[1] & 0xC0) == 0x80) {
            const char32_t mapped = map.twoByte[((*p & 0x1F) << 6) | (p[1] & 0x3F)];
            p[0] = static_cast<unsigned char>(0xC0 | (mapped >> 6));
            p[1] = static_cast<unsigned char>(0x80 | (mapped & 0x3F));
            p += 2;
            continue;
        }
        unsigned char* at = p;
        const unsigned char* q = p;
        char32_t c;
        if (!DecodeUtf8(q, end, c)) {
            ++p;
            continue;
        }
        p += q - at;
        const char32_t mapped = map(c);
        if (mapped == c) continue;
        std::string bytes;
        AppendUtf8(bytes, mapped);
        std::copy(bytes.begin(), bytes.end(), at);
    }
}

}  // namespace

bool IsSupportedCodePage(int codePage) {
    return codePage == kUtf8CodePage || FindCodePageData(codePage) != nullptr;
}

int CodePageForLocale(std::string_view localeName) {
    const std::string name = ascii::Lowered(localeName);
    // The whole part before the first separator is compared, as "sah" has three letters:
    // "ru_RU.UTF-8" gives "ru" and so 1251.
    const std::string language = name.substr(0, name.find_first_of("_.@"));
    // Has to come before the table, which gives "sr" the Cyrillic page 1251.
    if (language == "sr" &&
        (name.find("@latin") != std::string::npos || name.find("latn") != std::string::npos))
        return 1250;
    for (const auto& entry : kLanguages)
        if (entry.language == language) return entry.codePage;
    return 1252;
}

namespace {

const char* LocaleFromEnvironment() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "";
}

}  // namespace

bool IsUtf8Locale(std::string_view localeName) {
    const auto dot = localeName.find('.');
    if (dot == std::string_view::npos) return false;
    std::string charset = ascii::Lowered(localeName.substr(dot + 1));
    charset = charset.substr(0, charset.find('@'));
    return charset == "utf-8" || charset == "utf8";
}

int CodePageFromEnvironment() {
    return CodePageForLocale(LocaleFromEnvironment());
}

int ActiveCodePageFromEnvironment() {
    return IsUtf8Locale(LocaleFromEnvironment()) ? kUtf8CodePage : CodePageFromEnvironment();
}

int ActiveCodePage() {
    return Utf8() ? kUtf8CodePage : Single().codePage;
}

bool Utf8Active() {
    return Utf8();
}

int LegacyCodePage() {
    return Single().codePage;
}

void SetActiveCodePage(int codePage, int legacyCodePage) {
    const bool utf8 = codePage == kUtf8CodePage;
    const CodePageData* data = FindCodePageData(utf8 ? legacyCodePage : codePage);
    if (data == nullptr)
        throw std::invalid_argument("Unsupported code page " +
                                    std::to_string(utf8 ? legacyCodePage : codePage));
    g_single.store(data, std::memory_order_release);
    g_utf8.store(utf8, std::memory_order_release);
}

std::u16string AnsiToWide(std::string_view text) {
    if (Utf8()) return Utf8ToWide(text, Single());
    const char16_t* toWide = Single().toWide;
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = toWide[static_cast<unsigned char>(text[i])];
    return out;
}

std::u16string CodePageToWide(std::string_view text, int codePage) {
    if (codePage == kUtf8CodePage) return Utf8ToWide(text, Single());
    const CodePageData* data = FindCodePageData(codePage);
    if (data == nullptr) data = FindCodePageData(1252);
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = data->toWide[static_cast<unsigned char>(text[i])];
    return out;
}

std::string WideToAnsi(std::u16string_view text) {
    if (Utf8()) {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t u = text[i];
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[++i] - 0xDC00));
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                out += '?';
            } else {
                AppendUtf8(out, u);
            }
        }
        return out;
    }
    const ReverseTable& reverse = Reverse(Single());
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(reverse[text[i]]);
    return out;
}

bool FitsActiveCodePage(std::u16string_view text) {
    if (Utf8()) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t u = text[i];
            if (u < 0xD800 || u > 0xDFFF) continue;
            if (u > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            ++i;
        }
        return true;
    }
    const ReverseTable& reverse = Reverse(Single());
    return std::all_of(text.begin(), text.end(),
                       [&reverse](char16_t u) { return u == u'?' || reverse[u] != '?'; });
}

std::string Utf8ToAnsi(std::string_view text) {
    const unsigned char* p = Bytes(text);
    const unsigned char* end = p + text.size();
    if (Utf8()) {
        std::string out;
        out.reserve(text.size());
        while (p < end) {
            const unsigned char* at = p;
            char32_t c;
            if (DecodeUtf8(p, end, c))
                out.append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(p - at));
            else
                out += '?';
        }
        return out;
    }
    std::u16string wide;
    wide.reserve(text.size());
    while (p < end) {
        char32_t c;
        if (!DecodeUtf8(p, end, c)) c = 0xFFFD;
        // No single-byte code page has a character outside the first plane.
        wide += c < 0x10000 ? static_cast<char16_t>(c) : u'?';
    }
    return WideToAnsi(wide);
}

bool IsWellFormedUtf8(std::string_view text) {
    return WellFormedUtf8(text);
}

std::string AnsiToUtf8(std::string_view text) {
    if (Utf8()) return StoredToAnsi(std::string(text));
    return WideToUtf8(AnsiToWide(text));
}

std::string StoredToAnsi(std::string text) {
    if (!Utf8() || WellFormedUtf8(text)) return text;
    return WideToAnsi(Utf8ToWide(text, Single()));
}

int FilingCodePage(std::initializer_list<std::string_view> texts, int codePage) {
    if (codePage != kUtf8CodePage) return codePage;
    for (std::string_view text : texts)
        if (std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; }))
            return codePage;
    return LegacyCodePage();
}

const unsigned char* LowerTable() {
    return Utf8() ? Ascii().lower : Single().lower;
}
const unsigned char* UpperTable() {
    return Utf8() ? Ascii().upper : Single().upper;
}

void CharLowerBuffA(char* text, std::size_t length) {
    if (Utf8()) return MapUtf8(text, length, LowerMap());
    const unsigned char* table = LowerTable();
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(table[static_cast<unsigned char>(text[i])]);
}

void CharUpperBuffA(char* text, std::size_t length) {
    if (Utf8()) return MapUtf8(text, length, UpperMap());
    const unsigned char* table = UpperTable();
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(table[static_cast<unsigned char>(text[i])]);
}

std::string AnsiLowerCase(std::string text) {
    CharLowerBuffA(text.data(), text.size());
    return text;
}

std::string AnsiUpperCase(std::string text) {
    CharUpperBuffA(text.data(), text.size());
    return text;
}

bool AnsiSameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (Utf8()) return AnsiUpperCase(std::string(a)) == AnsiUpperCase(std::string(b));
    const unsigned char* upper = UpperTable();
    return std::equal(a.begin(), a.end(), b.begin(), [upper](char x, char y) {
        return upper[static_cast<unsigned char>(x)] == upper[static_cast<unsigned char>(y)];
    });
}

}  // namespace base
