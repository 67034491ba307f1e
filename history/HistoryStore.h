// The position history: every finished check, kept in an SQLite database of its own. No Qt here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace history {

// One result link as the scan saw it; ranks repeat when a page held more than ten links.
struct ResultLink {
    int rank = 0;
    std::string link;
    bool operator==(const ResultLink&) const = default;
};

// One check that ran to its end.
struct CheckRecord {
    std::string time;     // UTC, "2026-12-22T05:40:00Z"
    std::string site;     // the URL text as the user gave it
    std::string keyword;  // bytes as typed, in codePage
    int codePage = 1252;
    int pages = 0;     // the pages asked for
    int position = 0;  // 0: not found within them
    std::string matchLink;
    std::vector<ResultLink> links;  // every link seen, in scan order; empty when not loaded
    std::int64_t id = 0;            // given by the store
    bool operator==(const CheckRecord&) const = default;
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

class HistoryStore {
public:
    static constexpr int kSchemaVersion = 1;

    // Nothing is opened yet; the file is made on the first Open.
    explicit HistoryStore(std::string path);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Opens the database, creating it and its schema when needed. False when it cannot be used;
    // Error() then says why. A file that is not a history of ours, or a newer one, is refused
    // for good; other failures are tried again at the next Open.
    bool Open();
    void Close();

    // One transaction: the check and all its links, or nothing.
    bool Add(const CheckRecord& record);
    // The checks of one keyword for the site, oldest first; their links too when asked.
    bool Checks(const std::string& site, const std::string& keyword, int codePage,
                std::vector<CheckRecord>& into, bool withLinks = false);
    // Every stored link of the keyword's checks, oldest check first, each in scan order.
    bool ForEachLink(const std::string& site, const std::string& keyword, int codePage,
                     const std::function<void(const StoredLink&)>& fn);

    const std::string& Path() const { return path_; }
    // "<path>: <reason>" of the last failure.
    const std::string& Error() const { return error_; }
    // The file is corrupt or not a database: it must be left whole and kept aside at exit.
    bool Unreadable() const { return unreadable_; }
    // The file belongs to a newer version of the program: never written.
    bool Refused() const { return refused_; }

private:
    struct Statements;
    bool Fail(const char* what, int rc);
    bool OpenFailed(const char* what, int rc);
    bool Exec(const char* sql);

    std::string path_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statements> st_;
    std::string error_;
    bool unreadable_ = false;
    bool refused_ = false;
};

}  // namespace history
