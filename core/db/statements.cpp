#include "core/db/statements.hpp"

#include <sqlite3.h>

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

namespace db {

namespace {

struct NamedTable {
  std::string_view exists;   // ?1: the id
  std::string_view refusal;  // followed by the id
};

NamedTable named_table(Named what) {
  switch (what) {
    case Named::Object:
      return {"SELECT EXISTS(SELECT 1 FROM objects WHERE id = ?1)", "Objet inconnu : "};
    case Named::ObjectType:
      return {"SELECT EXISTS(SELECT 1 FROM object_types WHERE id = ?1)", "Type inconnu : "};
    case Named::PropertyDefinition:
      return {"SELECT EXISTS(SELECT 1 FROM property_definitions WHERE id = ?1)", "Propriété inconnue : "};
    case Named::Tag:
      return {"SELECT EXISTS(SELECT 1 FROM tags WHERE id = ?1)", "Tag inconnu : "};
  }
  return {};
}

}  // namespace

CoreError name_missing_reference(Connection& conn, CoreError error, std::span<const NamedId> ids) {
  const auto* sqlite = error.get<CoreError::Sqlite>();
  if (sqlite == nullptr || sqlite->error.extended_code != SQLITE_CONSTRAINT_FOREIGNKEY) return error;
  for (const auto& named : ids) {
    const NamedTable table = named_table(named.what);
    auto exists = read_one_row(conn, table.exists, {named.id}, column_boolean);
    if (!exists) return error;  // the refusal as it came, rather than a guess
    if (!*exists) return CoreError::rule(std::string(table.refusal) + std::string(named.id));
  }
  return error;
}

}  // namespace db

}  // namespace ombrel
