#include "history/HistoryExport.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "history/HistoryView.h"
#include "text/Csv.h"

namespace history {

namespace {

// Compared only after a complete row, so a piece can run over by part of a row but never ends
// inside one.
constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

constexpr const char* kHeader =
    "\"Site\",\"Country\",\"Language\",\"Device\",\"Location\",\"Local time\",\"UTC time\","
    "\"Keyword\",\"Rank\",\"Link\",\"Match\"\r\n";

constexpr const char* kPositionsHeader =
    "\"Date\",\"Site\",\"Settings\",\"Keyword\",\"Position\",\"Change\",\"Link\"\r\n";

std::string LocalDateTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[80];  // room for any year the clock can give
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace

bool PositionsCsv(HistoryStore& store, const std::vector<KeywordKey>& keywords, std::string& out) {
    out = kPositionsHeader;
    for (const KeywordKey& key : keywords) {
        std::vector<CheckRecord> checks;
        if (!store.Checks(key.site, key.keyword, key.codePage, checks)) {
            out.clear();
            return false;
        }
        const std::vector<Movement> moves = Movements(checks);
        for (std::size_t i = 0; i < checks.size(); ++i) {
            const CheckRecord& c = checks[i];
            const std::string position = c.failed         ? "failed: " + c.failure
                                         : c.position > 0 ? std::to_string(c.position)
                                                          : std::string("n/a");
            const std::string fields[] = {LocalDateTime(ParseUtcIso(c.time)),
                                          c.site,
                                          text::searchsettings::DescribeDifferences(c.settings, {}),
                                          c.keyword,
                                          position,
                                          MovementText(moves[i]),
                                          c.matchLink};
            for (const std::string& field : fields) {
                if (&field != fields) out += ',';
                text::AppendCsvField(out, field);
            }
            out += "\r\n";
        }
    }
    return true;
}

std::string LocalIsoWithOffset(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    const long offset = tm.tm_gmtoff;
    // The sign is printed separately, so the division works on the magnitude: an offset of -12600
    // seconds gives 210 minutes and prints as "-03:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

bool ResultPagesCsv(HistoryStore& store, const std::vector<KeywordKey>& keywords,
                    const std::function<void(std::string_view)>& sink) {
    std::string out = kHeader;
    for (const KeywordKey& key : keywords) {
        const std::string site = text::CsvField(key.site) + ',';
        const std::string keyword = text::CsvField(key.keyword) + ',';
        // What a check's rows share, made once per check.
        std::int64_t lastCheck = -1;
        std::string before;  // the site to the UTC time
        const bool ok =
            store.ForEachLink(key.site, key.keyword, key.codePage, [&](const StoredLink& l) {
                if (l.check->id != lastCheck) {
                    lastCheck = l.check->id;
                    // The defaults by name: an empty setting is what the check asked for.
                    const text::SearchSettings& s = l.check->settings;
                    before = site;
                    const std::string device = text::searchsettings::IsMobile(s)
                                                   ? text::searchsettings::kMobile
                                                   : text::searchsettings::kDesktop;
                    for (const std::string& field :
                         {s.country, text::searchsettings::LanguageSent(s), device, s.location}) {
                        text::AppendCsvField(before, field);
                        before += ',';
                    }
                    text::AppendCsvField(before, LocalIsoWithOffset(ParseUtcIso(l.check->time)));
                    before += ',';
                    text::AppendCsvField(before, l.check->time);
                    before += ',';
                    before += keyword;
                }
                out += before;
                out += '"';
                char digits[16];
                const auto end = std::to_chars(digits, digits + sizeof digits, l.rank).ptr;
                out.append(digits, end);
                out += "\",";
                text::AppendCsvField(out, l.link);
                out += l.matching ? ",\"*\"\r\n" : ",\"\"\r\n";
                if (out.size() >= kPieceBytes) {
                    sink(out);
                    out.clear();
                }
            });
        if (!ok) return false;
    }
    sink(out);
    return true;
}

bool ResultPagesCsv(HistoryStore& store, const std::string& site,
                    const std::vector<std::string>& keywords, int codePage, std::string& out) {
    out.clear();
    std::vector<KeywordKey> keys;
    keys.reserve(keywords.size());
    for (const std::string& keyword : keywords) keys.push_back({site, keyword, codePage});
    if (ResultPagesCsv(store, keys, [&out](std::string_view piece) { out += piece; })) return true;
    out.clear();
    return false;
}

}  // namespace history
