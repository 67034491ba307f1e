#include "history/HistoryStore.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <unordered_map>

#include "base/CodePage.h"
#include "base/Files.h"
#include "history/Sqlite.h"

namespace history {

using sqlite::Statement;
using sqlite::Transaction;
using sqlite::Use;

namespace {

std::function<std::int64_t()>& Clock() {
    static std::function<std::int64_t()> clock;
    return clock;
}

// Version 2. A site, keyword and setting is a series, stored once; each distinct link is stored
// once and found again by a short hash of its bytes (an index on the text itself would hold
// every link twice); a check holds its ranks as one blob of link numbers (EncodeRanks). Site,
// keyword, settings and link bytes are any bytes of a code page, so they go in as blobs and come
// back whole. A failed check has its reason in failure, NULL for a check that ran to its end.
const char* const kSchema[] = {
    ("CREATE TABLE series(id INTEGER PRIMARY KEY, site BLOB NOT NULL, keyword BLOB NOT NULL,"
     " code_page INTEGER NOT NULL, country BLOB NOT NULL, language BLOB NOT NULL,"
     " device BLOB NOT NULL, location BLOB NOT NULL)"),
    ("CREATE UNIQUE INDEX series_by_key"
     " ON series(site, keyword, code_page, country, language, device, location)"),
    "CREATE TABLE links(id INTEGER PRIMARY KEY, hash INTEGER NOT NULL, link BLOB NOT NULL)",
    "CREATE INDEX links_by_hash ON links(hash)",
    ("CREATE TABLE checks(id INTEGER PRIMARY KEY, series INTEGER NOT NULL REFERENCES series(id),"
     " time INTEGER NOT NULL, pages INTEGER NOT NULL, position INTEGER NOT NULL,"
     " match_link INTEGER REFERENCES links(id), failure BLOB, ranks BLOB NOT NULL)"),
    "CREATE INDEX checks_by_series_time ON checks(series, time)",
    "CREATE TABLE preferences(name BLOB PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID",
};

constexpr const char* kSeriesColumns =
    "site = ? AND keyword = ? AND code_page = ? AND country = ? AND language = ? AND device = ?"
    " AND location = ?";

// FNV-1a, cut to 32 bits: a signed 32-bit number takes four bytes in a record, and the rare
// collision only costs comparing the texts.
std::int64_t LinkHash(std::string_view link) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : link) {
        h ^= c;
        h *= 16777619u;
    }
    return static_cast<std::int32_t>(h);
}

std::uint64_t ZigZag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

std::int64_t UnZigZag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

void PutVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>(0x80 | (v & 0x7F));
        v >>= 7;
    }
    out += static_cast<char>(v);
}

// LEB128 of up to 64 bits, whose first byte gives `first` bits to the value (the others hold a
// flag); false at the end of the bytes or for a value that does not fit.
bool GetVarint(std::string_view bytes, std::size_t& at, int first, std::uint8_t& low,
               std::uint64_t& v) {
    if (at >= bytes.size()) return false;
    std::uint8_t b = static_cast<std::uint8_t>(bytes[at++]);
    const int flagBits = 7 - first;
    low = static_cast<std::uint8_t>(b & ((1u << flagBits) - 1));
    v = (b & 0x7F) >> flagBits;
    int shift = first;
    while (b & 0x80) {
        if (at >= bytes.size() || shift >= 64) return false;
        b = static_cast<std::uint8_t>(bytes[at++]);
        const std::uint64_t part = b & 0x7F;
        if (shift > 57 && (part >> (64 - shift)) != 0) return false;
        v |= part << shift;
        shift += 7;
    }
    return true;
}

std::int64_t ToSeconds(const std::string& time) {
    const std::int64_t t = ParseUtcIso(time);
    if (t < 0) throw sqlite::Error(SQLITE_MISMATCH, "the time \"" + time + "\" is not a UTC time");
    return t;
}

// Decoded into ids, emptied first; ranks that do not read are a file no longer whole.
void ReadRanks(std::string_view ranks, std::vector<std::pair<int, std::int64_t>>& ids) {
    ids.clear();
    if (!DecodeRanks(ranks, ids))
        throw sqlite::Error(SQLITE_CORRUPT, "a check's ranks do not read");
}

}  // namespace

std::string EncodeRanks(const std::vector<std::pair<int, std::int64_t>>& rankAndLink) {
    // Each link: the difference of its number from the one before (zigzag), with a flag in the
    // first byte when its rank is not the one after the rank before, then that difference.
    std::string out;
    out.reserve(rankAndLink.size() * 2);
    std::int64_t rank = 0, link = 0;
    for (const auto& [r, id] : rankAndLink) {
        const std::int64_t rankStep = std::int64_t(r) - (rank + 1);
        const std::uint64_t linkStep = ZigZag(static_cast<std::int64_t>(
            static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(link)));
        std::uint64_t v = linkStep;
        // The first byte: the continuation bit, six bits of the link step, the rank flag.
        const bool more = v >= 0x40;
        out += static_cast<char>((more ? 0x80 : 0) | ((v & 0x3F) << 1) | (rankStep != 0 ? 1 : 0));
        if (more) PutVarint(out, v >> 6);
        if (rankStep != 0) PutVarint(out, ZigZag(rankStep));
        rank = r;
        link = id;
    }
    return out;
}

bool DecodeRanks(std::string_view bytes, std::vector<std::pair<int, std::int64_t>>& into) {
    std::int64_t rank = 0;
    std::uint64_t link = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        std::uint8_t flag = 0, none = 0;
        std::uint64_t linkStep = 0, rankStep = 0;
        if (!GetVarint(bytes, at, 6, flag, linkStep)) return false;
        if (flag != 0 && !GetVarint(bytes, at, 7, none, rankStep)) return false;
        link += static_cast<std::uint64_t>(UnZigZag(linkStep));
        const std::int64_t step = UnZigZag(rankStep);
        if ((step > 0 && rank + 1 > INT32_MAX - step) || (step < 0 && rank + 1 < INT32_MIN - step))
            return false;
        rank = rank + 1 + step;
        if (static_cast<std::int64_t>(link) <= 0) return false;
        into.emplace_back(static_cast<int>(rank), static_cast<std::int64_t>(link));
    }
    return true;
}

SeriesKey KeyOf(const CheckRecord& check) {
    return {check.site, check.keyword,
            platform::FilingCodePage({check.site, check.keyword}, check.codePage), check.settings};
}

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

// Prepared once per open database and reset around every use.
struct HistoryStore::Statements {
    explicit Statements(sqlite::Database& db)
        : findSeries(db, (std::string("SELECT id FROM series WHERE ") + kSeriesColumns).c_str()),
          insertSeries(db,
                       "INSERT INTO series(site, keyword, code_page, country, language, device,"
                       " location) VALUES(?, ?, ?, ?, ?, ?, ?)"),
          findLink(db, "SELECT id, link FROM links WHERE hash = ?"),
          insertLink(db, "INSERT INTO links(hash, link) VALUES(?, ?)"),
          linkText(db, "SELECT link FROM links WHERE id = ?"),
          insertCheck(db,
                      "INSERT INTO checks(id, series, time, pages, position, match_link, failure,"
                      " ranks) VALUES(?, ?, ?, ?, ?, ?, ?, ?)"),
          selectChecks(db,
                       "SELECT c.id, c.time, c.pages, c.position, c.match_link, c.failure,"
                       " c.ranks, s.country, s.language, s.device, s.location"
                       " FROM series s JOIN checks c ON c.series = s.id"
                       " WHERE s.site = ? AND s.keyword = ? AND s.code_page = ?"
                       " ORDER BY c.time, c.id"),
          lastFinished(db,
                       "SELECT position FROM checks WHERE series = ? AND failure IS NULL"
                       " ORDER BY time DESC, id DESC LIMIT 1"),
          keywords(db,
                   "WITH k AS (SELECT site, keyword, code_page, min(id) AS first FROM series"
                   " GROUP BY site, keyword, code_page)"
                   " SELECT site, keyword, code_page FROM k"
                   " ORDER BY min(first) OVER (PARTITION BY site), first"),
          readPreference(db, "SELECT value FROM preferences WHERE name = ?"),
          writePreference(db, "INSERT OR REPLACE INTO preferences(name, value) VALUES(?, ?)") {}
    Statement findSeries, insertSeries, findLink, insertLink, linkText, insertCheck, selectChecks,
        lastFinished, keywords, readPreference, writePreference;
};

// The links of one call: found or added once, and read once however often a check repeats them.
class HistoryStore::Links {
public:
    Links(Statements& st, sqlite::Database& db) : st_(st), db_(db) {}

    std::int64_t IdOf(std::string_view link) {
        const std::string key(link);
        if (auto it = ids_.find(key); it != ids_.end()) return it->second;
        const std::int64_t hash = LinkHash(link);
        std::int64_t id = 0;
        {
            Use find(st_.findLink);
            find->Bind(1, hash);
            while (id == 0 && find->Step())
                if (find->View(1) == link) id = find->Int64(0);
        }
        if (id == 0) {
            Use insert(st_.insertLink);
            insert->Bind(1, hash).BindBytes(2, link).Run();
            id = db_.LastInsertId();
        }
        return ids_.emplace(key, id).first->second;
    }

    const std::string& Text(std::int64_t id) {
        if (auto it = texts_.find(id); it != texts_.end()) return it->second;
        Use read(st_.linkText);
        read->Bind(1, id);
        if (!read->Step())
            throw sqlite::Error(SQLITE_CORRUPT, "a check names a link the history does not hold");
        return texts_.emplace(id, read->Bytes(0)).first->second;
    }

private:
    Statements& st_;
    sqlite::Database& db_;
    std::unordered_map<std::string, std::int64_t> ids_;
    std::unordered_map<std::int64_t, std::string> texts_;
};

HistoryStore::HistoryStore(std::string path) : path_(std::move(path)) {}

HistoryStore::~HistoryStore() {
    Close();
}

bool HistoryStore::Fail(const char* what, const std::exception& e) {
    error_ = std::string(what) + " the history file " + path_ + ": " + e.what();
    // Closed by the next Open, once no statement of this call is in use any more.
    if (const auto* s = dynamic_cast<const sqlite::Error*>(&e); s != nullptr && s->Unreadable())
        unreadable_ = true;
    return false;
}

bool HistoryStore::Refuse(std::string reason, bool unreadable) {
    (unreadable ? unreadable_ : refused_) = true;
    error_ = "Cannot open the history file " + path_ + ": " + reason;
    Close();
    return false;
}

void HistoryStore::Close() {
    st_.reset();
    db_.reset();
}

bool HistoryStore::Open(bool mustExist) {
    if (unreadable_ || refused_) {
        Close();
        return false;
    }
    if (st_) return true;
    missing_ = false;
    try {
        return OpenOrThrow(mustExist);
    } catch (const std::exception& e) {
        Fail("Cannot open", e);
        Close();
        return false;
    }
}

bool HistoryStore::OpenOrThrow(bool mustExist) {
    if (mustExist && !platform::FileExists(path_)) {
        missing_ = true;
        error_ = "Cannot open the history file " + path_ + ": there is no history yet";
        return false;
    }
    db_ = std::make_unique<sqlite::Database>();
    // Another instance may be writing its check; waiting a little beats losing ours.
    db_->Open(path_, !mustExist, 2000);

    // The version is read before anything is written, so a newer file stays byte for byte.
    int version = 0;
    {
        Statement s(*db_, "PRAGMA user_version");
        if (s.Step()) version = s.Int(0);
    }
    if (version == 0) {
        // Version 0 is a new, empty file; one that already holds tables is somebody else's.
        bool foreign = false;
        {
            Statement s(*db_, "SELECT count(*) FROM sqlite_master");
            foreign = s.Step() && s.Int(0) != 0;
        }
        if (foreign) return Refuse("it holds no Placewatch history", true);
    }
    if (version > kSchemaVersion)
        return Refuse("it was written by a newer version of Placewatch (schema " +
                          std::to_string(version) + ")",
                      false);

    if (version == 0) {
        Transaction t(*db_);
        CreateSchema();
        t.Commit();
    } else if (version < kSchemaVersion) {
        try {
            Upgrade(version);
        } catch (const sqlite::Error& e) {
            // Left as it was by the rollback. A full disk or a busy file may pass and is tried
            // again at the next open; a file whose contents do not fit is kept aside whole for
            // whoever can still read it.
            error_ = "Cannot upgrade the history file " + path_ + ": " + e.what();
            unreadable_ = !e.Transient() || e.Unreadable();
            Close();
            return false;
        }
    }
    // After the upgrade, so a file it cannot take keeps even its header. NORMAL keeps every
    // committed check through a crash of the program; only a power cut may lose the last one,
    // and a check then costs no wait for the disk.
    db_->Exec("PRAGMA journal_mode=WAL");
    db_->Exec("PRAGMA synchronous=NORMAL");
    if (!st_) st_ = std::make_unique<Statements>(*db_);
    return true;
}

void HistoryStore::CreateSchema() {
    for (const char* sql : kSchema) db_->Exec(sql);
    db_->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
}

void HistoryStore::Upgrade(int version) {
    {
        Transaction t(*db_);
        if (version == 1) {
            // Version 1: a row per check with its texts, a row per link of every check.
            db_->Exec("ALTER TABLE checks RENAME TO checks_v1");
            db_->Exec("ALTER TABLE links RENAME TO links_v1");
            CreateSchema();
            st_ = std::make_unique<Statements>(*db_);
            Links links(*st_, *db_);
            {
                Statement checks(*db_,
                                 "SELECT id, time, site, keyword, code_page, pages, position,"
                                 " match_link FROM checks_v1 ORDER BY id");
                Statement ranks(*db_,
                                "SELECT rank, link FROM links_v1 WHERE check_id = ? ORDER BY seq");
                while (checks.Step()) {
                    CheckRecord r;
                    r.id = checks.Int64(0);
                    r.time = checks.Bytes(1);
                    r.site = checks.Bytes(2);
                    r.keyword = checks.Bytes(3);
                    r.codePage = checks.Int(4);
                    r.pages = checks.Int(5);
                    r.position = checks.Int(6);
                    r.matchLink = checks.Bytes(7);
                    Use l(ranks);
                    l->Bind(1, r.id);
                    while (l->Step()) r.links.push_back({l->Int(0), l->Bytes(1)});
                    Insert(r, links);
                }
            }
            db_->Exec("DROP TABLE links_v1");
            db_->Exec("DROP TABLE checks_v1");
        }
        t.Commit();
    }
    // The old rows' room goes back to the disk. A failure here (no room for the copy) leaves an
    // upgraded history whose free pages the next checks fill, so the open goes on.
    st_.reset();
    try {
        db_->Exec("VACUUM");
    } catch (const sqlite::Error&) {
    }
}

std::int64_t HistoryStore::SeriesId(const SeriesKey& key, bool create) {
    auto bind = [&key](Statement& s) {
        s.BindBytes(1, key.site)
            .BindBytes(2, key.keyword)
            .BindInt(3, key.codePage)
            .BindBytes(4, key.settings.country)
            .BindBytes(5, key.settings.language)
            .BindBytes(6, key.settings.device)
            .BindBytes(7, key.settings.location);
    };
    {
        Use find(st_->findSeries);
        bind(*find);
        if (find->Step()) return find->Int64(0);
    }
    if (!create) return 0;
    Use insert(st_->insertSeries);
    bind(*insert);
    insert->Run();
    return db_->LastInsertId();
}

void HistoryStore::Insert(const CheckRecord& r, Links& links) {
    const std::int64_t time = ToSeconds(r.time);
    const std::int64_t series = SeriesId(KeyOf(r), true);
    std::string ranks;
    std::int64_t match = 0;
    if (!r.failed) {
        std::vector<std::pair<int, std::int64_t>> ids;
        ids.reserve(r.links.size());
        for (const ResultLink& l : r.links) ids.emplace_back(l.rank, links.IdOf(l.link));
        ranks = EncodeRanks(ids);
        if (!r.matchLink.empty()) match = links.IdOf(r.matchLink);
    }
    Use s(st_->insertCheck);
    if (r.id > 0)
        s->Bind(1, r.id);
    else
        s->BindNull(1);
    s->Bind(2, series).Bind(3, time).BindInt(4, r.pages).BindInt(5, r.failed ? 0 : r.position);
    if (match > 0)
        s->Bind(6, match);
    else
        s->BindNull(6);
    if (r.failed)
        s->BindBytes(7, r.failure);
    else
        s->BindNull(7);
    s->BindBytes(8, ranks).Run();
}

bool HistoryStore::Add(const CheckRecord& r, std::optional<int>* previous) {
    if (!Open()) return false;
    try {
        Transaction t(*db_);
        if (previous != nullptr) *previous = LastFinishedPosition(KeyOf(r));
        Links links(*st_, *db_);
        Insert(r, links);
        t.Commit();
        return true;
    } catch (const std::exception& e) {
        return Fail("Cannot write", e);
    }
}

void HistoryStore::ReadChecks(const std::string& site, const std::string& keyword, int codePage,
                              Links& links,
                              const std::function<void(CheckRecord&, std::string_view)>& fn) {
    Use s(st_->selectChecks);
    s->BindBytes(1, site)
        .BindBytes(2, keyword)
        .BindInt(3, platform::FilingCodePage({site, keyword}, codePage));
    while (s->Step()) {
        CheckRecord r;
        r.site = site;
        r.keyword = keyword;
        r.codePage = codePage;
        r.id = s->Int64(0);
        r.time = FormatUtcIso(s->Int64(1));
        r.pages = s->Int(2);
        r.position = s->Int(3);
        if (!s->IsNull(4)) r.matchLink = links.Text(s->Int64(4));
        r.failed = !s->IsNull(5);
        if (r.failed) r.failure = s->Bytes(5);
        r.settings = {s->Bytes(7), s->Bytes(8), s->Bytes(9), s->Bytes(10)};
        fn(r, s->View(6));
    }
}

bool HistoryStore::Checks(const std::string& site, const std::string& keyword, int codePage,
                          std::vector<CheckRecord>& into, bool withLinks) {
    if (!Open()) return false;
    const std::size_t first = into.size();
    try {
        Links links(*st_, *db_);
        std::vector<std::pair<int, std::int64_t>> ids;
        ReadChecks(site, keyword, codePage, links, [&](CheckRecord& r, std::string_view ranks) {
            if (withLinks) {
                ReadRanks(ranks, ids);
                r.links.reserve(ids.size());
                for (const auto& [rank, id] : ids) r.links.push_back({rank, links.Text(id)});
            }
            into.push_back(std::move(r));
        });
        return true;
    } catch (const std::exception& e) {
        into.resize(first);
        return Fail("Cannot read", e);
    }
}

std::optional<int> HistoryStore::LastFinishedPosition(const SeriesKey& key) {
    const std::int64_t series = SeriesId(key, false);
    if (series == 0) return std::nullopt;
    Use s(st_->lastFinished);
    s->Bind(1, series);
    if (s->Step()) return s->Int(0);
    return std::nullopt;
}

bool HistoryStore::LastFinished(const SeriesKey& key, std::optional<int>& position) {
    position.reset();
    if (!Open()) return false;
    try {
        position = LastFinishedPosition(key);
        return true;
    } catch (const std::exception& e) {
        return Fail("Cannot read", e);
    }
}

bool HistoryStore::ForEachLink(const std::string& site, const std::string& keyword, int codePage,
                               const std::function<void(const StoredLink&)>& fn) {
    if (!Open()) return false;
    try {
        Links links(*st_, *db_);
        std::vector<std::pair<int, std::int64_t>> ids;
        ReadChecks(site, keyword, codePage, links, [&](CheckRecord& check, std::string_view ranks) {
            ReadRanks(ranks, ids);
            bool matched = false;
            for (const auto& [rank, id] : ids) {
                const std::string& link = links.Text(id);
                // Ranks repeat after a long page; the match is the first link of its rank and
                // text.
                const bool matching = !matched && check.position > 0 && rank == check.position &&
                                      link == check.matchLink;
                matched = matched || matching;
                fn(StoredLink{&check, rank, link, matching});
            }
        });
        return true;
    } catch (const sqlite::Error& e) {
        // Only the store's own failures: what fn throws is the caller's.
        return Fail("Cannot read", e);
    }
}

bool HistoryStore::Keywords(std::vector<KeywordKey>& into) {
    if (!Open()) return false;
    const std::size_t first = into.size();
    try {
        Use s(st_->keywords);
        while (s->Step()) into.push_back({s->Bytes(0), s->Bytes(1), s->Int(2)});
        return true;
    } catch (const std::exception& e) {
        into.resize(first);
        return Fail("Cannot read", e);
    }
}

bool HistoryStore::ReadPreference(const std::string& name, std::string& value, bool& found) {
    found = false;
    if (!Open()) return false;
    try {
        Use s(st_->readPreference);
        s->BindBytes(1, name);
        if (s->Step()) {
            value = s->Bytes(0);
            found = true;
        }
        return true;
    } catch (const std::exception& e) {
        return Fail("Cannot read", e);
    }
}

bool HistoryStore::WritePreference(const std::string& name, const std::string& value) {
    if (!Open()) return false;
    try {
        Use s(st_->writePreference);
        s->BindBytes(1, name).BindBytes(2, value).Run();
        return true;
    } catch (const std::exception& e) {
        return Fail("Cannot write", e);
    }
}

}  // namespace history
