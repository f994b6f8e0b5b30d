// Statements shared by the writers of the object model: the renumbering of
// rows in list order, the insertion read back at once and the replacement of
// a set of rows.
//
// Thread safety: functions on the caller's connection.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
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

// The rows a write may name by id, and the one its refusal names.
enum class Named { Object, ObjectType, PropertyDefinition, Tag };

// The refusal naming a missing row: "Type inconnu : " followed by the id...
std::string missing_row_refusal(Named what, std::string_view id);
// The kind of the rows of `table`, when it is one of the named ones.
std::optional<Named> named_rows_of(std::string_view table);
struct NamedId {
  Named what;
  std::string_view id;
};

// A write that a foreign key refused (the database says only that) becomes a
// refusal naming the first of `ids` that has no row: "Objet inconnu : x",
// "Type inconnu : x", "Propriété inconnue : x" or "Tag inconnu : x". Any
// other error, or one where every named row exists, comes back as it was.
// The rows are looked up only after a refusal, so a write that succeeds
// pays nothing.
CoreError name_missing_reference(Connection& conn, CoreError error, std::span<const NamedId> ids);
inline CoreError name_missing_reference(Connection& conn, CoreError error, std::initializer_list<NamedId> ids) {
  return name_missing_reference(conn, std::move(error), std::span(ids.begin(), ids.size()));
}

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

// The rows `owner_id` holds become exactly `rows`, in one transaction (the
// caller's when one is open): under a stamp the set is read first; every
// row is deleted and each given row inserted; under a stamp the difference
// between the set before and after is recorded. `Kind` names the rows:
//   Row, Snapshot                    the row given, the set as compared
//   read(conn, owner) -> Snapshot    the set before
//   kDeleteAll                       deletes the owner's rows (owner ?1)
//   insert(conn, owner, row)         inserts one row
//   add(snapshot, row)               puts a given row in the set after
//   record_difference(conn, stamp, owner, before, after)
template <class Kind, class Stamp>
Status replace_set(Connection& conn, std::string_view owner_id, std::span<const typename Kind::Row> rows,
                   const Stamp* stamp) {
  auto scope = TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  typename Kind::Snapshot before;
  if (stamp) {
    auto read = Kind::read(conn, owner_id);
    if (!read) return fail(read.error());
    before = std::move(*read);
  }
  if (auto s = run(conn, Kind::kDeleteAll, {owner_id}); !s) return s;
  for (const auto& row : rows) {
    if (auto s = Kind::insert(conn, owner_id, row); !s) return s;
  }
  if (stamp) {
    typename Kind::Snapshot after;
    for (const auto& row : rows) Kind::add(after, row);
    if (auto s = Kind::record_difference(conn, stamp, owner_id, before, after); !s) return s;
  }
  return scope->commit();
}

}  // namespace db

}  // namespace ombrel
