#include "core/schema/protocol_level.hpp"

#include "core/db/rows.hpp"
#include "core/schema/migrations/runner.hpp"

namespace ombrel {

namespace {

struct Level {
  std::int64_t recorded;
  std::int64_t level;
};

constexpr Level kByMigration[] = {{54, 12}, {53, 11}, {52, 10}, {51, 9}, {50, 8}, {48, 7}, {46, 6}, {44, 5}};

struct PassLevel {
  std::string_view pass;
  std::int64_t level;
};

constexpr PassLevel kByContentPass[] = {
    {"toggle_to_heading_v1", 4}, {"wikilink_to_reference_v1", 3}, {"model_refacto_v2", 2}};

}  // namespace

Result<bool> schema_migration_applied(db::Connection& conn, std::int64_t version) {
  return migrations::schema_migration_applied(conn, version);
}

Result<bool> content_pass_applied(db::Connection& conn, std::string_view name) {
  auto table =
      db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)",
                       {"content_migrations"}, db::column_boolean);
  if (!table) return fail(table.error());
  if (!*table) return false;
  auto row = db::absent_when_no_row(
      db::read_one_row(conn, "SELECT 1 FROM content_migrations WHERE name = ?1", {name}, db::column_integer));
  if (!row) return fail(row.error());
  return row->has_value();
}

Result<std::int64_t> required_protocol_level(db::Connection& conn) {
  for (const auto& l : kByMigration) {
    auto applied = schema_migration_applied(conn, l.recorded);
    if (!applied) return fail(applied.error());
    if (*applied) return l.level;
  }
  for (const auto& l : kByContentPass) {
    auto applied = content_pass_applied(conn, l.pass);
    if (!applied) return fail(applied.error());
    if (*applied) return l.level;
  }
  return 1;
}

}  // namespace ombrel
