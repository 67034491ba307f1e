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

namespace platform {

namespace {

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

std::atomic<const CodePageData*> g_active{nullptr};

const CodePageData& Active() {
    const CodePageData* data = g_active.load(std::memory_order_acquire);
    if (data == nullptr) {
        const CodePageData* fromEnvironment = FindCodePageData(CodePageFromEnvironment());
        // A test may have set one meanwhile; that one wins.
        if (g_active.compare_exchange_strong(data, fromEnvironment, std::memory_order_acq_rel))
            data = fromEnvironment;
    }
    return *data;
}

// UTF-16 unit -> byte, '?' where the code page has no byte; built the first time a code page
// converts back, as a flat table so the hot loop is a plain index.
using ReverseTable = std::array<unsigned char, 0x10000>;

const ReverseTable& Reverse(const CodePageData& data) {
    constexpr int kSlots = 10;  // 874, then 1250 .. 1258
    static std::once_flag once[kSlots];
    static std::unique_ptr<ReverseTable> tables[kSlots];
    const int slot = data.codePage == 874 ? 0 : data.codePage - 1249;
    std::call_once(once[slot], [&] {
        auto table = std::make_unique<ReverseTable>();
        table->fill(static_cast<unsigned char>('?'));
        for (int b = 0; b < 256; ++b) (*table)[data.toWide[b]] = static_cast<unsigned char>(b);
        tables[slot] = std::move(table);
    });
    return *tables[slot];
}

// One UTF-8 sequence from p; an ill-formed one is a single replacement character.
char32_t DecodeUtf8(const unsigned char*& p, const unsigned char* end) {
    const unsigned char lead = *p++;
    if (lead < 0x80) return lead;
    int extra;
    char32_t c;
    char32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return 0xFFFD;
    }
    const unsigned char* q = p;
    for (int i = 0; i < extra; ++i, ++q) {
        if (q == end || (*q & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (*q & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    p = q;
    return c;
}

}  // namespace

bool IsSupportedCodePage(int codePage) {
    return FindCodePageData(codePage) != nullptr;
}

int CodePageForLocale(std::string_view localeName) {
    const std::string name = ascii::Lowered(localeName);
    const std::string language = name.substr(0, name.find_first_of("_.@"));
    if (language == "sr" &&
        (name.find("@latin") != std::string::npos || name.find("latn") != std::string::npos))
        return 1250;
    for (const auto& entry : kLanguages)
        if (entry.language == language) return entry.codePage;
    return 1252;
}

int CodePageFromEnvironment() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return CodePageForLocale(value);
    }
    return CodePageForLocale("");
}

int ActiveCodePage() {
    return Active().codePage;
}

void SetActiveCodePage(int codePage) {
    const CodePageData* data = FindCodePageData(codePage);
    if (data == nullptr)
        throw std::invalid_argument("Unsupported code page " + std::to_string(codePage));
    g_active.store(data, std::memory_order_release);
}

std::u16string AnsiToWide(std::string_view text) {
    const char16_t* toWide = Active().toWide;
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = toWide[static_cast<unsigned char>(text[i])];
    return out;
}

std::string WideToAnsi(std::u16string_view text) {
    const ReverseTable& reverse = Reverse(Active());
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(reverse[text[i]]);
    return out;
}

std::string Utf8ToAnsi(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    while (p < end) {
        const char32_t c = DecodeUtf8(p, end);
        // No single-byte code page has a character outside the first plane.
        wide += c < 0x10000 ? static_cast<char16_t>(c) : u'?';
    }
    return WideToAnsi(wide);
}

bool IsWellFormedUtf8(std::string_view text) {
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    while (p < end) {
        const auto before = p;
        // An ill-formed sequence gives U+FFFD for its lead byte alone; the character itself
        // takes three.
        if (DecodeUtf8(p, end) == 0xFFFD && p - before == 1) return false;
    }
    return true;
}

std::string AnsiToUtf8(std::string_view text) {
    return WideToUtf8(AnsiToWide(text));
}

const unsigned char* LowerTable() {
    return Active().lower;
}
const unsigned char* UpperTable() {
    return Active().upper;
}

void CharLowerBuffA(char* text, std::size_t length) {
    const unsigned char* table = LowerTable();
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(table[static_cast<unsigned char>(text[i])]);
}

void CharUpperBuffA(char* text, std::size_t length) {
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
    const unsigned char* upper = UpperTable();
    return std::equal(a.begin(), a.end(), b.begin(), [upper](char x, char y) {
        return upper[static_cast<unsigned char>(x)] == upper[static_cast<unsigned char>(y)];
    });
}

}  // namespace platform
