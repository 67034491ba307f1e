// The search settings: the defaults in [Search] of Placewatch.ini, each site's own in
// Placewatch.sites, and the "Search settings..." commands of both lists.
#include "base/Files.h"
#include "base/StateFileNames.h"
#include "platform/Dialogs.h"
#include "text/SearchQuery.h"
#include "window/GoogleU1.h"

using namespace base;
using namespace platform;

namespace {

constexpr const char* kSearchSection = "Search";

std::string StatePath(const std::string& name) {
    return StateFolder() + name;
}

// What a dialog hands back, in the normal forms; a value that is none of its kind is not set.
text::SearchSettings Normalized(const text::SearchSettings& settings) {
    text::SearchSettings out;
    for (const text::searchsettings::SettingKey& key : text::searchsettings::SettingKeys())
        out.*key.field = key.normal(settings.*key.field).value_or(std::string());
    return out;
}

}  // namespace

void TForm1::SaveSearchDefaults(TIniFile& ini) const {
    // Untouched, the file's own lines stay as they are, a value this version refused included.
    if (!searchDefaultsChanged_) return;
    for (const text::searchsettings::SettingKey& key : text::searchsettings::SettingKeys()) {
        const std::string& value = searchDefaults_.*key.field;
        // A setting not set is written only to turn off what the file says.
        if (value.empty() && !ini.HasKey(kSearchSection, key.name)) continue;
        ini.SetString(kSearchSection, key.name, value);
    }
}

void TForm1::LoadSiteSettings() {
    otherSites_.clear();
    const std::string path = StatePath(base::statefiles::kSiteSettings);
    if (!FileExists(path)) return;
    std::vector<std::pair<std::string_view, TURLKeywords*>> sites;
    for (int i = 0; i < ComboBox3->Count(); ++i)
        sites.emplace_back(ComboBox3->Item(i), static_cast<TURLKeywords*>(ComboBox3->Object(i)));
    otherSites_ = tracking::GiveSiteSettings(
        tracking::ReadSiteSettingsText(ReadStateText(path), path), sites);
}

void TForm1::AdoptSiteSettings(int index) {
    auto* site = static_cast<TURLKeywords*>(ComboBox3->Object(index));
    if (!site->Search.Empty()) return;
    const std::string& url = ComboBox3->Item(index);
    for (auto entry = otherSites_.begin(); entry != otherSites_.end(); ++entry) {
        if (entry->url != url) continue;
        site->Search = std::move(entry->settings);
        otherSites_.erase(entry);
        return;
    }
}

void TForm1::SaveSiteSettings() {
    std::vector<std::pair<std::string_view, const tracking::SiteSearchSettings*>> sites;
    for (int i = 0; i < ComboBox3->Count(); ++i)
        sites.emplace_back(ComboBox3->Item(i),
                           &static_cast<const TURLKeywords*>(ComboBox3->Object(i))->Search);
    for (const tracking::SiteSettingsEntry& entry : otherSites_)
        sites.emplace_back(entry.url, &entry.settings);
    const std::string text = tracking::SiteSettingsText(sites);
    const std::string path = StatePath(base::statefiles::kSiteSettings);
    // No site with settings of its own, and no file yet: none is made.
    if (text.empty() && !FileExists(path)) return;
    ReplaceFile(path, text);
}

text::SearchSettings TForm1::SettingsOf(const TURLKeywords* site) const {
    return site != nullptr ? site->Search.Over(searchDefaults_) : searchDefaults_;
}

void TForm1::EditSearchSettings(TURLKeywords* site, const std::string& siteName,
                                const std::string& keyword) {
    // A run goes on under the settings it started with.
    if (runInProgress_) return;
    SearchSettingsChoice choice;
    choice.Defaults = searchDefaults_;
    if (site != nullptr) {
        choice.Site = siteName;
        choice.SiteOwn = site->Search.HasOwn();
        choice.Own = SettingsOf(site);
    }
    choice.FirstAddress = [keyword](const text::SearchSettings& settings) {
        return text::BuildQueryUrl(keyword, 0, settings);
    };
    if (!platform::EditSearchSettings(choice)) return;
    const text::SearchSettings defaults = Normalized(choice.Defaults);
    if (defaults != searchDefaults_) {
        searchDefaults_ = defaults;
        searchDefaultsChanged_ = true;
    }
    if (site == nullptr) return;
    if (choice.SiteOwn)
        site->Search.SetAll(Normalized(choice.Own));
    else
        site->Search.ClearOwn();
}

void TForm1::SearchSettings1Click() {
    EditSearchSettings(nullptr, {}, ComboBox1->Text());
}

void TForm1::SearchSettings2Click() {
    // The run's first request is for the table's first keyword.
    TURLKeywords* site = SelectedSite();
    const std::string keyword = ListView2->Count() > 0 ? ListView2->Caption(0) : std::string();
    EditSearchSettings(site, site != nullptr ? ComboBox3->Text() : std::string(), keyword);
}
