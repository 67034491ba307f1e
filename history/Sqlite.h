// SQLite through its own API, in the few shapes the history needs: a connection, a statement that
// finalizes itself and whose every bind and step is checked, and a transaction that rolls back
// unless it was committed. A failure throws Error with SQLite's code and its text of that moment,
// so no caller can go on past one. No Qt here.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace history::sqlite {

class Error : public std::runtime_error {
public:
    Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    // The extended result code.
    int Code() const { return code_; }
    // The file is corrupt or not a database at all.
    bool Unreadable() const;
    // The disk, the folder, another writer or the memory: worth trying again later.
    bool Transient() const;

private:
    int code_;
};

class Database {
public:
    Database() = default;
    ~Database() { Close(); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Read and write; create makes a missing file. Extended result codes on, and a wait of up
    // to busyMs for another connection's write.
    void Open(const std::string& path, bool create, int busyMs);
    // Every statement of the connection must be gone (their destructors finalize them).
    void Close();
    bool IsOpen() const { return db_ != nullptr; }

    // Statements without parameters only (the schema, pragmas); anything a user typed is bound.
    void Exec(const char* sql);
    std::int64_t LastInsertId() const;
    // Outside BEGIN ... COMMIT.
    bool Autocommit() const;
    sqlite3* Handle() const { return db_; }

    // The error of rc as the connection describes it now, or SQLite's generic text for rc.
    Error ErrorOf(int rc) const;

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1. Bytes go in as blobs: texts of any code page come back whole, and
    // an empty one is a blob of no bytes, never NULL.
    Statement& Bind(int index, std::int64_t value);
    Statement& BindInt(int index, int value) { return Bind(index, std::int64_t(value)); }
    Statement& BindBytes(int index, std::string_view bytes);
    Statement& BindText(int index, std::string_view text);
    Statement& BindNull(int index);

    // True with a row to read, false when the statement is done.
    bool Step();
    // A statement that gives no rows, stepped to its end.
    void Run();
    // Ready for the next use, without bindings. Never throws: an error of the last step was
    // thrown by that step already.
    void Reset();

    std::int64_t Int64(int column) const;
    int Int(int column) const;
    bool IsNull(int column) const;
    // Valid until the next step or reset.
    std::string_view View(int column) const;
    std::string Bytes(int column) const { return std::string(View(column)); }

private:
    void Check(int rc) const;
    Database& db_;
    sqlite3_stmt* s_ = nullptr;
};

// Resets a statement when the scope ends, however it ends, so no read stays open between uses.
class Use {
public:
    explicit Use(Statement& s) : s_(s) { s_.Reset(); }
    ~Use() { s_.Reset(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Statement* operator->() const { return &s_; }
    Statement& operator*() const { return s_; }

private:
    Statement& s_;
};

// BEGIN IMMEDIATE: the write lock is taken at the start, so a busy file fails before any work.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace history::sqlite
