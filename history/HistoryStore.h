// The position history: every check, finished or failed, kept in an SQLite database of its own.
// No Qt here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/SearchSettings.h"

namespace history::sqlite {
class Database;
}

namespace history {

// One result link as the scan saw it; ranks repeat when a page held more than ten links.
struct ResultLink {
    int rank = 0;
    std::string link;
    bool operator==(const ResultLink&) const = default;
};

// One check: one that ran to its end, or one that failed with its reason.
struct CheckRecord {
    std::string time;     // UTC, "2026-12-22T05:40:00Z"
    std::string site;     // the URL text as the user gave it
    std::string keyword;  // bytes as typed, in codePage
    int codePage = 1252;
    // Where and on what it searched; checks from before these existed read as the defaults of
    // their time (no country, "en", a desktop, no location), which an empty setting means.
    text::SearchSettings settings;
    int pages = 0;     // the pages asked for
    int position = 0;  // 0: not found within them
    std::string matchLink;
    std::vector<ResultLink> links;  // every link seen, in scan order; empty when not loaded
    // A failed check has a reason, no position and no links: it says nothing about the rank.
    bool failed = false;
    std::string failure;
    std::int64_t id = 0;  // given by the store
    bool operator==(const CheckRecord&) const = default;
};

// A check as the History window holds it: numbers only, its texts by their number in the
// CompactChecks it belongs to, so 100,000 checks read, sort and go away as one block of memory.
struct CompactCheck {
    std::int64_t time = 0;  // seconds since the epoch, UTC
    std::int64_t id = 0;
    int position = 0;           // 0: not found, or failed
    std::uint32_t series = 0;   // in CompactChecks::series
    std::uint32_t link = 0;     // the matching link, in CompactChecks::texts; 0: none
    std::uint32_t failure = 0;  // the reason, in CompactChecks::texts
    bool failed = false;
    bool operator==(const CompactCheck&) const = default;
};

// Checks with the few texts they share each held once: the series (site, keyword, settings) and
// the matching links and reasons.
struct CompactChecks {
    struct Series {
        std::string site;
        std::string keyword;
        int codePage = 1252;
        text::SearchSettings settings;
    };
    std::vector<Series> series;
    std::vector<std::string> texts{std::string()};  // texts[0] is the empty text
    std::vector<CompactCheck> checks;               // oldest first, ties in the order stored

    const Series& SeriesOf(const CompactCheck& c) const { return series[c.series]; }
    const std::string& Text(std::uint32_t i) const { return texts[i]; }
};

// Records (any series, any order) as compact checks, in time order as the store gives them.
CompactChecks Compact(const std::vector<CheckRecord>& records);

// What a check is a point of: a line on the chart, and the checks its movement compares.
struct SeriesKey {
    std::string site;
    std::string keyword;
    int codePage = 1252;
    text::SearchSettings settings;
    bool operator==(const SeriesKey&) const = default;
};
SeriesKey KeyOf(const CheckRecord& check);

// A site, keyword and code page of the history, in the order they were first checked.
struct KeywordKey {
    std::string site;
    std::string keyword;
    int codePage = 1252;
    bool operator==(const KeywordKey&) const = default;
};

// One row of a stored result page, for the export.
struct StoredLink {
    const CheckRecord* check;  // without its links
    int rank;
    std::string_view link;
    bool matching;  // the link that gave the check its position
};

// The current time as a record holds it. Tests fix the clock (nullptr restores the real one).
std::string UtcNowIso();
void SetClockForTesting(std::function<std::int64_t()> secondsSinceEpoch);
std::string FormatUtcIso(std::int64_t secondsSinceEpoch);
// -1 for a text that is not of the form above.
std::int64_t ParseUtcIso(const std::string& text);

// A check's ranks as a version-2 file keeps them: each link by its number in the table of
// distinct links, as varints of differences, since a day's page mostly repeats the day before in
// its order. Read only to upgrade such a file.
std::string EncodeRanks(const std::vector<std::pair<int, std::int64_t>>& rankAndLink);
// False for bytes that are not such a list.
bool DecodeRanks(std::string_view bytes, std::vector<std::pair<int, std::int64_t>>& into);

// A check's ranks as the file keeps them now: the change from the ranks of an earlier check of
// its series, its base (runs of the base's links, then the links the base did not have), since
// nine in ten of a day's links were on the page the day before. baseId 0: no base, every link
// given by its number. base: the base's link numbers in its order.
std::string EncodeRankChange(std::int64_t baseId, const std::vector<std::int64_t>& base,
                             const std::vector<std::pair<int, std::int64_t>>& rankAndLink);
// The base the bytes name (0 for none); false for bytes that do not start as such a change.
bool RankChangeBase(std::string_view bytes, std::int64_t& baseId);
// False for bytes that are not such a change of base (emptied first).
bool DecodeRankChange(std::string_view bytes, const std::vector<std::int64_t>& base,
                      std::vector<std::pair<int, std::int64_t>>& into);

// The texts of links first seen together, compressed as one: a link alone hardly shrinks, a
// hundred of one day share most of their words.
std::string PackLinks(const std::vector<std::string>& texts);
// False for bytes that are not such a pack (emptied first).
bool UnpackLinks(std::string_view bytes, std::vector<std::string>& into);

class HistoryStore {
public:
    static constexpr int kSchemaVersion = 3;

    // Nothing is opened yet; the file is made on the first Open.
    explicit HistoryStore(std::string path);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Opens the database, creating it and its schema when needed (unless mustExist) and
    // upgrading the history of an earlier version in place. False when it cannot be used;
    // Error() then says why. A file that is not a history of ours, one that cannot be upgraded
    // or a newer one is refused for good; other failures are tried again at the next Open.
    bool Open(bool mustExist = false);
    void Close();

    // One transaction: the check and all its links, or nothing. A failed check keeps its reason
    // and neither a position nor links. previous, when given, gets what LastFinished would have
    // said just before.
    bool Add(const CheckRecord& record, std::optional<int>* previous = nullptr);
    // The checks added from here to CommitBatch go to the file in one transaction, a scheduled
    // run's site at a time: one write to the disk instead of one a check. A check that fails is
    // taken back alone; a kill before the commit loses the batch's checks only. False when the
    // history cannot be written (Error() says why); the checks then go in one by one.
    bool BeginBatch();
    bool CommitBatch();
    bool InBatch() const { return batch_; }
    // The checks of one keyword for the site, every setting, oldest first; links too when asked.
    bool Checks(const std::string& site, const std::string& keyword, int codePage,
                std::vector<CheckRecord>& into, bool withLinks = false);
    // The checks of one keyword for the site, every setting, oldest first, as the History window
    // shows them: one query of the few columns it needs, no links.
    bool CompactChecksOf(const std::string& site, const std::string& keyword, int codePage,
                         CompactChecks& into);
    // The position of the newest check of the series that ran to its end, if there is one.
    bool LastFinished(const SeriesKey& key, std::optional<int>& position);
    // Every stored link of the keyword's checks, oldest check first, each in scan order.
    bool ForEachLink(const std::string& site, const std::string& keyword, int codePage,
                     const std::function<void(const StoredLink&)>& fn);
    // Every site with a check in the order of its first check, and its keywords in the order of
    // theirs.
    bool Keywords(std::vector<KeywordKey>& into);

    // Small values of the history window (its size), kept with the history. found is false for
    // a name never written.
    bool ReadPreference(const std::string& name, std::string& value, bool& found);
    bool WritePreference(const std::string& name, const std::string& value);

    const std::string& Path() const { return path_; }
    // "<what> the history file <path>: <reason>" of the last failure.
    const std::string& Error() const { return error_; }
    // The file is corrupt, not a history or cannot be upgraded: it must be left whole and kept
    // aside at exit.
    bool Unreadable() const { return unreadable_; }
    // The file belongs to a newer version of the program: never written.
    bool Refused() const { return refused_; }
    // No history file exists (after Open(true) failed).
    bool Missing() const { return missing_; }

private:
    struct Statements;
    class Links;
    bool OpenOrThrow(bool mustExist);
    void CreateSchema();
    void Upgrade(int version);
    // previous: the position of the series' last finished check before this one.
    void Insert(const CheckRecord& record, Links& links, std::optional<int>* previous = nullptr);
    // The links added since the last pack, packed; the transaction they are in goes on.
    void PackPending();
    std::int64_t SeriesId(const SeriesKey& key, bool create);
    std::optional<int> LastFinishedPosition(const SeriesKey& key);
    void ReadChecks(const std::string& site, const std::string& keyword, int codePage, Links& links,
                    const std::function<void(CheckRecord&, std::string_view ranks)>& fn);
    bool Refuse(std::string reason, bool unreadable);
    bool Fail(const char* what, const std::exception& e);

    std::string path_;
    std::unique_ptr<sqlite::Database> db_;
    std::unique_ptr<Statements> st_;
    // The links this transaction added whose texts are not packed yet: the first one's number and
    // their texts, in the order of their numbers.
    std::int64_t pendingFirst_ = 0;
    std::vector<std::string> pendingTexts_;
    bool batch_ = false;
    std::string error_;
    bool unreadable_ = false;
    bool refused_ = false;
    bool missing_ = false;
};

}  // namespace history
