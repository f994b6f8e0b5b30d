// Statements shared by the writers of the object model: the renumbering of
// rows in list order, and the insertion read back at once.
//
// Thread safety: functions on the caller's connection.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

// Runs `update_sql` (position ?1, id ?2) for each id with its index from 0,
// in one transaction (the caller's when one is open): a failure leaves no
// partial numbering in an own transaction.
Status number_in_list_order(db::Connection& conn, std::string_view update_sql,
                            std::span<const std::string> ids);

namespace db {

// Runs the insertion `sql`, then reads the new row back with `find(conn,
// id)`; a row the read does not find fails as a corrupt update of `id` whose
// text is `what` ("tag tout juste inséré", ...).
template <class Finder>
auto insert_and_find(Connection& conn, std::string_view sql, Params params, const Finder& find,
                     std::string_view id, std::string_view what)
    -> Result<
        typename std::invoke_result_t<const Finder&, Connection&, std::string_view>::value_type::value_type> {
  if (auto written = run(conn, sql, params); !written) return fail(written.error());
  auto stored = find(conn, id);
  if (!stored) return fail(stored.error());
  if (!*stored) return fail(CoreError::corrupt_update(std::string(id), std::string(what)));
  return std::move(**stored);
}

template <class Finder>
auto insert_and_find(Connection& conn, std::string_view sql, std::initializer_list<Param> params,
                     const Finder& find, std::string_view id, std::string_view what) {
  return insert_and_find(conn, sql, Params(params.begin(), params.size()), find, id, what);
}

}  // namespace db

}  // namespace ombrel
