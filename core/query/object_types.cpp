/*
 * Reads object types and their saved views on the caller's connection, each function running one
 * SELECT and handing its rows to a reader that builds the result. The statements that load whole
 * records are joined once, at static initialisation, from the column lists in the header. No
 * result is kept between calls.
 */
#include "core/query/object_types.hpp"

#include "core/db/columns.hpp"
namespace ombrel {

namespace {

const std::string kFindType = db::select_columns(kObjectTypeColumns, " FROM object_types WHERE id = ?1");

// Positions may repeat, so the folded name breaks ties: "beta" and "Alpha" both at position 1 come
// out as Alpha, beta.
const std::string kTypesOrdered =
    db::select_columns(kObjectTypeColumns, " FROM object_types ORDER BY position, LOWER(name)");

const std::string kFindView =
    db::select_columns(kObjectTypeViewColumns, " FROM object_type_views WHERE id = ?1");

const std::string kTypeViews = db::select_columns(
    kObjectTypeViewColumns, " FROM object_type_views WHERE object_type_id = ?1 ORDER BY position");

}  // namespace

// Indexes count along kObjectTypeColumns, from id at 0 to description at 10, so inserting or
// moving a column there needs the same change here.
template <>
Result<ObjectType> db::from_row<ObjectType>(const db::Row& row) {
  ObjectType t;
  std::string description;
  db::Columns c(row);
  c.read(0, t.id)
      .read(1, t.name)
      .read(2, t.plural_name)
      .read(3, t.icon)
      .read(4, t.color)
      .read(5, t.is_built_in);
  c.read(6, t.position)
      .read(7, t.created_at)
      .read(8, t.updated_at)
      .read(9, t.created_by)
      .read(10, description);
  t.description = std::move(description);  // always present when read from the database
  return c.done(std::move(t));
}

Result<std::optional<ObjectType>> find_object_type(db::Connection& conn, std::string_view type_id) {
  return db::find_record<ObjectType>(conn, kFindType, {type_id});
}

Result<std::vector<ObjectType>> list_object_types_ordered(db::Connection& conn) {
  return db::list_records<ObjectType>(conn, kTypesOrdered, {});
}

Result<std::vector<std::string>> type_ids_named(db::Connection& conn, std::string_view name) {
  return db::read_all_rows(conn, "SELECT id FROM object_types WHERE LOWER(name) = LOWER(?1)", {name},
                           db::column_text);
}

// MAX over no rows still gives one row, holding NULL, which the reader turns into 0. A highest
// position of 2 gives 3.
Result<std::int64_t> next_type_position(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT MAX(position) FROM object_types", {}, db::column_one_past_highest);
}

Result<std::vector<std::string>> list_object_ids_of_type(db::Connection& conn, std::string_view type_id) {
  return db::read_all_rows(conn, "SELECT id FROM objects WHERE object_type_id = ?1", {type_id},
                           db::column_text);
}

Result<std::optional<ObjectTypeView>> find_object_type_view(db::Connection& conn, std::string_view view_id) {
  return db::find_record<ObjectTypeView>(conn, kFindView, {view_id});
}

Result<std::vector<ObjectTypeView>> list_type_views(db::Connection& conn, std::string_view type_id) {
  return db::list_records<ObjectTypeView>(conn, kTypeViews, {type_id});
}

// Views are numbered within their type, so a type's first view gets 0 whatever the other types
// hold.
Result<std::int64_t> next_view_position(db::Connection& conn, std::string_view type_id) {
  return db::read_one_row(conn, "SELECT MAX(position) FROM object_type_views WHERE object_type_id = ?1",
                          {type_id}, db::column_one_past_highest);
}

}  // namespace ombrel
