#include "tracking/SiteSettings.h"

#include "base/Ascii.h"
#include "base/Classes.h"
#include "base/CodePage.h"
#include "base/Files.h"

namespace tracking {

using namespace base;

namespace {

constexpr std::string_view kHeader = "[Site]";
constexpr std::string_view kUrlKey = "URL";

// The site's own slot of each setting, in the order of text::searchsettings::SettingKeys().
constexpr std::optional<std::string> SiteSearchSettings::*kOwnFields[4] = {
    &SiteSearchSettings::country, &SiteSearchSettings::language, &SiteSearchSettings::device,
    &SiteSearchSettings::location};

std::string OneLine(std::string_view text) {
    return std::string(FirstLine(text));
}

}  // namespace

// Kept unknown keys count as content: a site holding nothing else still gets a block, or those
// keys would be lost at the next writing.
bool SiteSearchSettings::Empty() const {
    return !HasOwn() && otherKeys.empty();
}

// Tests whether a value is present, not what it holds, so a setting given as empty text still
// counts as the site's own.
bool SiteSearchSettings::HasOwn() const {
    return country || language || device || location;
}

text::SearchSettings SiteSearchSettings::Over(const text::SearchSettings& defaults) const {
    text::SearchSettings out = defaults;
    if (country) out.country = *country;
    if (language) out.language = *language;
    if (device) out.device = *device;
    if (location) out.location = *location;
    return out;
}

void SiteSearchSettings::SetAll(const text::SearchSettings& settings) {
    country = settings.country;
    language = settings.language;
    device = settings.device;
    location = settings.location;
}

void SiteSearchSettings::ClearOwn() {
    country.reset();
    language.reset();
    device.reset();
    location.reset();
}

std::vector<SiteSettingsEntry> ReadSiteSettingsText(std::string_view fileText,
                                                    const std::string& path) {
    const bool utf8 = IsWellFormedUtf8(fileText);
    // A file of the old code page's bytes is read in it, also where the program's text is UTF-8.
    const std::string stored = utf8 ? std::string() : StoredToAnsi(std::string(fileText));
    if (!utf8) fileText = stored;
    std::vector<SiteSettingsEntry> entries;
    int lineNumber = 0;
    int blockLine = 0;
    bool hasUrl = false;
    auto fail = [&](int line, const std::string& what) {
        throw EPlatformError(PathForMessage(path) + ", line " + std::to_string(line) + ": " + what);
    };
    auto endBlock = [&] {
        if (!entries.empty() && !hasUrl) fail(blockLine, "this [Site] names no URL");
    };
    LineReader reader(fileText);
    std::string converted;
    for (std::string_view raw; reader.Next(raw);) {
        ++lineNumber;
        if (utf8) {
            // Read with a character the code page lacks, a name would change and be saved so.
            converted = Utf8ToAnsi(raw);
            if (AnsiToUtf8(converted) != raw)
                fail(lineNumber, "\"" + std::string(base::ascii::TrimmedBlanks(converted)) +
                                     "\" holds a character the code page " +
                                     std::to_string(ActiveCodePage()) + " lacks");
            raw = converted;
        }
        const std::string_view line = base::ascii::TrimmedBlanks(raw);
        if (line.empty() || line.front() == ';') continue;
        if (base::ascii::SameNoCase(line, kHeader)) {
            endBlock();
            entries.emplace_back();
            blockLine = lineNumber;
            hasUrl = false;
            continue;
        }
        const std::size_t equals = raw.find('=');
        if (equals == std::string_view::npos || line.front() == '[')
            fail(lineNumber, "\"" + std::string(line) + "\" is neither [Site] nor a setting");
        if (entries.empty()) fail(lineNumber, "a setting before the first [Site]");
        SiteSettingsEntry& entry = entries.back();
        const std::string_view key = base::ascii::TrimmedBlanks(raw.substr(0, equals));
        const std::string_view value = raw.substr(equals + 1);
        if (base::ascii::SameNoCase(key, kUrlKey)) {
            if (hasUrl) fail(lineNumber, "a second URL in one [Site]");
            // The site's name as typed: blanks around it are part of it.
            entry.url = std::string(value);
            hasUrl = true;
            continue;
        }
        int known = -1;
        for (int i = 0; i < 4; ++i)
            if (base::ascii::SameNoCase(key, text::searchsettings::SettingKeys()[i].name))
                known = i;
        if (known < 0) {
            entry.settings.otherKeys.emplace_back(std::string(key), std::string(value));
            continue;
        }
        const text::searchsettings::SettingKey& setting =
            text::searchsettings::SettingKeys()[known];
        std::optional<std::string>& field = entry.settings.*kOwnFields[known];
        if (field) fail(lineNumber, std::string(setting.name) + " twice in one [Site]");
        field = setting.normal(value);
        if (!field)
            fail(lineNumber, "\"" + std::string(base::ascii::TrimmedBlanks(value)) + "\" is not " +
                                 setting.kind);
    }
    endBlock();
    return entries;
}

std::string SiteSettingsText(
    const std::vector<std::pair<std::string_view, const SiteSearchSettings*>>& sites) {
    TStringList lines;
    for (const auto& [url, settings] : sites) {
        if (settings == nullptr || settings->Empty()) continue;
        if (lines.Count() > 0) lines.Add("");
        lines.Add(std::string(kHeader));
        lines.Add(std::string(kUrlKey) + "=" + OneLine(url));
        for (int i = 0; i < 4; ++i)
            if (const auto& field = settings->*kOwnFields[i])
                lines.Add(text::searchsettings::SettingKeys()[i].name + ("=" + OneLine(*field)));
        for (const auto& [key, value] : settings->otherKeys)
            lines.Add(OneLine(key) + "=" + OneLine(value));
    }
    return AnsiToUtf8(lines.Text());
}
}  // namespace tracking
