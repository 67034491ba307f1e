#include "text/PageFeatures.h"

#include <string_view>

namespace text {

namespace {

// In the order a reader of the column expects them, which is also the order of the bits.
constexpr std::string_view kNames[] = {
    "featured-snippet", "people-also-ask", "local-pack",  "top-stories",
    "videos",           "images",          "ai-overview", "shopping",
};
static_assert(std::size(kNames) == static_cast<std::size_t>(PageFeature::Ads));

}  // namespace

std::string FeaturesText(const PageFeatures& features) {
    std::string text;
    // A block that holds the site was on the page, whatever present says.
    const unsigned shown = features.present | features.held;
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        const auto feature = static_cast<PageFeature>(i);
        if ((shown & FeatureBit(feature)) == 0) continue;
        if (!text.empty()) text += ';';
        text += kNames[i];
        if (features.Holds(feature)) text += '*';
    }
    if (features.ads > 0) {
        if (!text.empty()) text += ';';
        text += "ads=" + std::to_string(features.ads);
    }
    return text.empty() ? "none" : text;
}

}  // namespace text
