/*
 * Holds the transactional renumbering of a list and the wording of refusals that name a missing
 * row. The lookups share one constant table, which links each kind of row to its SQL table, its
 * existence query and its message. That query runs only once a foreign key error has arrived.
 */
#include "core/db/statements.hpp"

#include <sqlite3.h>

namespace ombrel {

Status number_in_list_order(db::Connection& conn, std::string_view update_sql,
                            std::span<const std::string> ids) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  std::int64_t index = 0;
  for (const auto& id : ids) {
    // The index advances per id: {"a", "b"} writes 0 then 1. An early return leaves the scope
    // uncommitted.
    if (auto written = db::run(conn, update_sql, {index++, id}); !written) return written;
  }
  return scope->commit();
}

namespace db {

namespace {

struct NamedTable {
  Named what;
  std::string_view table;
  std::string_view exists;   // ?1: the id
  std::string_view refusal;  // followed by the id
};

// Each `Named` value needs an entry here, as `named_table` falls back to the first one and would
// treat an unlisted kind as an object.
constexpr NamedTable kNamedTables[] = {
    {Named::Object, "objects", "SELECT EXISTS(SELECT 1 FROM objects WHERE id = ?1)", "Objet inconnu : "},
    {Named::ObjectType, "object_types", "SELECT EXISTS(SELECT 1 FROM object_types WHERE id = ?1)",
     "Type inconnu : "},
    {Named::PropertyDefinition, "property_definitions",
     "SELECT EXISTS(SELECT 1 FROM property_definitions WHERE id = ?1)", "Propriété inconnue : "},
    {Named::Tag, "tags", "SELECT EXISTS(SELECT 1 FROM tags WHERE id = ?1)", "Tag inconnu : "},
};

const NamedTable& named_table(Named what) {
  for (const auto& t : kNamedTables)
    if (t.what == what) return t;
  return kNamedTables[0];
}

}  // namespace

std::string missing_row_refusal(Named what, std::string_view id) {
  return std::string(named_table(what).refusal) + std::string(id);
}

std::optional<Named> named_rows_of(std::string_view table) {
  for (const auto& t : kNamedTables)
    if (t.table == table) return t.what;
  return std::nullopt;
}

CoreError name_missing_reference(Connection& conn, CoreError error, std::span<const NamedId> ids) {
  const auto* sqlite = error.get<CoreError::Sqlite>();
  // The extended code is needed: the primary code is the same for every kind of constraint.
  if (sqlite == nullptr || sqlite->error.extended_code != SQLITE_CONSTRAINT_FOREIGNKEY) return error;
  for (const auto& named : ids) {
    // EXISTS always returns one row, 0 or 1, so a missing id is a false value and not a "no rows"
    // error.
    auto exists = read_one_row(conn, named_table(named.what).exists, {named.id}, column_boolean);
    if (!exists) return error;  // the refusal as it came, rather than a guess
    if (!*exists) return CoreError::rule(missing_row_refusal(named.what, named.id));
  }
  return error;
}

}  // namespace db

}  // namespace ombrel
