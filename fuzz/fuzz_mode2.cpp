// Input: the bytes of a tracking data file. Reading either fails with the platform's own error
// or gives sites whose four keyword texts hold the same number of lines; written back and read
// again, they come back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/GoogleU1.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

struct Site {
    std::string url;
    TURLKeywords keywords;
};

// The reading of the data file, as the window does it, into a plain list.
std::vector<std::unique_ptr<Site>> ReadSites(std::string_view text) {
    std::vector<std::unique_ptr<Site>> sites;
    LineReader reader(text);
    reader.Take();
    const int count = reader.TakeInteger();
    for (int i = 0; i < count; ++i) {
        auto site = std::make_unique<Site>();
        site->url = std::string(reader.Take());
        ReadKeywordRecord(site->keywords, reader);
        sites.push_back(std::move(site));
    }
    return sites;
}

std::size_t LineCount(const std::string& text) { return platform::SplitLines(text).size(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The reader takes the same lines the string list would hold.
    const std::vector<std::string> split = platform::SplitLines(text);
    LineReader all(text);
    for (const std::string& line : split) Check(all.Take() == line);
    try {
        all.Take();
        Check(false);
    } catch (const platform::EListError&) {
    }

    std::vector<std::unique_ptr<Site>> sites;
    try {
        sites = ReadSites(text);
    } catch (const platform::EPlatformError&) {
        return 0;
    }
    platform::TStringList written;
    written.Add("1");
    written.Add(std::to_string(sites.size()));
    for (const auto& site : sites) {
        const TURLKeywords& k = site->keywords;
        const std::size_t n = LineCount(k.Keywords);
        Check(LineCount(k.Positions) == n && LineCount(k.Bests) == n && LineCount(k.Dates) == n);
        written.Add(site->url);
        WriteKeywordRecord(k, written);
    }
    // Every line read came from a line of the file, so it holds no line break and survives.
    const auto again = ReadSites(written.Text());
    Check(again.size() == sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) {
        Check(again[i]->url == sites[i]->url);
        Check(again[i]->keywords.Keywords == sites[i]->keywords.Keywords);
        Check(again[i]->keywords.Positions == sites[i]->keywords.Positions);
        Check(again[i]->keywords.Bests == sites[i]->keywords.Bests);
        Check(again[i]->keywords.Dates == sites[i]->keywords.Dates);
    }
    return 0;
}
