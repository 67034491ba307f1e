#include "history/HistoryStore.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace history {

namespace {

std::function<std::int64_t()>& Clock() {
    static std::function<std::int64_t()> clock;
    return clock;
}

// Site and keyword bytes are any bytes of a code page, so they go in as blobs and come back whole.
const char* const kSchema[] = {
    ("CREATE TABLE IF NOT EXISTS checks(id INTEGER PRIMARY KEY, time TEXT NOT NULL, site BLOB NOT "
     "NULL,"
     " keyword BLOB NOT NULL, code_page INTEGER NOT NULL, pages INTEGER NOT NULL,"
     " position INTEGER NOT NULL, match_link BLOB NOT NULL)"),
    "CREATE INDEX IF NOT EXISTS checks_by_site_keyword_time ON checks(site, keyword, time)",
    ("CREATE TABLE IF NOT EXISTS links(check_id INTEGER NOT NULL REFERENCES checks(id), seq "
     "INTEGER NOT NULL,"
     " rank INTEGER NOT NULL, link BLOB NOT NULL, PRIMARY KEY(check_id, seq)) WITHOUT ROWID"),
};

constexpr const char* kInsertCheck =
    "INSERT INTO checks(time, site, keyword, code_page, pages, position, match_link)"
    " VALUES(?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertLink =
    "INSERT INTO links(check_id, seq, rank, link) VALUES(?, ?, ?, ?)";
constexpr const char* kSelectChecks =
    "SELECT id, time, pages, position, match_link FROM checks"
    " WHERE site = ? AND keyword = ? AND code_page = ? ORDER BY time, id";
constexpr const char* kSelectLinks = "SELECT rank, link FROM links WHERE check_id = ? ORDER BY seq";
constexpr const char* kSelectPages =
    "SELECT c.id, c.time, c.pages, c.position, c.match_link, l.rank, l.link"
    " FROM checks c JOIN links l ON l.check_id = c.id"
    " WHERE c.site = ? AND c.keyword = ? AND c.code_page = ? ORDER BY c.time, c.id, l.seq";

std::string ColumnBytes(sqlite3_stmt* s, int column) {
    const void* data = sqlite3_column_blob(s, column);
    const int size = sqlite3_column_bytes(s, column);
    return data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string();
}

std::string_view ColumnView(sqlite3_stmt* s, int column) {
    const void* data = sqlite3_column_blob(s, column);
    const int size = sqlite3_column_bytes(s, column);
    return data != nullptr ? std::string_view(static_cast<const char*>(data), size)
                           : std::string_view();
}

int BindBytes(sqlite3_stmt* s, int index, std::string_view bytes) {
    // A zero-length blob must still be a blob, never NULL.
    return sqlite3_bind_blob64(s, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                               SQLITE_TRANSIENT);
}

// Both queries of a keyword's checks take its key the same way and start with the same columns.
void BindKey(sqlite3_stmt* s, const std::string& site, const std::string& keyword, int codePage) {
    BindBytes(s, 1, site);
    BindBytes(s, 2, keyword);
    sqlite3_bind_int(s, 3, codePage);
}

void ReadCheckColumns(sqlite3_stmt* s, CheckRecord& r) {
    r.id = sqlite3_column_int64(s, 0);
    r.time = ColumnBytes(s, 1);
    r.pages = sqlite3_column_int(s, 2);
    r.position = sqlite3_column_int(s, 3);
    r.matchLink = ColumnBytes(s, 4);
}

bool IsUnreadable(int rc) {
    return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB;
}

}  // namespace

std::string FormatUtcIso(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::int64_t ParseUtcIso(const std::string& text) {
    int y, mo, d, h, mi, s;
    char z = 0;
    int used = 0;
    if (text.size() != 20 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &y, &mo, &d, &h, &mi, &s, &z,
                    &used) != 7 ||
        z != 'Z' || used != 20)
        return -1;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&tm));
}

std::string UtcNowIso() {
    if (Clock()) return FormatUtcIso(Clock()());
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return FormatUtcIso(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

void SetClockForTesting(std::function<std::int64_t()> secondsSinceEpoch) {
    Clock() = std::move(secondsSinceEpoch);
}

// Prepared once per open database and reset after every use.
struct HistoryStore::Statements {
    sqlite3_stmt* insertCheck = nullptr;
    sqlite3_stmt* insertLink = nullptr;
    sqlite3_stmt* selectChecks = nullptr;
    sqlite3_stmt* selectLinks = nullptr;
    sqlite3_stmt* selectPages = nullptr;
    ~Statements() {
        for (sqlite3_stmt* s : {insertCheck, insertLink, selectChecks, selectLinks, selectPages})
            sqlite3_finalize(s);
    }
};

namespace {

// Resets the statement when the scope ends, however it ends.
class Reset {
public:
    explicit Reset(sqlite3_stmt* s) : s_(s) {}
    ~Reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Reset(const Reset&) = delete;
    Reset& operator=(const Reset&) = delete;

private:
    sqlite3_stmt* s_;
};

}  // namespace

HistoryStore::HistoryStore(std::string path) : path_(std::move(path)) {}

HistoryStore::~HistoryStore() {
    Close();
}

bool HistoryStore::Fail(const char* what, int rc) {
    // The connection's own text says more (a file name, a column), but only while it is still
    // about this failure; a rollback since then has replaced it.
    const char* reason = db_ != nullptr && sqlite3_extended_errcode(db_) == rc ? sqlite3_errmsg(db_)
                                                                               : sqlite3_errstr(rc);
    error_ = std::string(what) + " the history file " + path_ + ": " + reason;
    // Closed by the next Open, once no statement of this call is in use any more.
    if (IsUnreadable(rc)) unreadable_ = true;
    return false;
}

bool HistoryStore::OpenFailed(const char* what, int rc) {
    Fail(what, rc);
    Close();
    return false;
}

bool HistoryStore::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void HistoryStore::Close() {
    st_.reset();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool HistoryStore::Open() {
    if (unreadable_ || refused_) {
        Close();
        return false;
    }
    if (db_ != nullptr) return true;
    int rc =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return OpenFailed("Cannot open", rc);
    sqlite3_extended_result_codes(db_, 1);
    // Another instance may be writing its check; waiting a little beats losing ours.
    sqlite3_busy_timeout(db_, 2000);

    // The version is read before anything is written, so a newer file stays byte for byte.
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &s, nullptr);
    int version = 0;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            version = sqlite3_column_int(s, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(s);
    if (rc == SQLITE_OK && version == 0) {
        // Version 0 is a new, empty file; one that already holds tables is somebody else's.
        rc = sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master", -1, &s, nullptr);
        bool foreign = false;
        if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
            foreign = sqlite3_column_int(s, 0) != 0;
            rc = SQLITE_OK;
        }
        sqlite3_finalize(s);
        if (foreign) {
            unreadable_ = true;
            error_ = "Cannot open the history file " + path_ + ": it holds no Placewatch history";
            Close();
            return false;
        }
    }
    if (rc != SQLITE_OK) return OpenFailed("Cannot open", rc);
    if (version > kSchemaVersion) {
        refused_ = true;
        error_ = "Cannot open the history file " + path_ +
                 ": it was written by a newer version of Placewatch (schema " +
                 std::to_string(version) + ")";
        Close();
        return false;
    }

    // NORMAL keeps every committed check through a crash of the program; only a power cut may
    // lose the last one, and a check then costs no wait for the disk.
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL"))
        return OpenFailed("Cannot open", sqlite3_extended_errcode(db_));
    if (version == 0) {
        bool ok = Exec("BEGIN IMMEDIATE");
        for (const char* sql : kSchema) ok = ok && Exec(sql);
        const std::string setVersion = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
        ok = ok && Exec(setVersion.c_str()) && Exec("COMMIT");
        if (!ok) {
            const int err = sqlite3_extended_errcode(db_);
            if (db_ != nullptr) Exec("ROLLBACK");
            return OpenFailed("Cannot write", err);
        }
    }

    st_ = std::make_unique<Statements>();
    for (auto [sql, into] :
         {std::pair{kInsertCheck, &st_->insertCheck}, std::pair{kInsertLink, &st_->insertLink},
          std::pair{kSelectChecks, &st_->selectChecks}, std::pair{kSelectLinks, &st_->selectLinks},
          std::pair{kSelectPages, &st_->selectPages}}) {
        rc = sqlite3_prepare_v2(db_, sql, -1, into, nullptr);
        if (rc != SQLITE_OK) return OpenFailed("Cannot open", rc);
    }
    return true;
}

bool HistoryStore::Add(const CheckRecord& r) {
    if (!Open()) return false;
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail("Cannot write", rc);
    auto rollback = [&](int failure) {
        // Keep the reason before the rollback replaces it.
        Fail("Cannot write", failure);
        if (db_ != nullptr) Exec("ROLLBACK");
        return false;
    };
    {
        sqlite3_stmt* s = st_->insertCheck;
        Reset reset(s);
        sqlite3_bind_text(s, 1, r.time.c_str(), static_cast<int>(r.time.size()), SQLITE_TRANSIENT);
        BindBytes(s, 2, r.site);
        BindBytes(s, 3, r.keyword);
        sqlite3_bind_int(s, 4, r.codePage);
        sqlite3_bind_int(s, 5, r.pages);
        sqlite3_bind_int(s, 6, r.position);
        BindBytes(s, 7, r.matchLink);
        if ((rc = sqlite3_step(s)) != SQLITE_DONE) return rollback(rc);
    }
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
    sqlite3_stmt* s = st_->insertLink;
    for (std::size_t i = 0; i < r.links.size(); ++i) {
        Reset reset(s);
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_int64(s, 2, static_cast<sqlite3_int64>(i));
        sqlite3_bind_int(s, 3, r.links[i].rank);
        BindBytes(s, 4, r.links[i].link);
        if ((rc = sqlite3_step(s)) != SQLITE_DONE) return rollback(rc);
    }
    rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rollback(rc);
    return true;
}

bool HistoryStore::Checks(const std::string& site, const std::string& keyword, int codePage,
                          std::vector<CheckRecord>& into, bool withLinks) {
    if (!Open()) return false;
    const std::size_t first = into.size();
    sqlite3_stmt* s = st_->selectChecks;
    Reset reset(s);
    BindKey(s, site, keyword, codePage);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        CheckRecord r;
        r.site = site;
        r.keyword = keyword;
        r.codePage = codePage;
        ReadCheckColumns(s, r);
        into.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) return Fail("Cannot read", rc);
    if (!withLinks) return true;
    sqlite3_stmt* l = st_->selectLinks;
    for (std::size_t i = first; i < into.size(); ++i) {
        CheckRecord& r = into[i];
        Reset resetLinks(l);
        sqlite3_bind_int64(l, 1, r.id);
        while ((rc = sqlite3_step(l)) == SQLITE_ROW)
            r.links.push_back({sqlite3_column_int(l, 0), ColumnBytes(l, 1)});
        if (rc != SQLITE_DONE) return Fail("Cannot read", rc);
    }
    return true;
}

bool HistoryStore::ForEachLink(const std::string& site, const std::string& keyword, int codePage,
                               const std::function<void(const StoredLink&)>& fn) {
    if (!Open()) return false;
    sqlite3_stmt* s = st_->selectPages;
    Reset reset(s);
    BindKey(s, site, keyword, codePage);
    CheckRecord check;
    check.site = site;
    check.keyword = keyword;
    check.codePage = codePage;
    bool matched = false;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(s, 0);
        if (id != check.id || check.time.empty()) {
            ReadCheckColumns(s, check);
            matched = false;
        }
        const int rank = sqlite3_column_int(s, 5);
        const std::string_view link = ColumnView(s, 6);
        // Ranks repeat after a long page; the match is the first link of its rank and text.
        const bool matching =
            !matched && check.position > 0 && rank == check.position && link == check.matchLink;
        matched = matched || matching;
        fn(StoredLink{&check, rank, link, matching});
    }
    if (rc != SQLITE_DONE) return Fail("Cannot read", rc);
    return true;
}

}  // namespace history
