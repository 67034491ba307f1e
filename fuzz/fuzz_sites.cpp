// Input: the bytes of a sites' search settings file. Reading either fails with the platform's own
// error or gives blocks whose settings are in their normal forms; written back and read again,
// every block with settings of its own comes back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/Classes.h"
#include "tracking/SiteSettings.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<tracking::SiteSettingsEntry> read;
    try {
        read = tracking::ReadSiteSettingsText(text, "Placewatch.sites");
    } catch (const base::EPlatformError&) {
        return 0;
    }
    std::vector<std::pair<std::string_view, const tracking::SiteSearchSettings*>> views;
    std::vector<const tracking::SiteSettingsEntry*> kept;
    for (const tracking::SiteSettingsEntry& entry : read) {
        const text::SearchSettings all = entry.settings.Over({});
        for (const text::searchsettings::SettingKey& key : text::searchsettings::SettingKeys())
            Check(key.normal(all.*key.field) == all.*key.field);
        views.emplace_back(entry.url, &entry.settings);
        if (!entry.settings.Empty()) kept.push_back(&entry);
    }
    const std::vector<tracking::SiteSettingsEntry> again =
        tracking::ReadSiteSettingsText(tracking::SiteSettingsText(views), "Placewatch.sites");
    Check(again.size() == kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        Check(again[i].url == kept[i]->url);
        Check(again[i].settings == kept[i]->settings);
    }
    return 0;
}
