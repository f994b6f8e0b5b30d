/*
 * Reads property definitions, plain property values and relation rows, for one object, a list of
 * objects or a whole type. Each function binds its arguments to an SQL statement and passes it to
 * the `db` helpers, which turn rows into records; definition rows go through the `from_row`
 * specialization, whose column numbers must match the shared column list. Lists of ids travel as a
 * single JSON parameter expanded by `json_each`, so the statement text does not depend on their
 * length. Nothing is cached between calls.
 */
#include "core/query/properties.hpp"

#include "core/db/columns.hpp"
#include "core/db/id_list.hpp"

namespace ombrel {

namespace {

// SQLite sorts NULL before text, so definitions without an `object_type_id` come first, and within
// one type those without an owner do. The `std::string` statements here are built during static
// initialization, so these functions must not be called from another file's static initializer.
const std::string kEveryDefinition =
    db::select_columns(kPropertyDefinitionColumns,
                       " FROM property_definitions ORDER BY object_type_id, owner_object_id, position");

const std::string kTypeDefinitions = db::select_columns(
    kPropertyDefinitionColumns, " FROM property_definitions WHERE object_type_id = ?1 ORDER BY position");

// `owner_object_id IS NOT NULL` evaluates to 0 or 1, which places the type's definitions before
// the object's own, each group by position. For an id with no row in `objects` the subquery gives
// NULL and matches nothing, leaving only definitions owned by that id.
const std::string kObjectDefinitions = db::select_columns(
    kPropertyDefinitionColumns,
    " FROM property_definitions WHERE object_type_id = (SELECT object_type_id FROM objects WHERE id = ?1) OR "
    "owner_object_id = ?1 ORDER BY (owner_object_id IS NOT NULL), position");

const std::string kLocalDefinitions = db::select_columns(
    kPropertyDefinitionColumns, " FROM property_definitions WHERE owner_object_id = ?1 ORDER BY position");

// The owner leads the sort so that each object's definitions arrive as one run. An empty JSON
// array matches no row, and an id listed twice does not repeat its definitions.
const std::string kLocalDefinitionsOfObjects = db::select_columns(
    kPropertyDefinitionColumns,
    " FROM property_definitions WHERE owner_object_id IN (SELECT value FROM json_each(?1)) ORDER BY "
    "owner_object_id, position");

// The inner join on `src` filters by the type of the object holding the relation, not that of its
// target. The left join on `t` keeps a relation whose target has no row in `objects`, with name,
// icon and type NULL; an inner join would silently drop it.
constexpr std::string_view kRelationsWithTargetsOfType =
    "SELECT r.object_id, r.property_definition_id, r.target_object_id, r.position, t.name, t.icon, "
    "t.object_type_id "
    "FROM relation_values r JOIN objects src ON src.id = r.object_id LEFT JOIN objects t ON t.id = "
    "r.target_object_id WHERE src.object_type_id = ?1 ORDER BY r.object_id, r.property_definition_id, "
    "r.position";

// Selects the same columns in the same order as the statement for a type, since both are decoded
// into `RelationTargetRow`. The holder's id is on the relation row itself, so no join to the
// holder is needed.
constexpr std::string_view kRelationsWithTargetsOfObject =
    "SELECT r.object_id, r.property_definition_id, r.target_object_id, r.position, t.name, t.icon, "
    "t.object_type_id "
    "FROM relation_values r LEFT JOIN objects t ON t.id = r.target_object_id WHERE r.object_id = ?1 ORDER BY "
    "r.property_definition_id, r.position";

// UNION removes duplicates, so an object appears once however many rows it has. With relation rows
// for A, A and B and a value row for A, the result is A and B; UNION ALL would give four rows and
// inflate the usage count.
constexpr std::string_view kDefinitionUsers =
    "SELECT object_id FROM property_values WHERE property_definition_id = ?1 UNION SELECT object_id FROM "
    "relation_values WHERE property_definition_id = ?1";

const std::string kFindDefinition =
    db::select_columns(kPropertyDefinitionColumns, " FROM property_definitions WHERE id = ?1");

// There is no ORDER BY: the rows need not follow the order of the ids given. Unknown ids are left
// out and repeated ones yield a single row, so callers must match results by id, not by index.
const std::string kDefinitionsAmong = db::select_columns(
    kPropertyDefinitionColumns, " FROM property_definitions WHERE id IN (SELECT value FROM json_each(?1))");

}  // namespace

// The numbers are positions in `kPropertyDefinitionColumns`; inserting or moving a column there
// means renumbering here.
template <>
Result<PropertyDefinition> db::from_row<PropertyDefinition>(const db::Row& row) {
  PropertyDefinition d;
  std::optional<std::string> options;
  std::optional<std::string> allowed;
  db::Columns c(row);
  // Both list columns are read as raw text first, because they still have to be parsed before they
  // can fill the record.
  c.read(9, options).read(10, allowed);
  c.read(0, d.id).read(1, d.object_type_id).read(2, d.owner_object_id).read(3, d.name).read(4, d.value_kind);
  c.read(5, d.container_kind).read(6, d.is_required).read(7, d.is_shown_in_header).read(8, d.default_value);
  // Stops before parsing, so the two texts are interpreted only when the reads so far succeeded.
  if (!c.ok()) return fail(c.error());
  // A list that is not a JSON array of texts reads as absent, not as a failure.
  if (options) d.select_options = text_list_or_absent(*options);
  if (allowed) d.allowed_object_type_ids = text_list_or_absent(*allowed);
  // The check above does not cover this read; its outcome goes out through `done`.
  c.read(11, d.position);
  return c.done(std::move(d));
}

Result<std::vector<PropertyDefinition>> list_every_property_definition(db::Connection& conn) {
  return db::list_records<PropertyDefinition>(conn, kEveryDefinition, {});
}

// Covers only what the type defines. Definitions owned by a single object need the object or local
// variants.
Result<std::vector<PropertyDefinition>> list_type_property_definitions(db::Connection& conn,
                                                                       std::string_view type_id) {
  return db::list_records<PropertyDefinition>(conn, kTypeDefinitions, {type_id});
}

Result<std::vector<PropertyDefinition>> list_object_property_definitions(db::Connection& conn,
                                                                         std::string_view object_id) {
  return db::list_records<PropertyDefinition>(conn, kObjectDefinitions, {object_id});
}

Result<std::vector<PropertyDefinition>> list_local_property_definitions(db::Connection& conn,
                                                                        std::string_view object_id) {
  return db::list_records<PropertyDefinition>(conn, kLocalDefinitions, {object_id});
}

Result<std::vector<PropertyDefinition>> list_local_definitions_of_objects(
    db::Connection& conn, std::span<const std::string> object_ids) {
  const std::string ids = db::id_list_param(object_ids);
  return db::list_records<PropertyDefinition>(conn, kLocalDefinitionsOfObjects, {ids});
}

// MAX without GROUP BY yields one row even when nothing matches, holding NULL, so a type without
// definitions is not a missing row. Gaps are not refilled: positions 0, 2 and 5 lead to 6.
Result<std::int64_t> next_type_definition_position(db::Connection& conn, std::string_view type_id) {
  return db::read_one_row(conn, "SELECT MAX(position) FROM property_definitions WHERE object_type_id = ?1",
                          {type_id}, db::column_one_past_highest);
}

// Local definitions are numbered apart from those of the type, so both may use position 0.
// `kObjectDefinitions` sorts by group first for that reason.
Result<std::int64_t> next_local_definition_position(db::Connection& conn, std::string_view object_id) {
  return db::read_one_row(conn, "SELECT MAX(position) FROM property_definitions WHERE owner_object_id = ?1",
                          {object_id}, db::column_one_past_highest);
}

// Nothing here maps a missing row to an absent value, so an unknown owner comes back as an error,
// unlike in `read_property_value`.
Result<std::string> owner_type_of_definition_owner(db::Connection& conn, std::string_view owner_object_id) {
  return db::read_one_row(conn, "SELECT object_type_id FROM objects WHERE id = ?1", {owner_object_id},
                          db::column_text);
}

// An absent value means there is no row for this object and definition; a stored empty text is
// still a value.
Result<std::optional<std::string>> read_property_value(db::Connection& conn, std::string_view object_id,
                                                       std::string_view definition_id) {
  return db::absent_when_no_row(db::read_one_row(
      conn, "SELECT value FROM property_values WHERE object_id = ?1 AND property_definition_id = ?2",
      {object_id, definition_id}, db::column_text));
}

// No order is requested, so callers must not rely on one; the variant for several objects does
// sort.
Result<std::vector<PropertyValue>> list_property_values_of_object(db::Connection& conn,
                                                                  std::string_view object_id) {
  return db::list_records<PropertyValue>(
      conn, "SELECT object_id, property_definition_id, value FROM property_values WHERE object_id = ?1",
      {object_id});
}

Result<std::vector<PropertyValue>> list_property_values_of_objects(db::Connection& conn,
                                                                   std::span<const std::string> object_ids) {
  // The temporary JSON text lives until the end of the full expression, so it outlasts the call
  // that reads it.
  return db::list_records<PropertyValue>(conn,
                                         "SELECT object_id, property_definition_id, value FROM property_values "
                                         "WHERE object_id IN (SELECT value FROM json_each(?1)) ORDER BY object_id, "
                                         "property_definition_id",
                                         {db::id_list_param(object_ids)});
}

// The join serves only to filter by type, and it leaves out values whose object has no row. The
// order is unspecified.
Result<std::vector<PropertyValue>> list_property_values_of_type(db::Connection& conn,
                                                                std::string_view type_id) {
  return db::list_records<PropertyValue>(
      conn,
      "SELECT v.object_id, v.property_definition_id, v.value FROM property_values v JOIN "
      "objects o ON o.id = v.object_id WHERE o.object_type_id = ?1",
      {type_id});
}

// Resumes after the last pair of the previous page. Pairs compare by object first, then
// definition: after (b, p2) come (b, p3) and (c, p1), but not (b, p1). With no `after_object_id`
// the reading starts at the beginning and `after_definition_id` is ignored. A page may end in the
// middle of an object's values, so both halves of the last pair must be passed on.
Result<std::vector<PropertyValue>> list_property_values_of_type_page(
    db::Connection& conn, std::string_view type_id, const std::optional<std::string>& after_object_id,
    std::string_view after_definition_id, std::int64_t limit) {
  // SQLite takes a negative LIMIT as no limit at all, and 0 would return an empty page that looks
  // like the end of the data.
  if (limit < 1) return std::unexpected(CoreError::rule("La taille d'une page de valeurs doit être d'au moins 1."));
  // CROSS JOIN keeps the values' key as the outer loop: each page walks the
  // key from where the last one stopped instead of sorting the whole Type.
  return db::list_records<PropertyValue>(
      conn,
      "SELECT v.object_id, v.property_definition_id, v.value FROM property_values v CROSS JOIN objects o "
      "ON o.id = v.object_id WHERE o.object_type_id = ?1 AND (?2 IS NULL OR (v.object_id, "
      "v.property_definition_id) > (?2, ?3)) ORDER BY v.object_id, v.property_definition_id LIMIT ?4",
      {type_id, after_object_id, after_definition_id, limit});
}

Result<std::vector<std::pair<std::string, std::string>>> list_values_of_definition(
    db::Connection& conn, std::string_view definition_id) {
  return db::read_all_rows(
      conn,
      "SELECT object_id, value FROM property_values WHERE property_definition_id = ?1 ORDER BY object_id",
      {definition_id}, db::columns_text_pair);
}

namespace {

// The relation rows whose `column` is `id`, in the given order.
Result<std::vector<RelationValue>> relation_rows_where(db::Connection& conn, std::string_view column,
                                                       std::string_view id, std::string_view order) {
  // SQL parameters stand for values, not column names, so `column` and `order` are pasted into the
  // text and must stay literals written in this file, as in the two calls below. The id is bound.
  return db::list_records<RelationValue>(
      conn,
      "SELECT object_id, property_definition_id, target_object_id, position FROM relation_values WHERE " +
          std::string(column) + " = ?1 ORDER BY " + std::string(order),
      {id});
}

}  // namespace

// Sorting by object and then position keeps each object's targets together and in their stored
// order.
Result<std::vector<RelationValue>> list_relation_values_of_definition(db::Connection& conn,
                                                                      std::string_view definition_id) {
  return relation_rows_where(conn, "property_definition_id", definition_id, "object_id, position");
}

Result<std::vector<RelationValue>> list_relation_values_of_object(db::Connection& conn,
                                                                  std::string_view object_id) {
  return relation_rows_where(conn, "object_id", object_id, "property_definition_id, position");
}

// Matches the order of the single-object read within each object, with the object id in front to
// group the rows.
Result<std::vector<RelationValue>> list_relation_values_of_objects(db::Connection& conn,
                                                                   std::span<const std::string> object_ids) {
  return db::list_records<RelationValue>(
      conn,
      "SELECT object_id, property_definition_id, target_object_id, position FROM relation_values WHERE object_id "
      "IN (SELECT value FROM json_each(?1)) ORDER BY object_id, property_definition_id, position",
      {db::id_list_param(object_ids)});
}

Result<std::vector<RelationValue>> list_relation_values_of_type(db::Connection& conn,
                                                                std::string_view type_id) {
  return db::list_records<RelationValue>(
      conn,
      "SELECT r.object_id, r.property_definition_id, r.target_object_id, r.position "
      "FROM relation_values r JOIN "
      "objects o ON o.id = r.object_id WHERE o.object_type_id = ?1 ORDER BY "
      "r.object_id, r.property_definition_id, "
      "r.position",
      {type_id});
}

// A row may describe a target that no longer has an object; its name, icon and type are then NULL,
// and only the target id is sure to identify it.
Result<std::vector<RelationTargetRow>> list_relation_target_rows_of_type(db::Connection& conn,
                                                                          std::string_view type_id) {
  return db::read_all_rows(conn, kRelationsWithTargetsOfType, {type_id}, db::row_reader<RelationTargetRow>);
}

Result<std::vector<RelationTargetRow>> list_relation_target_rows_of_object(db::Connection& conn,
                                                                            std::string_view object_id) {
  return db::read_all_rows(conn, kRelationsWithTargetsOfObject, {object_id},
                           db::row_reader<RelationTargetRow>);
}

// Looks the id up among the trashed entries. No such entry gives an absent value, while other
// failures remain errors.
Result<std::optional<std::string>> trashed_target_snapshot(db::Connection& conn, std::string_view target_id) {
  return db::absent_when_no_row(db::read_one_row(
      conn, "SELECT snapshot FROM trash WHERE original_entry_id = ?1", {target_id}, db::column_text));
}

// Returns one (object id, object name, property name) per relation row, so an object pointing at
// the target through two properties appears twice. The inner joins drop relations whose holder or
// definition has no row. SQLite's built-in LOWER folds only ASCII letters, so accented capitals
// are not sorted with their lower-case forms.
Result<std::vector<std::tuple<std::string, std::string, std::string>>> list_objects_relating_to(
    db::Connection& conn, std::string_view target_id) {
  return db::read_all_rows(
      conn,
      "SELECT o.id, o.name, d.name FROM relation_values r JOIN objects o ON o.id = r.object_id JOIN "
      "property_definitions d ON d.id = r.property_definition_id WHERE r.target_object_id = ?1 ORDER BY "
      "LOWER(o.name), d.position",
      {target_id}, db::columns<std::string, std::string, std::string>);
}

Result<std::vector<std::string>> list_objects_using_definition(db::Connection& conn,
                                                               std::string_view definition_id) {
  return db::read_all_rows(conn, "SELECT object_id FROM ( " + std::string(kDefinitionUsers) + " )",
                           {definition_id}, db::column_text);
}

// Counts distinct objects, not rows: an object with three targets under this relation counts once.
// It shares its subquery with the listing above, so the number and the list agree.
Result<std::int64_t> count_definition_usage(db::Connection& conn, std::string_view definition_id) {
  return db::read_one_row(conn, "SELECT COUNT(*) FROM ( " + std::string(kDefinitionUsers) + " )",
                          {definition_id}, db::column_integer);
}

// EXISTS needs only one row, so UNION ALL avoids the work of removing duplicates. A definition
// counts as held whether its data sits in plain values or in relations.
Result<bool> object_holds_definition(db::Connection& conn, std::string_view object_id,
                                     std::string_view definition_id) {
  return db::read_one_row(
      conn,
      "SELECT EXISTS ( SELECT 1 FROM property_values WHERE object_id = ?1 AND "
      "property_definition_id = ?2 UNION ALL SELECT 1 FROM relation_values WHERE object_id = ?1 "
      "AND property_definition_id = ?2 )",
      {object_id, definition_id}, db::column_boolean);
}

// `kObjectIsIncomplete` is a condition pasted in as text, used here beside the alias `o`.
// Templates are excluded, and an unknown id matches nothing, so false does not prove that the
// object exists or is complete.
Result<bool> object_is_incomplete(db::Connection& conn, std::string_view object_id) {
  return db::read_one_row(
      conn,
      "SELECT EXISTS ( SELECT 1 FROM objects o WHERE o.id = ?1 AND o.is_template = 0 AND " +
          std::string(kObjectIsIncomplete) + " )",
      {object_id}, db::column_boolean);
}

// Uses the same condition and template exclusion as `object_is_incomplete`; changing one without
// the other would make the list and the single check disagree.
Result<std::vector<std::string>> list_incomplete_objects_of_type(db::Connection& conn,
                                                                 std::string_view type_id) {
  return db::read_all_rows(
      conn,
      "SELECT o.id FROM objects o WHERE o.object_type_id = ?1 AND o.is_template = 0 AND " +
          std::string(kObjectIsIncomplete),
      {type_id}, db::column_text);
}

// An unknown id gives an empty optional inside a successful Result, so callers have two levels to
// test.
Result<std::optional<PropertyDefinition>> find_property_definition(db::Connection& conn,
                                                                   std::string_view definition_id) {
  return db::absent_when_no_row(
      db::read_one_row(conn, kFindDefinition, {definition_id}, db::row_reader<PropertyDefinition>));
}

Result<std::vector<PropertyDefinition>> list_property_definitions_among(db::Connection& conn,
                                                                        std::span<const std::string> ids) {
  return db::list_records<PropertyDefinition>(conn, kDefinitionsAmong, {db::id_list_param(ids)});
}

}  // namespace ombrel
