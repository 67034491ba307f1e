#include "history/HistoryStore.h"

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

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

// Version 3. A site, keyword and setting is a series, stored once. A check holds its ranks as the
// change from an earlier check of its series (EncodeRankChange), its links by their numbers in
// the table of links. A link is stored once for the checks of a series that follow each other,
// known again by two hashes of its bytes of different make; the texts of the links one
// transaction added go into one pack (PackLinks), their rows keeping only the numbers and hashes.
// A link new to its series is stored anew even where another series holds it: finding it there
// would need an index whose random writes cost three times the rest of the check. Site, keyword,
// settings and link bytes are any bytes of a code page, so they go in as blobs and come back
// whole. A failed check has its reason in failure, NULL for a check that ran to its end.
const char* const kSeriesSchema[] = {
    ("CREATE TABLE series(id INTEGER PRIMARY KEY, site BLOB NOT NULL, keyword BLOB NOT NULL,"
     " code_page INTEGER NOT NULL, country BLOB NOT NULL, language BLOB NOT NULL,"
     " device BLOB NOT NULL, location BLOB NOT NULL)"),
    ("CREATE UNIQUE INDEX series_by_key"
     " ON series(site, keyword, code_page, country, language, device, location)"),
    "CREATE TABLE preferences(name BLOB PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID",
};
// link is NULL where the text is only in the pack of the greatest first not above the link's id;
// a link that gave a check its position keeps its text in its row too.
const char* const kChecksSchema[] = {
    ("CREATE TABLE links(id INTEGER PRIMARY KEY, hash INTEGER NOT NULL,"
     " check_hash INTEGER NOT NULL, link BLOB)"),
    "CREATE TABLE link_packs(first INTEGER PRIMARY KEY, texts BLOB NOT NULL)",
    ("CREATE TABLE checks(id INTEGER PRIMARY KEY, series INTEGER NOT NULL REFERENCES series(id),"
     " time INTEGER NOT NULL, pages INTEGER NOT NULL, position INTEGER NOT NULL,"
     " match_link INTEGER REFERENCES links(id), failure BLOB, ranks BLOB NOT NULL)"),
    "CREATE INDEX checks_by_series_time ON checks(series, time)",
};

// A check's ranks name their base, which names its own: every so many checks one names none, so
// reading a check never walks far. A file of ours never has longer walks than kMaxWalk.
constexpr int kKeyframeEvery = 8;
constexpr int kMaxWalk = 64;
// A link this short gains nothing in a pack and keeps its text in its row.
constexpr std::size_t kMaxLinkInRow = 16;
// Links waiting for their pack, at most: a pack is read whole to give one link.
constexpr std::size_t kMaxPackLinks = 1024;
// A pack that says it holds more is no pack of ours.
constexpr std::uint64_t kMaxPackBytes = 64u << 20;

constexpr const char* kChecksOfSeries =
    "SELECT id, time, pages, position, match_link, failure, ranks FROM checks WHERE series = ?"
    " ORDER BY time, id";

constexpr const char* kSeriesColumns =
    "site = ? AND keyword = ? AND code_page = ? AND country = ? AND language = ? AND device = ?"
    " AND location = ?";

// FNV-1a, cut to 32 bits: a signed 32-bit number takes four bytes in a record. Beside it the
// upper half of 64-bit FNV-1a: two links of a series' last checks sharing both is less likely
// than one in 10^15, so the pair knows a link again without its text.
struct LinkHashes {
    std::int64_t hash;
    std::int64_t check;
    // The two as one key.
    std::uint64_t Key() const {
        return (static_cast<std::uint64_t>(hash) << 32) ^ static_cast<std::uint32_t>(check);
    }
};

LinkHashes HashesOf(std::string_view link) {
    std::uint32_t h = 2166136261u;
    std::uint64_t h64 = 14695981039346656037ull;
    for (unsigned char c : link) {
        h = (h ^ c) * 16777619u;
        h64 = (h64 ^ c) * 1099511628211ull;
    }
    return {static_cast<std::int32_t>(h),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(h64 >> 32))};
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

bool GetUVarint(std::string_view bytes, std::size_t& at, std::uint64_t& v) {
    std::uint8_t none = 0;
    return GetVarint(bytes, at, 7, none, v);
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

std::string EncodeRankChange(std::int64_t baseId, const std::vector<std::int64_t>& base,
                             const std::vector<std::pair<int, std::int64_t>>& rankAndLink) {
    // The base id, the count, then runs: a run of the base's links (its length, and its start
    // against the end of the run before), or a run of links given by their numbers (each the
    // difference from the number given before). Then the ranks that are not the one after the
    // rank before: each its distance from the one before it and the difference.
    std::string out;
    PutVarint(out, static_cast<std::uint64_t>(baseId));
    const std::size_t n = rankAndLink.size();
    PutVarint(out, n);
    std::unordered_map<std::int64_t, std::size_t> where;
    where.reserve(base.size());
    for (std::size_t i = base.size(); i-- > 0;) where[base[i]] = i;
    auto link = [&](std::size_t i) { return rankAndLink[i].second; };
    std::size_t expect = 0;
    std::uint64_t literal = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t start = base.size();
        if (expect < base.size() && base[expect] == link(i))
            start = expect;
        else if (const auto it = where.find(link(i)); it != where.end())
            start = it->second;
        if (start < base.size()) {
            std::size_t len = 1;
            while (i + len < n && start + len < base.size() && base[start + len] == link(i + len))
                ++len;
            PutVarint(out, (std::uint64_t(len) - 1) << 1);
            PutVarint(out, ZigZag(static_cast<std::int64_t>(start) - std::int64_t(expect)));
            expect = start + len;
            i += len;
            continue;
        }
        std::size_t end = i + 1;
        while (end < n && where.find(link(end)) == where.end()) ++end;
        PutVarint(out, ((std::uint64_t(end - i) - 1) << 1) | 1);
        for (; i < end; ++i) {
            const std::uint64_t id = static_cast<std::uint64_t>(link(i));
            PutVarint(out, ZigZag(static_cast<std::int64_t>(id - literal)));
            literal = id;
        }
    }
    std::vector<std::pair<std::size_t, std::int64_t>> steps;
    std::int64_t rank = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t r = rankAndLink[i].first;
        if (r != rank + 1) steps.emplace_back(i, r - (rank + 1));
        rank = r;
    }
    PutVarint(out, steps.size());
    std::size_t after = 0;  // one past the index of the step before
    for (const auto& [index, step] : steps) {
        PutVarint(out, index - after);
        PutVarint(out, ZigZag(step));
        after = index + 1;
    }
    return out;
}

bool RankChangeBase(std::string_view bytes, std::int64_t& baseId) {
    std::size_t at = 0;
    std::uint64_t v = 0;
    if (!GetUVarint(bytes, at, v) || v > static_cast<std::uint64_t>(INT64_MAX)) return false;
    baseId = static_cast<std::int64_t>(v);
    return true;
}

bool DecodeRankChange(std::string_view bytes, const std::vector<std::int64_t>& base,
                      std::vector<std::pair<int, std::int64_t>>& into) {
    into.clear();
    std::size_t at = 0;
    std::uint64_t baseId = 0, n = 0;
    if (!GetUVarint(bytes, at, baseId) || !GetUVarint(bytes, at, n)) return false;
    // Every link takes a byte of its run at least, or comes from the base.
    if (n > bytes.size() * std::max<std::size_t>(1, base.size())) return false;
    into.reserve(static_cast<std::size_t>(n));
    std::uint64_t expect = 0, literal = 0;
    while (into.size() < n) {
        std::uint64_t op = 0;
        if (!GetUVarint(bytes, at, op)) return false;
        const std::uint64_t len = (op >> 1) + 1;
        if (len > n - into.size()) return false;
        if ((op & 1) == 0) {
            std::uint64_t shift = 0;
            if (!GetUVarint(bytes, at, shift)) return false;
            const std::uint64_t start = expect + static_cast<std::uint64_t>(UnZigZag(shift));
            if (start >= base.size() || len > base.size() - start) return false;
            for (std::uint64_t k = 0; k < len; ++k) into.emplace_back(0, base[start + k]);
            expect = start + len;
            continue;
        }
        for (std::uint64_t k = 0; k < len; ++k) {
            std::uint64_t step = 0;
            if (!GetUVarint(bytes, at, step)) return false;
            literal += static_cast<std::uint64_t>(UnZigZag(step));
            if (static_cast<std::int64_t>(literal) <= 0) return false;
            into.emplace_back(0, static_cast<std::int64_t>(literal));
        }
    }
    std::uint64_t count = 0;
    if (!GetUVarint(bytes, at, count) || count > n) return false;
    std::vector<std::int64_t> steps(static_cast<std::size_t>(n), 0);
    std::uint64_t next = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        std::uint64_t distance = 0, step = 0;
        if (!GetUVarint(bytes, at, distance) || !GetUVarint(bytes, at, step)) return false;
        if (distance >= n - next) return false;
        next += distance;
        steps[static_cast<std::size_t>(next)] = UnZigZag(step);
        ++next;
    }
    if (at != bytes.size()) return false;
    std::int64_t rank = 0;
    for (std::size_t i = 0; i < into.size(); ++i) {
        const std::int64_t step = steps[i];
        if ((step > 0 && rank + 1 > INT32_MAX - step) || (step < 0 && rank + 1 < INT32_MIN - step))
            return false;
        rank = rank + 1 + step;
        into[i].first = static_cast<int>(rank);
    }
    return true;
}

namespace {

// zlib's streams, made once a thread: making one costs more than packing a day's links.
class Compressor {
public:
    Compressor() { ok_ = deflateInit2(&z_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Compressor() {
        if (ok_) deflateEnd(&z_);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    z_stream* Stream() { return ok_ && deflateReset(&z_) == Z_OK ? &z_ : nullptr; }

private:
    z_stream z_{};
    bool ok_ = false;
};

class Decompressor {
public:
    Decompressor() { ok_ = inflateInit2(&z_, -15) == Z_OK; }
    ~Decompressor() {
        if (ok_) inflateEnd(&z_);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    z_stream* Stream() { return ok_ && inflateReset(&z_) == Z_OK ? &z_ : nullptr; }

private:
    z_stream z_{};
    bool ok_ = false;
};

}  // namespace

std::string PackLinks(const std::vector<std::string>& texts) {
    // The texts' size, then a raw deflate stream of each text's length and bytes.
    std::string plain;
    PutVarint(plain, texts.size());
    for (const std::string& t : texts) {
        PutVarint(plain, t.size());
        plain += t;
    }
    std::string out;
    PutVarint(out, plain.size());
    thread_local Compressor compressor;
    z_stream* z = compressor.Stream();
    if (z == nullptr) throw sqlite::Error(SQLITE_NOMEM, "cannot compress the links");
    const std::size_t head = out.size();
    out.resize(head + deflateBound(z, static_cast<uLong>(plain.size())));
    z->next_in = reinterpret_cast<Bytef*>(plain.data());
    z->avail_in = static_cast<uInt>(plain.size());
    z->next_out = reinterpret_cast<Bytef*>(out.data() + head);
    z->avail_out = static_cast<uInt>(out.size() - head);
    const int rc = deflate(z, Z_FINISH);
    out.resize(head + z->total_out);
    if (rc != Z_STREAM_END) throw sqlite::Error(SQLITE_NOMEM, "cannot compress the links");
    return out;
}

bool UnpackLinks(std::string_view bytes, std::vector<std::string>& into) {
    into.clear();
    std::size_t at = 0;
    std::uint64_t size = 0;
    if (!GetUVarint(bytes, at, size) || size > kMaxPackBytes) return false;
    std::string plain(static_cast<std::size_t>(size), '\0');
    thread_local Decompressor decompressor;
    z_stream* z = decompressor.Stream();
    if (z == nullptr) return false;
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    z->avail_in = static_cast<uInt>(bytes.size() - at);
    z->next_out = reinterpret_cast<Bytef*>(plain.data());
    z->avail_out = static_cast<uInt>(plain.size());
    const int rc = inflate(z, Z_FINISH);
    if (rc != Z_STREAM_END || z->total_out != size || z->avail_in != 0) return false;
    std::size_t p = 0;
    std::uint64_t count = 0;
    if (!GetUVarint(plain, p, count) || count > plain.size()) return false;
    into.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t len = 0;
        if (!GetUVarint(plain, p, len) || len > plain.size() - p) return false;
        into.emplace_back(plain, p, static_cast<std::size_t>(len));
        p += static_cast<std::size_t>(len);
    }
    return p == plain.size();
}

SeriesKey KeyOf(const CheckRecord& check) {
    return {check.site, check.keyword,
            base::FilingCodePage({check.site, check.keyword}, check.codePage), check.settings};
}

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back (H. Hinnant's
// civil calendar algorithms): a history of 100,000 checks reads and shows each time quickly.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

}  // namespace

std::string FormatUtcIso(std::int64_t seconds) {
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    if (y < 0 || y > 9999) {
        char text[64];
        std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ",
                      static_cast<long long>(y), m, d, int(rest / 3600), int(rest / 60 % 60),
                      int(rest % 60));
        return text;
    }
    std::string text = "0000-00-00T00:00:00Z";
    auto put = [&text](std::size_t at, unsigned value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, static_cast<unsigned>(y), 4);
    put(5, m, 2);
    put(8, d, 2);
    put(11, static_cast<unsigned>(rest / 3600), 2);
    put(14, static_cast<unsigned>(rest / 60 % 60), 2);
    put(17, static_cast<unsigned>(rest % 60), 2);
    return text;
}

std::int64_t ParseUtcIso(const std::string& text) {
    // YYYY-MM-DDTHH:MM:SSZ, each field its digits alone.
    if (text.size() != 20) return -1;
    auto number = [&text](std::size_t at, std::size_t digits, int& value) {
        value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    if (!number(0, 4, y) || text[4] != '-' || !number(5, 2, mo) || text[7] != '-' ||
        !number(8, 2, d) || text[10] != 'T' || !number(11, 2, h) || text[13] != ':' ||
        !number(14, 2, mi) || text[16] != ':' || !number(17, 2, s) || text[19] != 'Z')
        return -1;
    // As timegm reads it: a field past its range runs on into the next.
    const std::int64_t months = std::int64_t(y) * 12 + (mo - 1);
    const std::int64_t year = months >= 0 ? months / 12 : (months - 11) / 12;
    const unsigned month = static_cast<unsigned>(months - year * 12) + 1;
    const std::int64_t days = DaysFromCivil(year, month, 1) + (d - 1);
    return days * 86400 + std::int64_t(h) * 3600 + std::int64_t(mi) * 60 + s;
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
          insertLink(db, "INSERT INTO links(hash, check_hash, link) VALUES(?, ?, ?)"),
          linkText(db, "SELECT link FROM links WHERE id = ?"),
          packOf(db,
                 "SELECT first, texts FROM link_packs WHERE first <= ? ORDER BY first DESC"
                 " LIMIT 1"),
          insertPack(db, "INSERT INTO link_packs(first, texts) VALUES(?, ?)"),
          keepInRow(db, "UPDATE links SET link = ? WHERE id = ? AND link IS NULL"),
          baseHashes(db,
                     "SELECT l.id, l.hash, l.check_hash FROM json_each(?) j"
                     " JOIN links l ON l.id = j.value"),
          ranksOf(db, "SELECT ranks FROM checks WHERE id = ?"),
          savepoint(db, "SAVEPOINT one_check"),
          release(db, "RELEASE one_check"),
          insertCheck(db,
                      "INSERT INTO checks(id, series, time, pages, position, match_link, failure,"
                      " ranks) VALUES(?, ?, ?, ?, ?, ?, ?, ?)"),
          seriesOfKeyword(db,
                          "SELECT id, country, language, device, location FROM series"
                          " WHERE site = ? AND keyword = ? AND code_page = ? ORDER BY id"),
          checksOfSeries(db, kChecksOfSeries),
          countChecks(db,
                      "SELECT count(*) FROM series s JOIN checks c ON c.series = s.id"
                      " WHERE s.site = ? AND s.keyword = ? AND s.code_page = ?"),
          lastFinished(db,
                       "SELECT position, id, ranks FROM checks WHERE series = ? AND failure IS NULL"
                       " ORDER BY time DESC, id DESC LIMIT 1"),
          keywords(db,
                   "WITH k AS (SELECT site, keyword, code_page, min(id) AS first FROM series"
                   " GROUP BY site, keyword, code_page)"
                   " SELECT site, keyword, code_page FROM k"
                   " ORDER BY min(first) OVER (PARTITION BY site), first"),
          readPreference(db, "SELECT value FROM preferences WHERE name = ?"),
          writePreference(db, "INSERT OR REPLACE INTO preferences(name, value) VALUES(?, ?)") {}
    Statement findSeries, insertSeries, insertLink, linkText, packOf, insertPack, keepInRow,
        baseHashes, ranksOf, savepoint, release, insertCheck, seriesOfKeyword, checksOfSeries,
        countChecks, lastFinished, keywords, readPreference, writePreference;
};

// The links and ranks of one call: each link found or added once, each text, pack and check's
// ranks read once however often the call needs them.
class HistoryStore::Links {
public:
    explicit Links(HistoryStore& store) : store_(store), st_(*store.st_) {}

    // The number of a link the series' last checks did not have, added (its text left for the
    // next pack) unless this call added it already.
    std::int64_t IdOf(std::string_view link) {
        const std::string key(link);
        if (auto it = ids_.find(key); it != ids_.end()) return it->second;
        const bool inRow = link.size() <= kMaxLinkInRow;
        Use insert(st_.insertLink);
        const LinkHashes hashes = HashesOf(link);
        insert->Bind(1, hashes.hash).Bind(2, hashes.check);
        if (inRow)
            insert->BindBytes(3, link);
        else
            insert->BindNull(3);
        insert->Run();
        const std::int64_t id = store_.db_->LastInsertId();
        // A pack holds links of consecutive numbers, those kept in their rows as empty texts.
        if (!store_.pendingTexts_.empty() &&
            id != store_.pendingFirst_ + std::int64_t(store_.pendingTexts_.size()))
            store_.PackPending();
        if (store_.pendingTexts_.empty()) store_.pendingFirst_ = id;
        store_.pendingTexts_.push_back(inRow ? std::string() : key);
        return ids_.emplace(key, id).first->second;
    }

    // Every link of the checks whose ranks this call has read: a check's base and the bases
    // behind it.
    std::vector<std::int64_t> LinksRead() const {
        std::size_t all = 0;
        for (const auto& [check, entry] : ranks_) all += entry.ranks.size();
        // Each id once, through a table of open addressing: the checks repeat most of them.
        std::size_t size = 16;
        while (size < all * 2) size *= 2;
        std::vector<std::int64_t> seen(size, 0);
        std::vector<std::int64_t> ids;
        ids.reserve(all);
        for (const auto& [check, entry] : ranks_)
            for (const auto& [rank, id] : entry.ranks) {
                std::size_t at = static_cast<std::size_t>(id * 0x9E3779B97F4A7C15ull) & (size - 1);
                while (seen[at] != 0 && seen[at] != id) at = (at + 1) & (size - 1);
                if (seen[at] == id) continue;
                seen[at] = id;
                ids.push_back(id);
            }
        return ids;
    }

    // A keyword's checks mostly name the link of the check before as theirs.
    const std::string& Text(std::int64_t id) {
        if (lastText_ != nullptr && id == lastId_) return *lastText_;
        const std::string& text = FindText(id);
        lastId_ = id;
        lastText_ = &text;
        return text;
    }

private:
    const std::string& FindText(std::int64_t id) {
        if (auto it = texts_.find(id); it != texts_.end()) return it->second;
        {
            Use read(st_.linkText);
            read->Bind(1, id);
            if (!read->Step())
                throw sqlite::Error(SQLITE_CORRUPT,
                                    "a check names a link the history does not hold");
            if (!read->IsNull(0)) return texts_.emplace(id, read->Bytes(0)).first->second;
        }
        // Added by this transaction, its pack not written yet.
        const std::vector<std::string>& pending = store_.pendingTexts_;
        if (!pending.empty() && id >= store_.pendingFirst_ &&
            id - store_.pendingFirst_ < std::int64_t(pending.size()))
            return texts_.emplace(id, pending[std::size_t(id - store_.pendingFirst_)])
                .first->second;
        Use pack(st_.packOf);
        pack->Bind(1, id);
        if (!pack->Step()) throw sqlite::Error(SQLITE_CORRUPT, "a link's pack is missing");
        const std::int64_t first = pack->Int64(0);
        auto it = packs_.find(first);
        if (it == packs_.end()) {
            std::vector<std::string> texts;
            if (!UnpackLinks(pack->View(1), texts))
                throw sqlite::Error(SQLITE_CORRUPT, "a pack of links does not read");
            it = packs_.emplace(first, std::move(texts)).first;
        }
        const std::uint64_t index = static_cast<std::uint64_t>(id - first);
        if (index >= it->second.size())
            throw sqlite::Error(SQLITE_CORRUPT, "a link's pack does not hold it");
        return texts_.emplace(id, std::move(it->second[index])).first->second;
    }

public:
    // The ranks of check id, whose stored bytes are given, and how many bases lie behind them.
    const std::vector<std::pair<int, std::int64_t>>& Ranks(std::int64_t id, std::string_view bytes,
                                                           int* depth = nullptr, int walked = 0) {
        auto it = ranks_.find(id);
        if (it == ranks_.end()) {
            std::int64_t baseId = 0;
            if (!RankChangeBase(bytes, baseId) || baseId >= id || walked > kMaxWalk)
                throw sqlite::Error(SQLITE_CORRUPT, "a check's ranks do not read");
            std::vector<std::int64_t> base;
            int behind = 0;
            if (baseId > 0) {
                std::string baseBytes;
                {
                    Use read(st_.ranksOf);
                    read->Bind(1, baseId);
                    if (!read->Step())
                        throw sqlite::Error(SQLITE_CORRUPT, "a check's base is missing");
                    baseBytes = read->Bytes(0);
                }
                for (const auto& [rank, link] : Ranks(baseId, baseBytes, &behind, walked + 1))
                    base.push_back(link);
                ++behind;
            }
            Entry entry;
            entry.depth = behind;
            if (!DecodeRankChange(bytes, base, entry.ranks))
                throw sqlite::Error(SQLITE_CORRUPT, "a check's ranks do not read");
            it = ranks_.emplace(id, std::move(entry)).first;
        }
        if (depth != nullptr) *depth = it->second.depth;
        return it->second.ranks;
    }

private:
    struct Entry {
        std::vector<std::pair<int, std::int64_t>> ranks;
        int depth = 0;
    };
    HistoryStore& store_;
    Statements& st_;
    std::unordered_map<std::string, std::int64_t> ids_;
    std::unordered_map<std::int64_t, std::string> texts_;
    std::int64_t lastId_ = 0;
    const std::string* lastText_ = nullptr;  // in texts_
    std::unordered_map<std::int64_t, std::vector<std::string>> packs_;
    std::unordered_map<std::int64_t, Entry> ranks_;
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
    batch_ = false;
    pendingTexts_.clear();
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
    if (mustExist && !base::FileExists(path_)) {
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
    db_->Exec("PRAGMA cache_size=-8192");
    if (!st_) st_ = std::make_unique<Statements>(*db_);
    return true;
}

void HistoryStore::CreateSchema() {
    for (const char* sql : kSeriesSchema) db_->Exec(sql);
    for (const char* sql : kChecksSchema) db_->Exec(sql);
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
                    Links links(*this);
                    Insert(r, links);
                    if (pendingTexts_.size() >= kMaxPackLinks) PackPending();
                }
            }
            db_->Exec("DROP TABLE links_v1");
            db_->Exec("DROP TABLE checks_v1");
        } else if (version == 2) {
            // Version 2: the series and preferences as now; every link's text in its row, and
            // each check's ranks on their own.
            db_->Exec("DROP INDEX links_by_hash");
            db_->Exec("DROP INDEX checks_by_series_time");
            db_->Exec("ALTER TABLE checks RENAME TO checks_v2");
            db_->Exec("ALTER TABLE links RENAME TO links_v2");
            for (const char* sql : kChecksSchema) db_->Exec(sql);
            db_->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
            st_ = std::make_unique<Statements>(*db_);
            {
                Statement checks(
                    *db_,
                    "SELECT c.id, c.time, s.site, s.keyword, s.code_page, s.country,"
                    " s.language, s.device, s.location, c.pages, c.position,"
                    " c.match_link, c.failure, c.ranks"
                    " FROM checks_v2 c JOIN series s ON s.id = c.series ORDER BY c.id");
                Statement text(*db_, "SELECT link FROM links_v2 WHERE id = ?");
                std::unordered_map<std::int64_t, std::string> texts;
                auto textOf = [&](std::int64_t id) -> const std::string& {
                    if (auto it = texts.find(id); it != texts.end()) return it->second;
                    Use read(text);
                    read->Bind(1, id);
                    if (!read->Step())
                        throw sqlite::Error(SQLITE_CORRUPT,
                                            "a check names a link the history does not hold");
                    return texts.emplace(id, read->Bytes(0)).first->second;
                };
                std::vector<std::pair<int, std::int64_t>> ids;
                while (checks.Step()) {
                    CheckRecord r;
                    r.id = checks.Int64(0);
                    r.time = FormatUtcIso(checks.Int64(1));
                    r.site = checks.Bytes(2);
                    r.keyword = checks.Bytes(3);
                    r.codePage = checks.Int(4);
                    r.settings = {checks.Bytes(5), checks.Bytes(6), checks.Bytes(7),
                                  checks.Bytes(8)};
                    r.pages = checks.Int(9);
                    r.position = checks.Int(10);
                    if (!checks.IsNull(11)) r.matchLink = textOf(checks.Int64(11));
                    r.failed = !checks.IsNull(12);
                    if (r.failed) r.failure = checks.Bytes(12);
                    ReadRanks(checks.View(13), ids);
                    for (const auto& [rank, id] : ids) r.links.push_back({rank, textOf(id)});
                    Links links(*this);
                    Insert(r, links);
                    if (pendingTexts_.size() >= kMaxPackLinks) PackPending();
                }
            }
            db_->Exec("DROP TABLE links_v2");
            db_->Exec("DROP TABLE checks_v2");
        }
        PackPending();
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

void HistoryStore::PackPending() {
    const bool any = std::any_of(pendingTexts_.begin(), pendingTexts_.end(),
                                 [](const std::string& t) { return !t.empty(); });
    if (any) {
        Use insert(st_->insertPack);
        insert->Bind(1, pendingFirst_).BindBytes(2, PackLinks(pendingTexts_)).Run();
    }
    pendingTexts_.clear();
}

void HistoryStore::Insert(const CheckRecord& r, Links& links, std::optional<int>* previous) {
    const std::int64_t time = ToSeconds(r.time);
    const std::int64_t series = SeriesId(KeyOf(r), true);
    // The series' last finished check: the position to compare with, and the base of the ranks.
    std::int64_t baseId = 0;
    std::string baseBytes;
    {
        Use last(st_->lastFinished);
        last->Bind(1, series);
        if (last->Step()) {
            if (previous != nullptr) *previous = last->Int(0);
            baseId = last->Int64(1);
            baseBytes = last->Bytes(2);
        } else if (previous != nullptr) {
            previous->reset();
        }
    }
    std::string ranks;
    std::int64_t match = 0;
    if (!r.failed) {
        std::vector<std::int64_t> base;
        // The links of the base and the checks behind it by their two hashes, enough to know a
        // link again: nine in ten of today's links are among them.
        std::unordered_map<std::uint64_t, std::int64_t> baseLinks;
        if (baseId > 0) {
            int depth = 0;
            for (const auto& [rank, id] : links.Ranks(baseId, baseBytes, &depth))
                base.push_back(id);
            // Every so many checks the ranks name no base; the base's links still count.
            if (depth + 1 >= kKeyframeEvery) baseId = 0;
            const std::vector<std::int64_t> known = links.LinksRead();
            baseLinks.reserve(known.size());
            if (!known.empty()) {
                std::string list = "[";
                for (const std::int64_t id : known) {
                    if (list.size() > 1) list += ',';
                    list += std::to_string(id);
                }
                list += ']';
                Use read(st_->baseHashes);
                read->BindText(1, list);
                while (read->Step())
                    baseLinks.emplace(LinkHashes{read->Int64(1), read->Int64(2)}.Key(),
                                      read->Int64(0));
            }
        }
        auto idOf = [&](const std::string& link) {
            if (!baseLinks.empty()) {
                const auto it = baseLinks.find(HashesOf(link).Key());
                if (it != baseLinks.end()) return it->second;
            }
            return links.IdOf(link);
        };
        std::vector<std::pair<int, std::int64_t>> ids;
        ids.reserve(r.links.size());
        for (const ResultLink& l : r.links) ids.emplace_back(l.rank, idOf(l.link));
        if (baseId == 0) base.clear();
        ranks = EncodeRankChange(baseId, base, ids);
        if (!r.matchLink.empty()) {
            match = idOf(r.matchLink);
            // Every check's row shows its link: read from its row, no pack is opened for it.
            Use keep(st_->keepInRow);
            keep->BindBytes(1, r.matchLink).Bind(2, match).Run();
        }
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
    if (batch_) {
        const std::size_t pending = pendingTexts_.size();
        try {
            {
                Use begin(st_->savepoint);
                begin->Run();
            }
            Links links(*this);
            Insert(r, links, previous);
            {
                Use end(st_->release);
                end->Run();
            }
            if (pendingTexts_.size() >= kMaxPackLinks) PackPending();
            return true;
        } catch (const std::exception& e) {
            Fail("Cannot write", e);
            // Only this check is taken back, unless the failure ended the whole transaction.
            if (!db_->Autocommit()) {
                sqlite3_exec(db_->Handle(), "ROLLBACK TO one_check; RELEASE one_check", nullptr,
                             nullptr, nullptr);
                pendingTexts_.resize(std::min(pending, pendingTexts_.size()));
            } else {
                batch_ = false;
                pendingTexts_.clear();
            }
            return false;
        }
    }
    try {
        Transaction t(*db_);
        Links links(*this);
        Insert(r, links, previous);
        PackPending();
        t.Commit();
        return true;
    } catch (const std::exception& e) {
        pendingTexts_.clear();
        return Fail("Cannot write", e);
    }
}

bool HistoryStore::BeginBatch() {
    if (!Open()) return false;
    if (batch_) return true;
    try {
        db_->Exec("BEGIN IMMEDIATE");
        batch_ = true;
        return true;
    } catch (const std::exception& e) {
        return Fail("Cannot write", e);
    }
}

bool HistoryStore::CommitBatch() {
    if (!batch_) return true;
    batch_ = false;
    try {
        PackPending();
        db_->Exec("COMMIT");
        return true;
    } catch (const std::exception& e) {
        pendingTexts_.clear();
        if (!db_->Autocommit()) sqlite3_exec(db_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        return Fail("Cannot write", e);
    }
}

void HistoryStore::ReadChecks(const std::string& site, const std::string& keyword, int codePage,
                              Links& links,
                              const std::function<void(CheckRecord&, std::string_view)>& fn) {
    // Each series' checks come in the order of its index, and are merged here: one query over
    // all of them would sort 100,000 rows, their ranks and all, before giving the first.
    struct Series {
        text::SearchSettings settings;
        Statement* checks;
        std::unique_ptr<Statement> own;  // for the second series on
        bool more = false;
    };
    std::vector<Series> all;
    // The first series reads through the prepared statement, reset however this ends.
    Use first(st_->checksOfSeries);
    {
        Use s(st_->seriesOfKeyword);
        s->BindBytes(1, site)
            .BindBytes(2, keyword)
            .BindInt(3, base::FilingCodePage({site, keyword}, codePage));
        while (s->Step()) {
            Series one{{s->Bytes(1), s->Bytes(2), s->Bytes(3), s->Bytes(4)},
                       &st_->checksOfSeries,
                       nullptr,
                       false};
            if (!all.empty()) {
                one.own = std::make_unique<Statement>(*db_, kChecksOfSeries);
                one.checks = one.own.get();
            }
            one.checks->Bind(1, s->Int64(0));
            all.push_back(std::move(one));
        }
    }
    for (Series& one : all) one.more = one.checks->Step();
    auto earlier = [](const Statement& a, const Statement& b) {
        return std::pair(a.Int64(1), a.Int64(0)) < std::pair(b.Int64(1), b.Int64(0));
    };
    for (;;) {
        Series* next = nullptr;
        for (Series& one : all)
            if (one.more && (next == nullptr || earlier(*one.checks, *next->checks))) next = &one;
        if (next == nullptr) break;
        const Statement& s = *next->checks;
        CheckRecord r;
        r.site = site;
        r.keyword = keyword;
        r.codePage = codePage;
        r.id = s.Int64(0);
        r.time = FormatUtcIso(s.Int64(1));
        r.pages = s.Int(2);
        r.position = s.Int(3);
        if (!s.IsNull(4)) r.matchLink = links.Text(s.Int64(4));
        r.failed = !s.IsNull(5);
        if (r.failed) r.failure = s.Bytes(5);
        r.settings = next->settings;
        fn(r, s.View(6));
        next->more = next->checks->Step();
    }
}

bool HistoryStore::Checks(const std::string& site, const std::string& keyword, int codePage,
                          std::vector<CheckRecord>& into, bool withLinks) {
    if (!Open()) return false;
    const std::size_t first = into.size();
    try {
        {
            // 100,000 checks moved from one buffer to the next would cost what reading them does.
            Use count(st_->countChecks);
            count->BindBytes(1, site)
                .BindBytes(2, keyword)
                .BindInt(3, base::FilingCodePage({site, keyword}, codePage));
            if (count->Step()) into.reserve(first + static_cast<std::size_t>(count->Int64(0)));
        }
        Links links(*this);
        ReadChecks(site, keyword, codePage, links, [&](CheckRecord& r, std::string_view ranks) {
            if (withLinks && !r.failed) {
                const auto& ids = links.Ranks(r.id, ranks);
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

namespace {

// Each text once: the matching link of a series mostly stays the same for months.
class TextTable {
public:
    explicit TextTable(std::vector<std::string>& texts) : texts_(texts) {
        for (std::uint32_t i = 0; i < texts_.size(); ++i) numbers_.emplace(texts_[i], i);
    }
    std::uint32_t Number(std::string_view text) {
        const auto it = numbers_.find(std::string(text));
        if (it != numbers_.end()) return it->second;
        const auto number = static_cast<std::uint32_t>(texts_.size());
        texts_.emplace_back(text);
        numbers_.emplace(texts_.back(), number);
        return number;
    }

private:
    std::vector<std::string>& texts_;
    std::unordered_map<std::string, std::uint32_t> numbers_;
};

// Stable, so checks of one second keep the order they were stored in.
void PutInTimeOrder(std::vector<CompactCheck>& checks, std::size_t from) {
    auto earlier = [](const CompactCheck& a, const CompactCheck& b) {
        return std::pair(a.time, a.id) < std::pair(b.time, b.id);
    };
    const auto first = checks.begin() + static_cast<std::ptrdiff_t>(from);
    if (!std::is_sorted(first, checks.end(), earlier))
        std::stable_sort(first, checks.end(), earlier);
}

}  // namespace

CompactChecks Compact(const std::vector<CheckRecord>& records) {
    CompactChecks compact;
    TextTable texts(compact.texts);
    compact.checks.reserve(records.size());
    for (const CheckRecord& r : records) {
        auto it = std::find_if(compact.series.begin(), compact.series.end(), [&](const auto& s) {
            return s.site == r.site && s.keyword == r.keyword && s.codePage == r.codePage &&
                   s.settings == r.settings;
        });
        if (it == compact.series.end())
            it = compact.series.insert(it, {r.site, r.keyword, r.codePage, r.settings});
        compact.checks.push_back({ParseUtcIso(r.time), r.id, r.failed ? 0 : r.position,
                                  static_cast<std::uint32_t>(it - compact.series.begin()),
                                  texts.Number(r.matchLink), texts.Number(r.failure), r.failed});
    }
    PutInTimeOrder(compact.checks, 0);
    return compact;
}

bool HistoryStore::CompactChecksOf(const std::string& site, const std::string& keyword,
                                   int codePage, CompactChecks& into) {
    if (!Open()) return false;
    const std::size_t firstSeries = into.series.size(), firstText = into.texts.size(),
                      firstCheck = into.checks.size();
    try {
        const int filed = base::FilingCodePage({site, keyword}, codePage);
        std::unordered_map<std::int64_t, std::uint32_t> seriesOf;
        {
            Use s(st_->seriesOfKeyword);
            s->BindBytes(1, site).BindBytes(2, keyword).BindInt(3, filed);
            while (s->Step()) {
                seriesOf.emplace(s->Int64(0), static_cast<std::uint32_t>(into.series.size()));
                into.series.push_back({site,
                                       keyword,
                                       codePage,
                                       {s->Bytes(1), s->Bytes(2), s->Bytes(3), s->Bytes(4)}});
            }
        }
        if (seriesOf.empty()) return true;
        // Each series' checks in the order of its index; merged by their times below.
        Statement checks(*db_,
                         "SELECT c.series, c.id, c.time, c.position, c.match_link, c.failure"
                         " FROM checks c WHERE c.series IN (SELECT id FROM series WHERE site = ?"
                         " AND keyword = ? AND code_page = ?) ORDER BY c.series, c.time, c.id");
        checks.BindBytes(1, site).BindBytes(2, keyword).BindInt(3, filed);
        TextTable texts(into.texts);
        // The matching links are read after, each once in one query: a series' checks name
        // thousands of rows of the links table that all hold the same few texts.
        constexpr std::uint32_t kUnread = UINT32_MAX;
        std::unordered_map<std::int64_t, std::uint32_t> linkNumbers;
        std::vector<std::int64_t> linkOf;
        std::int64_t lastSeries = 0;
        std::uint32_t seriesNumber = 0;
        while (checks.Step()) {
            CompactCheck c;
            // The rows come series by series.
            if (const std::int64_t series = checks.Int64(0); series != lastSeries) {
                lastSeries = series;
                seriesNumber = seriesOf.at(series);
            }
            c.series = seriesNumber;
            c.id = checks.Int64(1);
            c.time = checks.Int64(2);
            c.failed = !checks.IsNull(5);
            std::int64_t link = 0;
            if (c.failed) {
                c.failure = texts.Number(checks.View(5));
            } else {
                c.position = checks.Int(3);
                if (!checks.IsNull(4)) {
                    link = checks.Int64(4);
                    linkNumbers.emplace(link, kUnread);
                }
            }
            into.checks.push_back(c);
            linkOf.push_back(link);
        }
        if (!linkNumbers.empty()) {
            std::string ids = "[";
            for (const auto& [id, number] : linkNumbers) {
                if (ids.size() > 1) ids += ',';
                ids += std::to_string(id);
            }
            ids += ']';
            Statement read(*db_,
                           "SELECT l.id, l.link FROM json_each(?) j JOIN links l ON l.id = j.value"
                           " WHERE l.link IS NOT NULL");
            read.BindText(1, ids);
            while (read.Step()) linkNumbers[read.Int64(0)] = texts.Number(read.View(1));
            // A link kept only in its pack (none of ours that gave a position is).
            Links links(*this);
            for (auto& [id, number] : linkNumbers)
                if (number == kUnread) number = texts.Number(links.Text(id));
            for (std::size_t i = 0; i < linkOf.size(); ++i)
                if (linkOf[i] != 0) into.checks[firstCheck + i].link = linkNumbers[linkOf[i]];
        }
        if (seriesOf.size() > 1) PutInTimeOrder(into.checks, firstCheck);
        return true;
    } catch (const std::exception& e) {
        into.series.resize(firstSeries);
        into.texts.resize(firstText);
        into.checks.resize(firstCheck);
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
        Links links(*this);
        ReadChecks(site, keyword, codePage, links, [&](CheckRecord& check, std::string_view ranks) {
            if (check.failed) return;
            const auto& ids = links.Ranks(check.id, ranks);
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
