#include "core/db/statements.hpp"

namespace ombrel {

Status number_in_list_order(db::Connection& conn, std::string_view update_sql,
                            std::span<const std::string> ids) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  std::int64_t index = 0;
  for (const auto& id : ids) {
    if (auto written = as_status(db::execute(conn, update_sql, {index++, id})); !written) return written;
  }
  return scope->commit();
}

Result<std::pair<std::string, std::string>> text_pair_row(const db::Row& row) {
  auto first = row.text(0);
  if (!first) return fail(first.error());
  auto second = row.text(1);
  if (!second) return fail(second.error());
  return std::pair{std::move(*first), std::move(*second)};
}

}  // namespace ombrel
