#include "text/SearchSettings.h"

#include <cstdint>
#include <vector>

#include "base/Ascii.h"
#include "text/SearchOptions.h"

namespace text::searchsettings {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// False for an empty text, so a missing part does not pass as letters.
bool AllLetters(std::string_view text) {
    for (char c : text)
        if (!IsAsciiLetter(c)) return false;
    return !text.empty();
}

// Seven bits a byte, lowest first, the top bit set on each byte but the last: 21 gives 0x15, 200
// gives 0xC8 0x01.
void AppendVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

std::string WebSafeBase64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Through unsigned char, or a UTF-8 byte from 0x80 up could sign-extend over its
        // neighbours' bits. The location record's first three bytes, 08 02 10, come out as "CAIQ".
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16 |
                           unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           unsigned(static_cast<unsigned char>(bytes[i + 2]));
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    // One byte left over gives two characters and two give three, with the missing low bits zero.
    if (rest > 0) {
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 0x3F];
        out += kAlphabet[(v >> 12) & 0x3F];
        if (rest == 2) out += kAlphabet[(v >> 6) & 0x3F];
    }
    return out;
}

}  // namespace

std::optional<std::string> NormalCountry(std::string_view text) {
    text = base::ascii::TrimmedBlanks(text);
    if (text.empty()) return std::string();
    if (text.size() != 2 || !AllLetters(text)) return std::nullopt;
    return std::string{base::ascii::Lower(text[0]), base::ascii::Lower(text[1])};
}

std::optional<std::string> NormalLanguage(std::string_view text) {
    text = base::ascii::TrimmedBlanks(text);
    if (text.empty() || base::ascii::SameNoCase(text, kDefaultLanguage)) return std::string();
    for (const SearchChoice& choice : Languages())
        if (base::ascii::SameNoCase(text, choice.code)) return std::string(choice.code);
    const std::size_t dash = text.find('-');
    const std::string_view primary = text.substr(0, dash);
    if (primary.size() < 2 || primary.size() > 3 || !AllLetters(primary)) return std::nullopt;
    std::string out;
    for (char c : primary) out += base::ascii::Lower(c);
    if (dash == std::string_view::npos) return out;
    const std::string_view sub = text.substr(dash + 1);
    out += '-';
    if (sub.size() == 2 && AllLetters(sub)) {
        for (char c : sub) out += base::ascii::Upper(c);  // a region: "BR"
    } else if (sub.size() == 4 && AllLetters(sub)) {
        out += base::ascii::Upper(sub[0]);  // a script: "Hant"
        for (char c : sub.substr(1)) out += base::ascii::Lower(c);
    } else if (sub.size() == 3 && sub.find_first_not_of("0123456789") == std::string_view::npos) {
        out += sub;  // a region by number: "419"
    } else {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> NormalDevice(std::string_view text) {
    text = base::ascii::TrimmedBlanks(text);
    if (text.empty() || base::ascii::SameNoCase(text, kDesktop)) return std::string();
    if (base::ascii::SameNoCase(text, kMobile)) return std::string(kMobile);
    return std::nullopt;
}

std::optional<std::string> NormalLocation(std::string_view text) {
    text = base::ascii::TrimmedBlanks(text);
    if (text.size() > kMaxLocationBytes) return std::nullopt;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return std::nullopt;
    }
    return std::string(text);
}

const SettingKey (&SettingKeys())[4] {
    // A value refused for its length names the length it may have.
    static const std::string locationKind =
        "a location's name on one line of at most " + std::to_string(kMaxLocationBytes) + " bytes";
    static const SettingKey keys[4] = {
        {"Country", &SearchSettings::country, NormalCountry, "a two-letter country code"},
        {"Language", &SearchSettings::language, NormalLanguage, "a language code"},
        {"Device", &SearchSettings::device, NormalDevice, "a device: desktop or mobile"},
        {"Location", &SearchSettings::location, NormalLocation, locationKind.c_str()},
    };
    return keys;
}

bool IsMobile(const SearchSettings& settings) {
    return settings.device == kMobile;
}

std::string LanguageSent(const SearchSettings& settings) {
    return settings.language.empty() ? std::string(kDefaultLanguage) : settings.language;
}

std::string LocationParameter(std::string_view canonicalNameUtf8) {
    // Field 1 = 2 and field 2 = 32 (a place given by its name), then field 4: the name.
    std::string record = "\x08\x02\x10\x20\x22";
    // The length counts UTF-8 bytes, not characters: "Berlin,Berlin,Germany" gives 21. Names of
    // 128 bytes or more take a second length byte.
    AppendVarint(record, canonicalNameUtf8.size());
    record += canonicalNameUtf8;
    return "w+" + WebSafeBase64(record);
}

// Compares the stored strings, so both sides must be in normal form: a device of "desktop" against
// an empty one would be listed as a difference.
std::string DescribeDifferences(const SearchSettings& settings, const SearchSettings& defaults) {
    std::vector<std::string> parts;
    if (settings.country != defaults.country)
        parts.push_back(settings.country.empty() ? "no country" : "country " + settings.country);
    if (settings.language != defaults.language)
        parts.push_back("language " + LanguageSent(settings));
    if (settings.device != defaults.device)
        parts.push_back(IsMobile(settings) ? kMobile : kDesktop);
    if (settings.location != defaults.location)
        parts.push_back(settings.location.empty() ? "no location"
                                                  : "location " + settings.location);
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += "; ";
        out += part;
    }
    return out;
}

}  // namespace text::searchsettings
