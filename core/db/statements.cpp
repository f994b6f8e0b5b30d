#include "core/db/statements.hpp"

namespace ombrel {

Status number_in_list_order(db::Connection& conn, std::string_view update_sql,
                            std::span<const std::string> ids) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  std::int64_t index = 0;
  for (const auto& id : ids) {
    if (auto written = db::run(conn, update_sql, {index++, id}); !written) return written;
  }
  return scope->commit();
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

}  // namespace ombrel
