/*
 * Reads objects by id, by type, as light labels, in pages or whole, and counts them, each through
 * one SELECT on the caller's connection. Statements for whole records share one column list, while
 * the single-column ones are written inline. A lookup that finds no row gives an empty value,
 * whereas a page size below 1 is refused before any SQL runs. The last function binds three
 * lookups to a connection for the type guards.
 */
#include "core/query/objects.hpp"

#include "core/db/columns.hpp"
#include "core/db/id_list.hpp"
#include "core/query/properties.hpp"
namespace ombrel {

namespace {

const std::string kObjectsOfType = db::select_columns(
    kObjectColumns, " FROM objects WHERE object_type_id = ?1 AND is_template = 0 ORDER BY LOWER(name)");

const std::string kTemplateObjects =
    db::select_columns(kObjectColumns, " FROM objects WHERE is_template = 1 ORDER BY LOWER(name)");

// Names that fold alike come out here in no set order; only the paged statements break such ties
// by id.
const std::string kEveryObject = db::select_columns(kObjectColumns, " FROM objects ORDER BY LOWER(name)");

// Both walk index_objects_name_order. The start is spelled out column by
// column: a row-value comparison on the index's expression is not searched,
// only scanned.
const std::string kObjectsFirstPage =
    db::select_columns(kObjectColumns, " FROM objects ORDER BY LOWER(name), id LIMIT ?1");
// The first comparison gives the index its starting point and the bracket drops what was already
// read. After name "beta" and id "b", "Alpha" fails the first test, "BETA" with id "c2" passes on
// its id, and "beta" with id "b" itself is dropped.
const std::string kObjectsPageAfter = db::select_columns(
    kObjectColumns,
    " FROM objects WHERE LOWER(name) >= LOWER(?1) AND (LOWER(name) > LOWER(?1) OR id > ?2) "
    "ORDER BY LOWER(name), id LIMIT ?3");

const std::string kFindObject = db::select_columns(kObjectColumns, " FROM objects WHERE id = ?1");

}  // namespace

// read_one_row fails when there is no row; absent_when_no_row turns that failure into an empty
// value.
Result<std::optional<std::string>> object_name_of(db::Connection& conn, std::string_view object_id) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT name FROM objects WHERE id = ?1", {object_id}, db::column_text));
}

Result<std::int64_t> count_objects_in_type(db::Connection& conn, std::string_view type_id) {
  return db::read_one_row(conn, "SELECT COUNT(*) FROM objects WHERE object_type_id = ?1 AND is_template = 0",
                          {type_id}, db::column_integer);
}

Result<std::vector<Object>> list_objects_of_type(db::Connection& conn, std::string_view type_id) {
  return db::list_records<Object>(conn, kObjectsOfType, {type_id});
}

Result<std::vector<Object>> list_template_objects(db::Connection& conn) {
  return db::list_records<Object>(conn, kTemplateObjects, {});
}

Result<std::vector<Object>> list_every_object(db::Connection& conn) {
  return db::list_records<Object>(conn, kEveryObject, {});
}

namespace {

// Shared by both label queries, so their SELECT lists must keep this same column order.
Result<ObjectLabel> read_object_label(const db::Row& row) {
  ObjectLabel out;
  db::Columns c(row);
  c.read(0, out.id).read(1, out.object_type_id).read(2, out.name).read(3, out.is_template);
  return c.done(std::move(out));
}

}  // namespace

Result<std::vector<ObjectLabel>> list_object_labels(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id, object_type_id, name, is_template FROM objects", {}, read_object_label);
}

// The ids travel as one JSON array that json_each expands, so their number is not bound by
// SQLite's limit on parameters. An id given twice still yields one row, since IN only tests
// membership.
Result<std::vector<ObjectLabel>> list_object_labels_among(db::Connection& conn, std::span<const std::string> ids) {
  return db::read_all_rows(conn,
                           "SELECT id, object_type_id, name, is_template FROM objects WHERE id IN (SELECT value "
                           "FROM json_each(?1))",
                           {db::id_list_param(ids)}, read_object_label);
}

Result<std::vector<Object>> list_objects_among(db::Connection& conn, std::span<const std::string> ids) {
  static const std::string kAmong =
      db::select_columns(kObjectColumns, " FROM objects WHERE id IN (SELECT value FROM json_each(?1))");
  return db::list_records<Object>(conn, kAmong, {db::id_list_param(ids)});
}

// Templates are counted here, unlike in count_objects_in_type.
Result<std::int64_t> count_objects(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT COUNT(*) FROM objects", {}, db::column_integer);
}

Result<std::vector<Object>> list_objects_page(db::Connection& conn, const std::optional<std::string>& after_name,
                                              std::string_view after_id, std::int64_t limit) {
  // SQLite reads a negative LIMIT as no limit at all, and a page of 0 rows would never move a
  // reader forward.
  if (limit < 1) return std::unexpected(CoreError::rule("La taille d'une page d'objets doit être d'au moins 1."));
  // Without a name the reading starts at the first object and after_id is ignored. To continue,
  // pass the name and id of the last object of the previous page.
  if (!after_name) return db::list_records<Object>(conn, kObjectsFirstPage, {limit});
  return db::list_records<Object>(conn, kObjectsPageAfter, {*after_name, after_id, limit});
}

Result<std::optional<std::string>> object_type_id_of(db::Connection& conn, std::string_view object_id) {
  return db::absent_when_no_row(db::read_one_row(conn, "SELECT object_type_id FROM objects WHERE id = ?1",
                                                 {object_id}, db::column_text));
}
Result<std::optional<Object>> find_object(db::Connection& conn, std::string_view object_id) {
  return db::absent_when_no_row(db::read_one_row(conn, kFindObject, {object_id}, db::row_reader<Object>));
}
// Each lambda holds the connection by reference and queries when it is called, so a guard sees
// changes made on it after the lookup was built.
ObjectModelLookup object_model_lookup(db::Connection& conn) {
  ObjectModelLookup lookup;
  lookup.object_type_id_of = [&conn](std::string_view id) { return object_type_id_of(conn, id); };
  lookup.find_object = [&conn](std::string_view id) { return find_object(conn, id); };
  lookup.find_property_definition = [&conn](std::string_view id) {
    return find_property_definition(conn, id);
  };
  return lookup;
}

}  // namespace ombrel
