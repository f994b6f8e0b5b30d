// Workspace databases as older releases left them, for the tests of the
// migrations: the numbered scripts applied up to a version, nothing after.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/rows.hpp"
#include "core/schema/migrations/runner.hpp"
#include "core/schema/migrations/workspace.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::testing {

// Scripts 1..n applied, without follow-ups.
inline db::Connection database_at(const std::filesystem::path& path, std::int64_t n) {
  auto conn = open_workspace_db(path);
  EXPECT_TRUE(conn) << conn.error().display();
  auto applied = migrations::apply_migrations(*conn, migrations::workspace_scripts().first(static_cast<std::size_t>(n)), {});
  EXPECT_TRUE(applied) << applied.error().display();
  return std::move(*conn);
}

// The first column of every row of `sql`, as texts.
inline std::vector<std::string> texts(db::Connection& conn, std::string_view sql) {
  auto rows = db::read_all_rows(conn, sql, {}, db::column_text);
  EXPECT_TRUE(rows) << rows.error().display();
  return rows ? *rows : std::vector<std::string>{};
}

// The highest version recorded, -1 when it cannot be read.
inline std::int64_t version_of(db::Connection& conn) {
  auto v = db::read_one_row(conn, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations", {}, db::column_integer);
  return v ? *v : -1;
}

}  // namespace ombrel::testing
