/*
 * Migrates a new, empty database in a temporary directory and compares the resulting table and
 * migration counts with fixed numbers, which must be raised together with the migrations.
 */
#include "core/migrations/workspace.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/migrations/runner.hpp"
#include "core/rows.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::migrations {
namespace {

using testing::TempDir;

// Leaves out the migration bookkeeping table and SQLite's own sequence table, so neither enters
// the expected count.
std::vector<std::string> tables(db::Connection& conn) {
  auto names = db::read_all_rows(
      conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN ('schema_migrations', 'sqlite_sequence') ORDER BY name",
      {}, db::column_text);
  EXPECT_TRUE(names) << names.error().display();
  return names.value_or(std::vector<std::string>{});
}

std::int64_t count(db::Connection& conn, const std::string& sql) {
  auto n = db::read_one_row(conn, sql, {}, db::column_integer);
  EXPECT_TRUE(n) << n.error().display();
  // No COUNT returns -1, so a failed read cannot pass for an expected number, not even 0.
  return n.value_or(-1);
}

TEST(WorkspaceMigrations, FreshDatabaseReachesCurrentSchema) {
  TempDir dir;
  auto conn = open_workspace_db(dir / "w.db");
  ASSERT_TRUE(conn) << conn.error().display();
  auto migrated = migrate_workspace_db(*conn);
  ASSERT_TRUE(migrated) << migrated.error().display();
  EXPECT_EQ(tables(*conn).size(), 39u);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM schema_migrations"), 56);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM migration_notes"), 0);
}

}  // namespace
}  // namespace ombrel::migrations
