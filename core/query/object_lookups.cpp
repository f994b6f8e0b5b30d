/*
 * Fetches one object, its type id or one property definition by id, with each missing row turned
 * into an empty optional. The last function wraps the three lookups as callbacks bound to one
 * connection, for code that takes an ObjectModelLookup.
 */
#include "core/query/object_lookups.hpp"

#include "core/query/record_rows.hpp"

namespace ombrel {

namespace {

// Built once during static initialization, so that a lookup does not assemble the column list
// again.
const std::string kFindObject = db::select_columns(columns::OBJECT, " FROM objects WHERE id = ?1");
const std::string kFindDefinition =
    db::select_columns(columns::PROPERTY_DEFINITION, " FROM property_definitions WHERE id = ?1");

}  // namespace

Result<std::optional<std::string>> object_type_id_of(db::Connection& conn, std::string_view object_id) {
  return db::absent_when_no_row(db::read_one_row(conn, "SELECT object_type_id FROM objects WHERE id = ?1",
                                                 {object_id}, db::column_text));
}

Result<std::optional<Object>> find_object(db::Connection& conn, std::string_view object_id) {
  return db::absent_when_no_row(db::read_one_row(conn, kFindObject, {object_id}, db::row_reader<Object>));
}

Result<std::optional<PropertyDefinition>> find_property_definition(db::Connection& conn,
                                                                   std::string_view definition_id) {
  return db::absent_when_no_row(
      db::read_one_row(conn, kFindDefinition, {definition_id}, db::row_reader<PropertyDefinition>));
}

ObjectModelLookup object_model_lookup(db::Connection& conn) {
  ObjectModelLookup lookup;
  // Each callback holds the connection by reference and queries when called, so it sees the rows
  // as they are then.
  lookup.object_type_id_of = [&conn](std::string_view id) { return object_type_id_of(conn, id); };
  lookup.find_object = [&conn](std::string_view id) { return find_object(conn, id); };
  lookup.find_property_definition = [&conn](std::string_view id) {
    return find_property_definition(conn, id);
  };
  return lookup;
}

}  // namespace ombrel
