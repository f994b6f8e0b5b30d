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

}  // namespace ombrel
