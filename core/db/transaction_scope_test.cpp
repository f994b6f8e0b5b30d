#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/db/db.hpp"
#include "core/db/plain_joins.hpp"
#include "core/db/rows.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel::db {
namespace {

class TransactionScopes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir_ / "t.db");
    ASSERT_TRUE(c);
    conn_.emplace(std::move(*c));
    ASSERT_TRUE(conn_->execute_batch("CREATE TABLE t (v INTEGER)"));
  }
  std::int64_t rows() { return *read_one_row(*conn_, "SELECT COUNT(*) FROM t", {}, column_integer); }

  testing::TempDir dir_;
  std::optional<Connection> conn_;
};

TEST_F(TransactionScopes, AnImmediateScopeHoldsTheWriteLockFromItsStart) {
  auto other = Connection::open(dir_ / "t.db");
  ASSERT_TRUE(other);
  sqlite3_busy_timeout(other->handle(), 0);
  auto scope = TransactionScope::begin(*conn_, {.mode = TransactionMode::Immediate});
  ASSERT_TRUE(scope);
  EXPECT_TRUE(scope->owns_transaction());
  EXPECT_FALSE(run(*other, "INSERT INTO t VALUES (1)"));  // locked out before this scope wrote anything
  ASSERT_TRUE(scope->commit());
  EXPECT_TRUE(run(*other, "INSERT INTO t VALUES (1)"));
}

TEST_F(TransactionScopes, ADeferredScopeTakesNoLockUntilItWrites) {
  auto other = Connection::open(dir_ / "t.db");
  sqlite3_busy_timeout(other->handle(), 0);
  auto scope = TransactionScope::begin(*conn_, {.mode = TransactionMode::Deferred});
  EXPECT_TRUE(run(*other, "INSERT INTO t VALUES (1)"));
  ASSERT_TRUE(scope->commit());
}

// A scope that reads, then writes after another connection committed, must
// not be refused: SQLite answers such a late write at once, whatever the
// busy timeout, unless the scope held the write lock from its start.
TEST_F(TransactionScopes, ADefaultScopeThatReadsThenWritesIsNotRefusedByAnotherConnectionsWrite) {
  auto other = Connection::open(dir_ / "t.db");
  ASSERT_TRUE(other);
  sqlite3_busy_timeout(other->handle(), 0);
  auto scope = TransactionScope::begin(*conn_);
  ASSERT_TRUE(scope);
  EXPECT_EQ(rows(), 0);
  // The other writer waits its turn (here: gives up at once) instead.
  EXPECT_FALSE(run(*other, "INSERT INTO t VALUES (1)"));
  auto written = run(*conn_, "INSERT INTO t VALUES (2)");
  EXPECT_TRUE(written) << written.error().display();
  ASSERT_TRUE(scope->commit());
  EXPECT_TRUE(run(*other, "INSERT INTO t VALUES (1)"));
  EXPECT_EQ(rows(), 2);
}

TEST_F(TransactionScopes, ADefaultTransactionHoldsTheWriteLockFromItsStart) {
  auto other = Connection::open(dir_ / "t.db");
  ASSERT_TRUE(other);
  sqlite3_busy_timeout(other->handle(), 0);
  auto tx = Transaction::begin(*conn_);
  ASSERT_TRUE(tx);
  EXPECT_FALSE(run(*other, "INSERT INTO t VALUES (1)"));
  ASSERT_TRUE(tx->commit());
  EXPECT_TRUE(run(*other, "INSERT INTO t VALUES (1)"));
}

TEST_F(TransactionScopes, ASavepointUndoesItsStepAloneInsideTheCallersTransaction) {
  ASSERT_TRUE(conn_->execute_batch("BEGIN; INSERT INTO t VALUES (1);"));
  {
    auto failed = TransactionScope::begin(*conn_, {.savepoint_when_joined = true});
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->owns_transaction());
    ASSERT_TRUE(run(*conn_, "INSERT INTO t VALUES (2)"));
  }  // dropped: rolled back to its savepoint
  {
    auto kept = TransactionScope::begin(*conn_, {.savepoint_when_joined = true});
    ASSERT_TRUE(run(*conn_, "INSERT INTO t VALUES (3)"));
    ASSERT_TRUE(kept->commit());
  }
  EXPECT_FALSE(conn_->autocommit());  // the caller's transaction is still open
  ASSERT_TRUE(conn_->execute_batch("COMMIT"));
  EXPECT_EQ(*read_one_row(*conn_, "SELECT group_concat(v) FROM t", {}, column_text), "1,3");
}

TEST_F(TransactionScopes, APlainlyJoinedScopeLeavesTheCallersTransactionToItsOwner) {
  ASSERT_TRUE(conn_->execute_batch("BEGIN"));
  {
    auto joined = TransactionScope::begin(*conn_, {.savepoint_when_joined = false});
    ASSERT_TRUE(run(*conn_, "INSERT INTO t VALUES (1)"));
  }
  EXPECT_EQ(rows(), 1);
  ASSERT_TRUE(conn_->execute_batch("ROLLBACK"));
  EXPECT_EQ(rows(), 0);
}

// While a PlainJoins is held, a scope dropped inside the caller's
// transaction undoes nothing: its write is left to the owner, who rolls back
// as a whole. Before and after it, and on another connection, a dropped
// scope undoes its own step.
TEST_F(TransactionScopes, UnderPlainJoinsTheScopesInsideTheCallersTransactionLeaveEverythingToItsOwner) {
  auto other = Connection::open(dir_ / "u.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->execute_batch("CREATE TABLE t (v INTEGER)"));
  const auto dropped_write = [](Connection& conn, int v) {
    auto inner = TransactionScope::begin(conn);
    ASSERT_TRUE(inner);
    EXPECT_FALSE(inner->owns_transaction());
    ASSERT_TRUE(run(conn, "INSERT INTO t VALUES (?1)", {v}));
  };
  ASSERT_TRUE(conn_->execute_batch("BEGIN; INSERT INTO t VALUES (1);"));
  dropped_write(*conn_, 2);
  {
    PlainJoins plain(*conn_);
    dropped_write(*conn_, 3);
    {
      PlainJoins again(*conn_);
      dropped_write(*conn_, 4);
    }
    dropped_write(*conn_, 5);  // the outer one still holds
    ASSERT_TRUE(other->execute_batch("BEGIN"));
    dropped_write(*other, 6);
    EXPECT_EQ(*read_one_row(*other, "SELECT COUNT(*) FROM t", {}, column_integer), 0);
    ASSERT_TRUE(other->execute_batch("ROLLBACK"));
  }
  dropped_write(*conn_, 7);
  EXPECT_EQ(*read_one_row(*conn_, "SELECT group_concat(v) FROM t", {}, column_text), "1,3,4,5");
  ASSERT_TRUE(conn_->execute_batch("ROLLBACK"));
  EXPECT_EQ(rows(), 0);
}

// Outside any transaction, the first scope under a PlainJoins still opens
// its own, which a failure rolls back whole, the plain joins inside it too.
TEST_F(TransactionScopes, UnderPlainJoinsAScopeWithoutACallerStillOwnsItsTransaction) {
  PlainJoins plain(*conn_);
  {
    auto owner = TransactionScope::begin(*conn_);
    ASSERT_TRUE(owner);
    EXPECT_TRUE(owner->owns_transaction());
    auto inner = TransactionScope::begin(*conn_);
    ASSERT_TRUE(inner);
    ASSERT_TRUE(run(*conn_, "INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(inner->commit());
  }
  EXPECT_TRUE(conn_->autocommit());
  EXPECT_EQ(rows(), 0);
}

}  // namespace
}  // namespace ombrel::db
