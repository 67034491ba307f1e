// The blocks a result page shows beside its organic results, and which of them hold the site.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace text {

enum class PageFeature : std::uint8_t {
    FeaturedSnippet,
    PeopleAlsoAsk,
    LocalPack,
    TopStories,
    Videos,
    Images,
    AiOverview,
    Shopping,
    Ads,
};
inline constexpr int kPageFeatureCount = 9;

constexpr std::uint16_t FeatureBit(PageFeature feature) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(feature));
}

struct PageFeatures {
    std::uint16_t present = 0;  // a FeatureBit per block the page shows
    std::uint16_t held = 0;     // a FeatureBit per block that holds the site's link
    int ads = 0;                // ads shown on the page, top and bottom
    // The addresses inside the blocks that can hold the site (the featured snippet, the local
    // pack, the AI overview's sources), as the reader took them, for the scan to match the site.
    std::vector<std::pair<PageFeature, std::string>> links;

    bool Has(PageFeature feature) const { return (present & FeatureBit(feature)) != 0; }
    bool Holds(PageFeature feature) const { return (held & FeatureBit(feature)) != 0; }
    bool operator==(const PageFeatures&) const = default;
};
}  // namespace text
