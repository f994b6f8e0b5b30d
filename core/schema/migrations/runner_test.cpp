/*
 * Drives `apply_migrations` and `schema_migration_applied` against a real database file, with
 * small literal scripts in place of the compiled ones. The tests look at three things: the
 * versions returned, the rows left in `schema_migrations`, and the tables that exist afterwards.
 * Together these show whether a version was applied, skipped or rolled back. The last test opens a
 * second connection on the same file, which is why the fixture works on disk and not in memory.
 */
#include "core/schema/migrations/runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/db/rows.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel::migrations {
namespace {

using testing::TempDir;

// GoogleTest builds a new fixture for each test, so no test sees the tables or versions of
// another.
class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = db::Connection::open(dir_ / "r.db");
    ASSERT_TRUE(c) << c.error().display();
    conn_.emplace(std::move(*c));
  }
  // A failed read is reported as a test failure and then yields an empty list, so the caller's
  // comparison still runs.
  std::vector<std::int64_t> recorded() {
    auto v = db::read_all_rows(*conn_, "SELECT version FROM schema_migrations ORDER BY version", {},
                               db::column_integer);
    EXPECT_TRUE(v) << v.error().display();
    return v.value_or(std::vector<std::int64_t>{});
  }
  // Looks the name up among all schema entries, not just tables; a failed query counts as absent.
  bool has_table(const char* name) {
    auto v = db::read_one_row(*conn_, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name = ?1)", {name},
                              db::column_boolean);
    return v.value_or(false);
  }
  TempDir dir_;
  // Optional because opening can fail and is done in `SetUp`. Declared after `dir_`, so it is
  // destroyed first and the file is closed before the directory object goes.
  std::optional<db::Connection> conn_;
};

TEST_F(Runner, AppliesEachScriptOnceWithItsRecord) {
  const MigrationScript scripts[] = {{"CREATE TABLE a (x);", 1},
                                     {"CREATE TABLE b (x); INSERT INTO b VALUES (1);", 2}};
  auto first = apply_migrations(*conn_, scripts, {});
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, (std::vector<std::int64_t>{1, 2}));
  // Neither script says IF NOT EXISTS, so running one again would fail; success with an empty list
  // proves both were skipped.
  auto second = apply_migrations(*conn_, scripts, {});
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->empty());
  EXPECT_EQ(recorded(), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(Runner, FailingScriptRollsBackAloneAndNamesItsVersion) {
  // Script 2 creates `b` before it reaches the bad statement, so the missing `b` below shows a
  // rollback and not a script that never started. Script 3 is valid, and the missing `c` shows
  // that the run stops at the first failure.
  const MigrationScript scripts[] = {
      {"CREATE TABLE a (x);", 1},
      {"CREATE TABLE b (x); BOGUS;", 2},
      {"CREATE TABLE c (x);", 3},
  };
  auto r = apply_migrations(*conn_, scripts, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::Migration);
  EXPECT_EQ(r.error().display(), "migration 2 échouée : near \"BOGUS\": syntax error");
  EXPECT_EQ(recorded(), std::vector<std::int64_t>{1});
  EXPECT_TRUE(has_table("a"));
  EXPECT_FALSE(has_table("b"));
  EXPECT_FALSE(has_table("c"));
  // Back in autocommit means that the failure left no transaction open on the connection.
  EXPECT_TRUE(conn_->autocommit());
}

TEST_F(Runner, FailingHookRollsItsVersionBack) {
  const MigrationScript scripts[] = {{"CREATE TABLE a (x);", 1}, {"CREATE TABLE b (x);", 2}};
  const MigrationHook hooks[] = {
      {2, [](db::Connection&) -> Status { return fail(CoreError::rule("refusé")); }}};
  // The script of version 2 succeeds and only its hook fails, yet `b` and the record of 2 must
  // both be gone.
  auto r = apply_migrations(*conn_, scripts, hooks);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "refusé");
  EXPECT_EQ(recorded(), std::vector<std::int64_t>{1});
  EXPECT_FALSE(has_table("b"));
}

TEST_F(Runner, HookSeesItsScriptAndRunsInItsTransaction) {
  const MigrationScript scripts[] = {{"CREATE TABLE a (x);", 1}};
  bool in_transaction = false;
  const MigrationHook hooks[] = {{1, [&](db::Connection& c) -> Status {
                                    in_transaction = !c.autocommit();
                                    // Works only if the table made by the script is already
                                    // visible to the hook.
                                    auto r = db::execute(c, "INSERT INTO a VALUES (42)");
                                    if (!r) return fail(r.error());
                                    return {};
                                  }}};
  ASSERT_TRUE(apply_migrations(*conn_, scripts, hooks));
  EXPECT_TRUE(in_transaction);
  auto v = db::read_one_row(*conn_, "SELECT x FROM a", {}, db::column_integer);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, 42);
}

TEST_F(Runner, AppliesAVersionMissingInTheMiddleAndIgnoresUnknownOnes) {
  ASSERT_TRUE(conn_->execute_batch(
      "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL);"
      "INSERT INTO schema_migrations VALUES (1, 0), (3, 0), (99, 0);"));
  // The script of version 3 would fail if it ran, so success shows that the record alone decides.
  // Version 2 is applied although 3 and 99 are recorded: the highest recorded version is not a
  // threshold.
  const MigrationScript scripts[] = {{"SELECT 1;", 1}, {"CREATE TABLE b (x);", 2}, {"BOGUS;", 3}};
  auto r = apply_migrations(*conn_, scripts, {});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, std::vector<std::int64_t>{2});
  EXPECT_EQ(recorded(), (std::vector<std::int64_t>{1, 2, 3, 99}));
}

TEST_F(Runner, CommentOnlyScriptIsRecorded) {
  const MigrationScript scripts[] = {{"-- nothing to run\n-- at all\n", 1}};
  auto r = apply_migrations(*conn_, scripts, {});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, std::vector<std::int64_t>{1});
}

TEST_F(Runner, SchemaMigrationAppliedWithoutTheTableIsFalse) {
  auto r = schema_migration_applied(*conn_, 54);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_FALSE(*r);
  const MigrationScript scripts[] = {{"SELECT 1;", 54}};
  ASSERT_TRUE(apply_migrations(*conn_, scripts, {}));
  EXPECT_TRUE(*schema_migration_applied(*conn_, 54));
  // The lookup is by exact version: recording 54 says nothing about 53.
  EXPECT_FALSE(*schema_migration_applied(*conn_, 53));
}

// Another connection (the workspace server) applies the same version while
// this one waits for the write lock: this one must then skip it, not fail
// or apply it twice.
TEST_F(Runner, SecondConnectionMigratingAtOnceSkipsWhatTheFirstApplied) {
  const MigrationScript scripts[] = {{"CREATE TABLE a (x);", 1}};
  // The table must exist beforehand because the other connection inserts its record directly,
  // without going through the runner.
  ASSERT_TRUE(db::execute(*conn_,
                          "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
                          "applied_at INTEGER NOT NULL)"));
  auto other = db::Connection::open(dir_ / "r.db");
  ASSERT_TRUE(other);
  auto lock = db::Transaction::begin(*other, db::TransactionMode::Immediate);
  ASSERT_TRUE(lock);

  Result<std::vector<std::int64_t>> result = std::vector<std::int64_t>{};
  std::thread waiting([&] { result = apply_migrations(*conn_, scripts, {}); });
  // Gives the thread time to reach the held write lock before the other connection writes and
  // commits.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(other->execute_batch("CREATE TABLE a (x); INSERT INTO schema_migrations VALUES (1, 0);"));
  ASSERT_TRUE(lock->commit());
  // `result` and `conn_` belong to the thread until this join; only then may the test read them.
  waiting.join();

  ASSERT_TRUE(result) << result.error().display();
  EXPECT_TRUE(result->empty());
  EXPECT_EQ(recorded(), std::vector<std::int64_t>{1});
}

}  // namespace
}  // namespace ombrel::migrations
