// Where and on what a check searches: the country, the interface language, the device and the
// location it asks the service for. One type for the query, the settings files, the dialog, the
// scheduled run and the history.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

// Every field empty means what Placewatch always asked for: no country, the interface language
// "en", a desktop, no location. Texts are the code page's bytes; the normal forms below are the
// only ones the program keeps.
struct SearchSettings {
    std::string country;   // ISO 3166-1 alpha-2 in small letters ("de"), sent as gl
    std::string language;  // an interface language ("de", "pt-BR"), sent as hl; empty: "en"
    std::string device;    // "mobile", or empty for a desktop
    std::string location;  // a city's canonical name ("Berlin,Berlin,Germany"), sent as uule

    bool operator==(const SearchSettings&) const = default;
};

}  // namespace text

namespace text::searchsettings {

inline constexpr const char* kDefaultLanguage = "en";
inline constexpr const char* kDesktop = "desktop";
inline constexpr const char* kMobile = "mobile";
// Longer than any canonical name of a place; the dialog's field holds no more.
inline constexpr std::size_t kMaxLocationBytes = 255;

// The normal form of a value as typed or read from a file, or nullopt when it is none of its
// kind. Blanks around it are dropped; an empty text stays empty (not set).
// Two letters, in small letters.
std::optional<std::string> NormalCountry(std::string_view text);
// A language tag of two or three letters with an optional region or script ("pt-br" reads as
// "pt-BR"); "en" is the default and reads as empty.
std::optional<std::string> NormalLanguage(std::string_view text);
// "mobile", or empty for "desktop"; letter case does not count.
std::optional<std::string> NormalDevice(std::string_view text);
// Any one-line text up to kMaxLocationBytes.
std::optional<std::string> NormalLocation(std::string_view text);

// The four settings by their keys in the settings files ([Search] of Placewatch.ini and each
// site's block of Placewatch.sites), in the order they are written.
struct SettingKey {
    const char* name;  // "Country"
    std::string SearchSettings::*field;
    std::optional<std::string> (*normal)(std::string_view text);
    const char* kind;  // what a value must be, for an error: "a country code"
};
const SettingKey (&SettingKeys())[4];

bool IsMobile(const SearchSettings& settings);

// The hl value a check sends.
std::string LanguageSent(const SearchSettings& settings);

// The uule value for a location's canonical name in UTF-8: "w+" and the web-safe base64 (no
// padding) of the small record the service reads a location from, the name as its last field.
std::string LocationParameter(std::string_view canonicalNameUtf8);

// The settings that differ from the defaults, for a line that names them:
// "country de; language fr; mobile; location Berlin,Berlin,Germany" ("" when none differ).
// A setting turned off against the defaults reads "no country", "language en", "desktop",
// "no location".
std::string DescribeDifferences(const SearchSettings& settings, const SearchSettings& defaults);

}  // namespace text::searchsettings
