// The history's SQLite wrapper: a failed bind or step is an error with SQLite's own words, a
// statement finalizes itself, and a transaction keeps its writes only when committed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>

#include "history/Sqlite.h"
#include "support/ScratchFolder.h"

using namespace history::sqlite;
using testsupport::ScratchFolder;

namespace {

// Exercises a thin SQLite wrapper against a real database file, made afresh with one table for
// each test. Failures are provoked inside a callable and caught as Error, so that the code and
// text can be compared afterwards. Transactions are judged by the rows left once they end, and the
// finalizing and resetting of statements by asking SQLite itself through the raw handle. A
// statement kept for several runs goes through Use, which must end, or be reset, before the next
// binding.
class Wrapper : public ::testing::Test {
protected:
    void SetUp() override {
        db_.Open(scratch_.Path("w.db"), true, 0);
        // The tests lean on both constraints: UNIQUE makes a second equal value fail, and NOT NULL
        // would refuse an empty blob turned into NULL.
        db_.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB NOT NULL UNIQUE)");
    }
    std::string Count() {
        // An aggregate without GROUP BY gives one row even for an empty table, so Step must find
        // one.
        Statement s(db_, "SELECT count(*) FROM t");
        EXPECT_TRUE(s.Step());
        return std::to_string(s.Int(0));
    }
    // The error fn throws, if it throws one.
    static std::optional<Error> Thrown(const std::function<void()>& fn) {
        // Only Error is caught; another exception escapes and fails the test.
        try {
            fn();
        } catch (const Error& e) {
            return e;
        }
        return std::nullopt;
    }

    // Declared before db_ and so destroyed after it: the folder outlives the database whose file
    // it holds.
    ScratchFolder scratch_;
    Database db_;
};

}  // namespace

TEST_F(Wrapper, EveryFailureIsThrownWithItsCodeAndText) {
    Statement insert(db_, "INSERT INTO t(v) VALUES(?)");
    struct Case {
        const char* name;
        std::function<void()> fn;
        int code;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"a parameter that is not there", [&] { insert.BindBytes(2, "x"); }, SQLITE_RANGE,
         "column index out of range"},
        {"a step the table refuses",
         [&] {
             // SQLite takes no binding on a statement that was stepped and not reset, hence the
             // Reset between the runs. The first run stores its row; the second breaks UNIQUE.
             Use again(insert);
             again->BindBytes(1, "same").Run();
             again->Reset();
             again->BindBytes(1, "same").Run();
         },
         SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: t.v"},
        {"a statement that does not prepare", [&] { Statement bad(db_, "SELEKT 1"); }, SQLITE_ERROR,
         "syntax error"},
        {"a statement without parameters that fails", [&] { db_.Exec("DROP TABLE none"); },
         SQLITE_ERROR, "no such table: none"},
        {"a file that is no database",
         [&] {
             testsupport::WriteBytes(scratch_.Path("notes"), std::string(2000, 'n'));
             Database other;
             // SQLite reads the header at the first access, not on opening, so a query has to
             // follow.
             other.Open(scratch_.Path("notes"), false, 0);
             other.Exec("SELECT * FROM sqlite_master");
         },
         SQLITE_NOTADB, "file is not a database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Error> e = Thrown(c.fn);
        ASSERT_TRUE(e.has_value());
        // The code is the extended one: SQLITE_CONSTRAINT_UNIQUE is 2067, where the plain
        // constraint code is 19.
        EXPECT_EQ(e->Code(), c.code);
        EXPECT_NE(std::string(e->what()).find(c.text), std::string::npos) << e->what();
    }
    EXPECT_EQ(Count(), "1");
    // Uses the file written by the last case above, so it must stay after the loop.
    EXPECT_TRUE(Thrown([&] {
                    Database other;
                    other.Open(scratch_.Path("notes"), false, 0);
                    other.Exec("SELECT * FROM sqlite_master");
                })->Unreadable());
}

TEST_F(Wrapper, ATransactionKeepsItsWritesOnlyWhenCommitted) {
    {
        Transaction t(db_);
        Statement(db_, "INSERT INTO t(v) VALUES('dropped')").Run();
    }
    EXPECT_EQ(Count(), "0");
    EXPECT_TRUE(db_.Autocommit());
    // A failure half-way takes back what went before it.
    EXPECT_TRUE(Thrown([&] {
                    Transaction t(db_);
                    Statement insert(db_, "INSERT INTO t(v) VALUES(?)");
                    Use(insert)->BindBytes(1, "first").Run();
                    // Fails on UNIQUE and unwinds t before Commit, which takes the first row back
                    // too.
                    Use(insert)->BindBytes(1, "first").Run();
                    t.Commit();
                }).has_value());
    EXPECT_EQ(Count(), "0");
    {
        Transaction t(db_);
        Statement(db_, "INSERT INTO t(v) VALUES('kept')").Run();
        t.Commit();
    }
    EXPECT_EQ(Count(), "1");
}

TEST_F(Wrapper, StatementsFinalizeAndResetThemselves) {
    {
        Statement s(db_, "SELECT v FROM t");
        EXPECT_NE(sqlite3_next_stmt(db_.Handle(), nullptr), nullptr);
    }
    // Given a null statement, sqlite3_next_stmt returns the connection's first open one, so null
    // here means s was finalized.
    EXPECT_EQ(sqlite3_next_stmt(db_.Handle(), nullptr), nullptr);

    Statement(db_, "INSERT INTO t(v) VALUES(x''), ('a'), ('b')").Run();
    Statement read(db_, "SELECT v, typeof(v) FROM t ORDER BY id");
    {
        Use use(read);
        ASSERT_TRUE(use->Step());
        // An empty text is a blob of no bytes, not NULL.
        EXPECT_EQ(use->Bytes(0), "");
        EXPECT_FALSE(use->IsNull(0));
    }
    // Left half-read, the statement holds no read open once its use ends.
    EXPECT_EQ(sqlite3_stmt_busy(sqlite3_next_stmt(db_.Handle(), nullptr)), 0);
    Statement insert(db_, "INSERT INTO t(v) VALUES(?)");
    // The length is passed because the text starts with a zero byte, at which a C string would
    // end.
    Use(insert)->BindBytes(1, std::string("\0\xFF", 2)).Run();
    Use use(read);
    std::vector<std::string> values;
    while (use->Step()) values.push_back(use->Bytes(0));
    EXPECT_EQ(values, (std::vector<std::string>{"", "a", "b", std::string("\0\xFF", 2)}));
}
