/*
 * Exercises the connection, the transaction types and the UTF-8 check against real SQLite files,
 * through the row helpers. Tests that need a file open it in a temporary folder of their own,
 * declared before the connection so that reverse destruction closes the connection first. Outcomes
 * are read back through SQL, or through the autocommit flag, which tells whether a transaction is
 * still open. Where one setup serves several situations, a table of cases drives a loop.
 */
#include "core/db/db.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/db/rows.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel::db {
namespace {

using testing::TempDir;

std::string sqlite_text(const CoreError& e) { return e.display(); }

TEST(Connection, OpensWithTheSettingsTheSchemaReliesOn) {
  TempDir dir;
  auto conn = Connection::open(dir / "w.db");
  ASSERT_TRUE(conn) << conn.error().display();
  struct Case {
    const char* pragma;
    std::string expected;
  };
  // Synchronous 2 is FULL, which in write-ahead mode syncs the log at each commit. Foreign keys
  // are off in a stock SQLite build and are set per connection, so the file cannot carry that
  // setting.
  const Case cases[] = {
      {"PRAGMA journal_mode", "wal"},        {"PRAGMA foreign_keys", "1"},       {"PRAGMA synchronous", "2"},
      {"PRAGMA wal_autocheckpoint", "1000"}, {"PRAGMA recursive_triggers", "0"}, {"PRAGMA page_size", "4096"},
  };
  for (const auto& c : cases) {
    // The journal mode comes back as text and the other settings as integers. The text read
    // refuses an integer column rather than converting it, so the reader falls through to the
    // integer and spells it out.
    auto value = read_one_row(*conn, c.pragma, {}, [](const Row& row) -> Result<std::string> {
      auto t = row.text(0);
      if (t) return t;
      auto i = row.integer(0);
      if (!i) return fail(i.error());
      return std::to_string(*i);
    });
    ASSERT_TRUE(value) << c.pragma << ": " << value.error().display();
    EXPECT_EQ(*value, c.expected) << c.pragma;
  }
  // A new limit of -1 reads the current one and leaves it unchanged.
  EXPECT_EQ(sqlite3_limit(conn->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1), 32766);
  EXPECT_EQ(sqlite3_limit(conn->handle(), SQLITE_LIMIT_LENGTH, -1), 1'000'000'000);
  std::string many = "SELECT ?32766";
  EXPECT_TRUE(conn->prepare(many));
  // A numbered parameter counts as its number, so a single one is enough to go past the limit, and
  // the refusal comes at preparation, with nothing bound.
  many = "SELECT ?32767";
  auto refused = conn->prepare(many);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("variable number"), std::string::npos) << refused.error().display();
  EXPECT_TRUE(conn->autocommit());
  ASSERT_TRUE(conn->file_name());
  EXPECT_TRUE(conn->file_name()->ends_with("w.db"));
}

// The application and its server may open a new file at the same moment;
// switching it to write-ahead logging must wait for the other, not fail.
TEST(Connection, NewFileOpenedByManyConnectionsAtOnce) {
  constexpr int kRounds = 20;
  constexpr int kPeers = 4;
  // A round needs a new folder: write-ahead mode is stored in the file, so only the first opening
  // has a switch to race for.
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    // Sized before the threads start, so no element moves, and each thread writes only its own; no
    // lock is needed.
    std::vector<std::string> errors(kPeers);
    std::vector<std::thread> peers;
    for (int i = 0; i < kPeers; ++i) {
      // The index is captured by value because the loop goes on changing it; the rest is by
      // reference and outlives the threads, which are joined within the round.
      peers.emplace_back([&, i] {
        auto conn = Connection::open(dir / "w.db");
        if (!conn) errors[i] = conn.error().display();
      });
    }
    // Joining comes before the assertions: one that failed earlier would leave the function with
    // joinable threads, and their destructors would end the process.
    for (auto& t : peers) t.join();
    for (const auto& e : errors) ASSERT_EQ(e, "");
  }
}

TEST(Connection, MissingFolderFailsAndCreatesNothing) {
  TempDir dir;
  auto conn = Connection::open(dir / "absent" / "w.db");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().kind(), CoreError::Kind::Sqlite);
  // SQLite creates a missing file but not a missing folder, so the folder itself is what to look
  // for.
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

// A file moved away from its name is told, whether renamed, moved to
// another folder or replaced by another under that name; one in place is
// not. Its log stays under the old name, and only a fold through the
// connection puts what it committed since into the moved file.
TEST(Connection, TellsAFileMovedAwayFromItsName) {
  struct Case {
    const char* name;
    bool moved;
    bool replaced;  // another file lies under the old name since
  };
  const Case cases[] = {{"in place", false, false}, {"renamed", true, false}, {"replaced", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto conn = Connection::open(dir / "w.db");
    ASSERT_TRUE(conn) << conn.error().display();
    ASSERT_TRUE(run(*conn, "CREATE TABLE t (x)"));
    if (c.moved) std::filesystem::rename(dir / "w.db", dir / "ailleurs.db");
    if (c.replaced) {
      // This second connection is a temporary, closed at the end of the statement; what stays is a
      // different file under the old name.
      ASSERT_TRUE(Connection::open(dir / "w.db"));
    }
    EXPECT_EQ(conn->file_has_moved(), c.moved);
    // Written after the move, so the row goes first to the log that still bears the old name.
    ASSERT_TRUE(run(*conn, "INSERT INTO t VALUES (1)"));
    // The checkpoint copies the log into the file the connection holds open, whatever its name
    // now. Without it, a reader opening the renamed file would look for a log beside the new name
    // and miss the row.
    ASSERT_TRUE(conn->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"));
    auto moved = Connection::open_read_only(dir / (c.moved ? "ailleurs.db" : "w.db"));
    ASSERT_TRUE(moved) << moved.error().display();
    EXPECT_EQ(read_one_row(*moved, "SELECT COUNT(*) FROM t", {}, column_integer), 1);
  }
}

TEST(Connection, FileThatIsNotADatabaseFailsAtOpening) {
  TempDir dir;
  // The stream is a temporary, so the bytes are flushed and the file closed before the opening
  // below. SQLite itself reads a file's header only when first needed, so an error at opening
  // means that opening already touched the content.
  std::ofstream(dir / "junk.db") << std::string(8192, 'x');
  auto conn = Connection::open(dir / "junk.db");
  ASSERT_FALSE(conn);
  EXPECT_EQ(sqlite_text(conn.error()), "erreur SQLite : file is not a database");
}

TEST(Connection, PathThatIsNotUtf8Fails) {
  TempDir dir;
  // The byte 0xff occurs nowhere in UTF-8, though a POSIX file name may hold it.
  auto conn = Connection::open(dir.path() / std::string("bad\xff.db"));
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().kind(), CoreError::Kind::Sqlite);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / std::string("bad\xff.db")));
}

TEST(Connection, ForeignKeysAreEnforced) {
  TempDir dir;
  auto conn = Connection::open(dir / "w.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(
      conn->execute_batch("CREATE TABLE p (id TEXT PRIMARY KEY);"
                          "CREATE TABLE c (p_id TEXT NOT NULL REFERENCES p(id));"));
  // The parent table is empty, so this insert would succeed on a connection with enforcement off.
  auto r = execute(*conn, "INSERT INTO c (p_id) VALUES (?1)", {"nobody"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "erreur SQLite : FOREIGN KEY constraint failed");
}

TEST(Connection, RefusesASecondStatementInOneText) {
  TempDir dir;
  auto conn = Connection::open(dir / "w.db");
  ASSERT_TRUE(conn);
  auto r = execute(*conn, "SELECT 1; SELECT 2");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "erreur SQLite : Multiple statements provided");
  // Blanks after the semicolon are not a second statement.
  EXPECT_TRUE(execute(*conn, "SELECT 1;  "));
}

TEST(Connection, CachedStatementCanBeUsedWhileAlreadyInUse) {
  TempDir dir;
  auto conn = Connection::open(dir / "w.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
  constexpr std::string_view kSql = "SELECT n FROM t WHERE n >= ?1 ORDER BY n";
  // The reader runs the very same statement text for each row it reads.
  auto sums = read_all_rows(*conn, kSql, {1}, [&](const Row& row) -> Result<std::int64_t> {
    auto n = row.integer(0);
    if (!n) return fail(n.error());
    // The outer read is still between two rows here. Were the same prepared statement handed out
    // again, binding and stepping it would disturb the outer loop's position.
    auto inner = read_all_rows(*conn, kSql, {*n}, column_integer);
    if (!inner) return fail(inner.error());
    std::int64_t sum = 0;
    for (auto v : *inner) sum += v;
    return sum;
  });
  ASSERT_TRUE(sums) << sums.error().display();
  // From 1 the inner read gives 1 + 2 + 3 = 6, from 2 it gives 2 + 3 = 5, and from 3 just 3.
  EXPECT_EQ(*sums, (std::vector<std::int64_t>{6, 5, 3}));
  // And the cached one is clean again afterwards.
  auto again = read_all_rows(*conn, kSql, {3}, column_integer);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, std::vector<std::int64_t>{3});
}

TEST(Transaction, RollsBackUnlessCommitted) {
  TempDir dir;
  auto conn = Connection::open(dir / "w.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (n INTEGER);"));
  {
    // Leaving the block without a commit destroys the transaction, which takes the 1 back. The
    // next begin also relies on that, since SQLite refuses a BEGIN inside an open transaction.
    auto tx = Transaction::begin(*conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(execute(*conn, "INSERT INTO t VALUES (1)"));
  }
  {
    auto tx = Transaction::begin(*conn, TransactionMode::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(execute(*conn, "INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  auto rows = read_all_rows(*conn, "SELECT n FROM t", {}, column_integer);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, std::vector<std::int64_t>{2});
  EXPECT_TRUE(conn->autocommit());
}

TEST(TransactionScope, AloneOwnsItsTransactionAndNestedTakesASavepoint) {
  TempDir dir;
  auto conn = Connection::open(dir / "w.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (n INTEGER);"));
  auto values = [&] {
    auto rows = read_all_rows(*conn, "SELECT n FROM t ORDER BY n", {}, column_integer);
    EXPECT_TRUE(rows);
    // The lambda returns a value, so it uses EXPECT and falls back to an empty list: the ASSERT
    // macros return nothing and would not compile here.
    return rows ? *rows : std::vector<std::int64_t>{};
  };
  struct Case {
    const char* name;
    bool caller_transaction;
    bool inner_commits;
    bool caller_commits;
    std::vector<std::int64_t> kept;  // 1 written by the caller, 2 by the scope
  };
  const Case cases[] = {
      {"alone, committed", false, true, false, {2}},
      {"alone, not committed", false, false, false, {}},
      {"nested, committed, caller commits", true, true, true, {1, 2}},
      {"nested, not committed, caller commits", true, false, true, {1}},
      {"nested, committed, caller rolls back", true, true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one table, so each starts by emptying it.
    ASSERT_TRUE(conn->execute_batch("DELETE FROM t;"));
    // Optional, so that the caller's transaction can be absent, and can be ended at a chosen point
    // by the reset below.
    std::optional<Transaction> caller;
    if (c.caller_transaction) {
      auto tx = Transaction::begin(*conn);
      ASSERT_TRUE(tx);
      // The moved-from object dies at the end of this block, before the scope begins; it must not
      // end the transaction it handed over.
      caller.emplace(std::move(*tx));
      ASSERT_TRUE(execute(*conn, "INSERT INTO t VALUES (1)"));
    }
    {
      auto scope = TransactionScope::begin(*conn);
      ASSERT_TRUE(scope) << scope.error().display();
      ASSERT_TRUE(execute(*conn, "INSERT INTO t VALUES (2)"));
      if (c.inner_commits) {
        ASSERT_TRUE(scope->commit());
      }
    }
    // A scope alone has ended its transaction by now, while a nested one has ended only its
    // savepoint and the caller's transaction is still open.
    EXPECT_EQ(conn->autocommit(), !c.caller_transaction);
    if (caller && c.caller_commits) {
      ASSERT_TRUE(caller->commit());
    }
    // Without a commit this rolls back, and takes along what a nested scope had committed: a
    // released savepoint is only as lasting as the transaction around it.
    caller.reset();
    EXPECT_TRUE(conn->autocommit());
    EXPECT_EQ(values(), c.kept);
  }
}

TEST(TransactionScope, InnerScopesRollBackToTheirOwnSavepoint) {
  TempDir dir;
  auto conn = Connection::open(dir / "w.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (n INTEGER);"));
  {
    auto outer = TransactionScope::begin(*conn);
    ASSERT_TRUE(outer);
    ASSERT_TRUE(execute(*conn, "INSERT INTO t VALUES (1)"));
    {
      auto middle = TransactionScope::begin(*conn);
      ASSERT_TRUE(middle);
      ASSERT_TRUE(execute(*conn, "INSERT INTO t VALUES (2)"));
      {
        // Dropped without a commit, so only the 3 is undone. The middle and outer scopes then
        // commit, leaving 1 and 2; a rollback reaching past its own savepoint would lose the 2 as
        // well.
        auto inner = TransactionScope::begin(*conn);
        ASSERT_TRUE(inner);
        ASSERT_TRUE(execute(*conn, "INSERT INTO t VALUES (3)"));
      }
      ASSERT_TRUE(middle->commit());
    }
    ASSERT_TRUE(outer->commit());
  }
  auto rows = read_all_rows(*conn, "SELECT n FROM t ORDER BY n", {}, column_integer);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(conn->autocommit());
}

TEST(Utf8, TellsWellFormedText) {
  EXPECT_TRUE(is_valid_utf8("Tâche — ok"));
  // The first byte of a two-byte sequence with nothing after it.
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace
}  // namespace ombrel::db
