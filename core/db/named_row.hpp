// A statement on the one row a caller names by its id (a rename, a move, a
// deletion asked by the user): when it changed no row the id names nothing,
// and the caller hears its own "… introuvable" rule instead of a success for
// nothing. Statements replayed from peers keep `run`, where a row already
// gone is no fault.
//
// Thread safety: as `execute`, on the caller's connection.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/db/rows.hpp"

namespace ombrel::db {

inline Status run_on_named_row(Connection& conn, std::string_view sql, Params params, std::string_view missing) {
  auto changed = execute(conn, sql, params);
  if (!changed) return fail(changed.error());
  if (*changed == 0) return fail(CoreError::rule(std::string(missing)));
  return {};
}

inline Status run_on_named_row(Connection& conn, std::string_view sql, std::initializer_list<Param> params,
                               std::string_view missing) {
  return run_on_named_row(conn, sql, Params(params.begin(), params.size()), missing);
}

}  // namespace ombrel::db
