#include "history/Sqlite.h"

#include <sqlite3.h>

namespace history::sqlite {

bool Error::Unreadable() const {
    return (code_ & 0xFF) == SQLITE_CORRUPT || (code_ & 0xFF) == SQLITE_NOTADB;
}

bool Error::Transient() const {
    switch (code_ & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_INTERRUPT:
            return true;
        default:
            return false;
    }
}

void Database::Open(const std::string& path, bool create, int busyMs) {
    Close();
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const Error e = ErrorOf(rc);
        Close();
        throw e;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyMs);
}

void Database::Close() {
    // close_v2 would keep a connection with a statement left alive as a zombie; every statement
    // is owned by a Statement, and those go first.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

Error Database::ErrorOf(int rc) const {
    // The connection's own text says more (a file name, a column), but only while it is still
    // about this failure; a rollback since then has replaced it.
    const char* text = db_ != nullptr && sqlite3_extended_errcode(db_) == rc ? sqlite3_errmsg(db_)
                                                                             : sqlite3_errstr(rc);
    return Error(rc, text);
}

void Database::Exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw ErrorOf(rc);
}

std::int64_t Database::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

bool Database::Autocommit() const {
    return db_ == nullptr || sqlite3_get_autocommit(db_) != 0;
}

Statement::Statement(Database& db, const char* sql) : db_(db) {
    const int rc = sqlite3_prepare_v2(db_.Handle(), sql, -1, &s_, nullptr);
    if (rc != SQLITE_OK) {
        const Error e = db_.ErrorOf(rc);
        sqlite3_finalize(s_);
        throw e;
    }
}

Statement::~Statement() {
    sqlite3_finalize(s_);
}

void Statement::Check(int rc) const {
    if (rc != SQLITE_OK) throw db_.ErrorOf(rc);
}

Statement& Statement::Bind(int index, std::int64_t value) {
    Check(sqlite3_bind_int64(s_, index, value));
    return *this;
}

Statement& Statement::BindBytes(int index, std::string_view bytes) {
    Check(sqlite3_bind_blob64(s_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                              SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::BindText(int index, std::string_view text) {
    Check(sqlite3_bind_text64(s_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::BindNull(int index) {
    Check(sqlite3_bind_null(s_, index));
    return *this;
}

bool Statement::Step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Taken before the reset, which keeps the code but may change the text.
    const Error e = db_.ErrorOf(rc);
    sqlite3_reset(s_);
    throw e;
}

void Statement::Run() {
    while (Step()) {
    }
}

void Statement::Reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
}

std::int64_t Statement::Int64(int column) const {
    return sqlite3_column_int64(s_, column);
}

int Statement::Int(int column) const {
    return sqlite3_column_int(s_, column);
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(s_, column) == SQLITE_NULL;
}

std::string_view Statement::View(int column) const {
    const void* data = sqlite3_column_blob(s_, column);
    const int size = sqlite3_column_bytes(s_, column);
    return data != nullptr
               ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
               : std::string_view();
}

Transaction::Transaction(Database& db) : db_(db) {
    db_.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // Some failures (a full disk, an interrupt) end the transaction by themselves; a rollback
    // then would only fail.
    if (!done_ && !db_.Autocommit())
        sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    db_.Exec("COMMIT");
    done_ = true;
}

}  // namespace history::sqlite
