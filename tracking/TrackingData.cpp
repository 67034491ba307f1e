// The tracking data file's text: sites, each with its keyword record, and back.
#include "tracking/TrackingData.h"

#include <algorithm>

using namespace base;

namespace {

void TakeLines(LineReader& lines, int count, std::string& into) {
    into.clear();
    for (int i = 0; i < count; ++i) {
        into += lines.Take();
        into += "\r\n";
    }
}

// Exactly count lines of text, cut or padded with empty ones: a table whose groups disagree would
// otherwise write a file that reads back shifted or not at all.
void AppendGroup(TStringList& lines, const std::string& text, std::size_t count) {
    LineReader reader(text);
    std::size_t n = 0;
    for (std::string_view line; n < count && reader.Next(line); ++n) lines.Add(std::string(line));
    for (; n < count; ++n) lines.Add("");
}

}  // namespace

void WriteKeywordRecord(const TURLKeywords& keywords, TStringList& lines) {
    lines.Add("2");
    std::vector<std::string> words = SplitLines(keywords.Keywords);
    const std::size_t count = words.size();
    lines.Add(std::to_string(count));
    for (std::string& word : words) lines.Add(std::move(word));
    AppendGroup(lines, keywords.Positions, count);
    AppendGroup(lines, keywords.Bests, count);
    AppendGroup(lines, keywords.Dates, count);
}

void ReadKeywordRecord(TURLKeywords& keywords, LineReader& lines) {
    const int version = lines.TakeInteger();
    const int count = lines.TakeInteger();
    TakeLines(lines, count, keywords.Keywords);
    TakeLines(lines, count, keywords.Positions);
    keywords.Bests.clear();
    keywords.Dates.clear();
    if (version == 1) {
        for (int i = 0; i < count; ++i) {
            keywords.Bests += "\r\n";
            keywords.Dates += "\r\n";
        }
        return;
    }
    TakeLines(lines, count, keywords.Bests);
    TakeLines(lines, count, keywords.Dates);
}

namespace tracking {

void ReadTrackingText(std::string_view text, const std::function<void(TrackedSite)>& add) {
    LineReader reader(text);
    reader.Take();  // the file version is not looked at
    const int sites = reader.TakeInteger();
    for (int i = 0; i < sites; ++i) {
        TrackedSite site{std::string(reader.Take()), std::make_unique<TURLKeywords>()};
        ReadKeywordRecord(*site.Keywords, reader);
        add(std::move(site));
    }
}

std::string TrackingText(
    const std::vector<std::pair<std::string_view, const TURLKeywords*>>& sites) {
    TStringList lines;
    // Room for every line at once: a list that grows by doubling moves its lines again and again.
    std::size_t total = 2;
    for (const auto& site : sites)
        total += 3 + 4 * static_cast<std::size_t>(std::count(site.second->Keywords.begin(),
                                                             site.second->Keywords.end(), '\n'));
    lines.Reserve(static_cast<int>(std::min<std::size_t>(total, 1u << 30)));
    lines.Add("1");
    lines.Add(std::to_string(sites.size()));
    for (const auto& [url, keywords] : sites) {
        // A line break (or a NUL, which ends the text) inside the URL would break every later line.
        lines.Add(std::string(FirstLine(url)));
        WriteKeywordRecord(*keywords, lines);
    }
    return lines.Text();
}

std::vector<SiteSettingsEntry> GiveSiteSettings(
    std::vector<SiteSettingsEntry> entries,
    const std::vector<std::pair<std::string_view, TURLKeywords*>>& sites) {
    std::vector<SiteSettingsEntry> others;
    for (SiteSettingsEntry& entry : entries) {
        TURLKeywords* owner = nullptr;
        for (const auto& [url, site] : sites) {
            if (url == entry.url && site->Search.Empty()) {
                owner = site;
                break;
            }
        }
        if (owner != nullptr)
            owner->Search = std::move(entry.settings);
        else
            others.push_back(std::move(entry));
    }
    return others;
}

}  // namespace tracking
