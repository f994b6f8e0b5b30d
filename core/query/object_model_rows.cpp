/*
 * Runs the SELECT statements behind the object model, each function binding its arguments and
 * handing the rows to a reader. Single-record lookups go through find, record lists through list,
 * and results needed as sets through collect; scalars, pairs and tuples call the db helpers
 * directly. Statements that select a record's full column list are built once as constants, and
 * the others stand beside their call. No function here writes or keeps state between calls, so a
 * caller needing several reads to agree must arrange that on its connection.
 */
#include "core/query/object_model_rows.hpp"

#include "core/db/id_list.hpp"

namespace ombrel {

namespace {

// Reads one row as a T and turns the absence of a row into an empty optional, so callers can tell
// an unknown id from a failed statement. The statement must take the id as ?1.
template <class T>
Result<std::optional<T>> find(db::Connection& conn, const std::string& sql, std::string_view id) {
  return db::absent_when_no_row(db::read_one_row(conn, sql, {id}, db::row_reader<T>));
}

// Reads all rows as T, and no matching row gives an empty vector. The SELECT must yield the
// columns that row_reader<T> expects, which matters most where a caller writes the column list by
// hand.
template <class T>
Result<std::vector<T>> list(db::Connection& conn, const std::string& sql,
                            std::initializer_list<db::Param> params) {
  return db::read_all_rows(conn, sql, params, db::row_reader<T>);
}

// Passes a read error on, or moves the rows into a Set. With std::set this sorts the values and
// drops duplicates, so the order of the rows in the statement does not matter. The vector is taken
// by value because its elements are moved out.
template <class Set>
Result<Set> collect(Result<std::vector<typename Set::value_type>> rows) {
  if (!rows) return fail(rows.error());
  return Set(std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
}

// These strings are filled during static initialization, so the functions using them must not be
// called from static initializers in other source files. Names that differ only in ASCII case
// compare equal here, and their relative order is then unspecified.
const std::string kObjectsOfType = db::select_columns(
    columns::OBJECT, " FROM objects WHERE object_type_id = ?1 AND is_template = 0 ORDER BY LOWER(name)");
const std::string kTemplateObjects =
    db::select_columns(columns::OBJECT, " FROM objects WHERE is_template = 1 ORDER BY LOWER(name)");
// Has no is_template filter, so templates are mixed in with the ordinary objects.
const std::string kEveryObject = db::select_columns(columns::OBJECT, " FROM objects ORDER BY LOWER(name)");
const std::string kFindType = db::select_columns(columns::OBJECT_TYPE, " FROM object_types WHERE id = ?1");
// The name decides only between types that share a position.
const std::string kTypesOrdered =
    db::select_columns(columns::OBJECT_TYPE, " FROM object_types ORDER BY position, LOWER(name)");
const std::string kFindView =
    db::select_columns(columns::OBJECT_TYPE_VIEW, " FROM object_type_views WHERE id = ?1");
const std::string kTypeViews = db::select_columns(
    columns::OBJECT_TYPE_VIEW, " FROM object_type_views WHERE object_type_id = ?1 ORDER BY position");
// SQLite sorts NULL before other values, so definitions with no object_type_id come first, grouped
// by their owning object.
const std::string kEveryDefinition =
    db::select_columns(columns::PROPERTY_DEFINITION,
                    " FROM property_definitions ORDER BY object_type_id, owner_object_id, position");
const std::string kTypeDefinitions = db::select_columns(
    columns::PROPERTY_DEFINITION, " FROM property_definitions WHERE object_type_id = ?1 ORDER BY position");
// One parameter serves both halves: the subquery finds the object's type, and the OR adds the
// definitions the object owns. The first sort key is 0 for a definition without an owner and 1 for
// one with an owner. Type definitions at positions 0 and 1 and a local one at 0 therefore come out
// as type 0, type 1, local 0. For an unknown object the subquery is NULL, which equals nothing.
const std::string kObjectDefinitions = db::select_columns(
    columns::PROPERTY_DEFINITION,
    " FROM property_definitions WHERE object_type_id = (SELECT object_type_id FROM objects WHERE id = ?1) OR "
    "owner_object_id = ?1 ORDER BY (owner_object_id IS NOT NULL), position");
const std::string kLocalDefinitions = db::select_columns(
    columns::PROPERTY_DEFINITION, " FROM property_definitions WHERE owner_object_id = ?1 ORDER BY position");
// json_each unpacks the array bound as ?1 into one row per element, so the statement text stays
// the same for any number of ids. An empty array matches nothing.
const std::string kLocalDefinitionsOfObjects = db::select_columns(
    columns::PROPERTY_DEFINITION,
    " FROM property_definitions WHERE owner_object_id IN (SELECT value FROM json_each(?1)) ORDER BY "
    "owner_object_id, position");
const std::string kFindTag = db::select_columns(columns::TAG, " FROM tags WHERE id = ?1");
// Both sides are folded, so the caller can pass the name in any ASCII case.
const std::string kFindTagByName = db::select_columns(columns::TAG, " FROM tags WHERE LOWER(name) = LOWER(?1)");
const std::string kTagsOrdered = db::select_columns(columns::TAG, " FROM tags ORDER BY LOWER(name)");
const std::string kFindTreeEntry = db::select_columns(columns::TREE_ENTRY, " FROM tree_entries WHERE id = ?1");
// IS rather than = because the parent may be NULL: "= NULL" is never true in SQL, whereas "IS
// NULL" finds the entries at the root.
const std::string kChildEntries =
    db::select_columns(columns::TREE_ENTRY, " FROM tree_entries WHERE parent_entry_id IS ?1 ORDER BY position");
// Root entries come first, as NULL sorts lowest, followed by children grouped by parent id. This
// is not a walk of the tree: a child's group can come before the row of its own parent.
const std::string kEntriesOrdered =
    db::select_columns(columns::TREE_ENTRY, " FROM tree_entries ORDER BY parent_entry_id, position");

// The source object is joined to filter by its type, and the target is joined with LEFT JOIN so
// that a relation whose target row is gone is still listed, with NULL for the target's name, icon
// and type. An inner join there would silently drop such relations.
constexpr std::string_view kRelationsWithTargetsOfType =
    "SELECT r.object_id, r.property_definition_id, r.target_object_id, r.position, t.name, t.icon, "
    "t.object_type_id "
    "FROM relation_values r JOIN objects src ON src.id = r.object_id LEFT JOIN objects t ON t.id = "
    "r.target_object_id WHERE src.object_type_id = ?1 ORDER BY r.object_id, r.property_definition_id, "
    "r.position";
// Filters on the relation's own object_id, so the source object needs no join. The target columns
// match those of the statement above because both feed the same reader.
constexpr std::string_view kRelationsWithTargetsOfObject =
    "SELECT r.object_id, r.property_definition_id, r.target_object_id, r.position, t.name, t.icon, "
    "t.object_type_id "
    "FROM relation_values r LEFT JOIN objects t ON t.id = r.target_object_id WHERE r.object_id = ?1 ORDER BY "
    "r.property_definition_id, r.position";
// UNION removes duplicates across and within the two tables, so an object with several relations
// for one definition appears once. Both the listing and the count of users rely on this.
constexpr std::string_view kDefinitionUsers =
    "SELECT object_id FROM property_values WHERE property_definition_id = ?1 UNION SELECT object_id FROM "
    "relation_values WHERE property_definition_id = ?1";
// A condition to paste into a larger statement, which must name the object o and the definition d.
// It tests only whether a row exists, so a stored empty text counts as a value.
constexpr std::string_view kMissingRequiredValue =
    "d.is_required = 1 AND NOT EXISTS ( SELECT 1 FROM property_values v WHERE v.object_id = o.id AND "
    "v.property_definition_id = d.id ) AND NOT EXISTS ( SELECT 1 FROM relation_values r WHERE r.object_id = "
    "o.id AND "
    "r.property_definition_id = d.id )";
}  // namespace

namespace objects {

Result<std::optional<std::string>> object_name_of(db::Connection& conn, std::string_view object_id) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT name FROM objects WHERE id = ?1", {object_id}, db::column_text));
}

Result<std::int64_t> count_objects_in_type(db::Connection& conn, std::string_view type_id) {
  return db::read_one_row(conn, "SELECT COUNT(*) FROM objects WHERE object_type_id = ?1 AND is_template = 0",
                          {type_id}, db::column_integer);
}

Result<std::vector<Object>> list_objects_of_type(db::Connection& conn, std::string_view type_id) {
  return list<Object>(conn, kObjectsOfType, {type_id});
}

Result<std::vector<Object>> list_template_objects(db::Connection& conn) {
  return list<Object>(conn, kTemplateObjects, {});
}

Result<std::vector<Object>> list_every_object(db::Connection& conn) {
  return list<Object>(conn, kEveryObject, {});
}

}  // namespace objects

namespace object_types {

Result<std::optional<ObjectType>> find_object_type(db::Connection& conn, std::string_view type_id) {
  return find<ObjectType>(conn, kFindType, type_id);
}

Result<std::vector<ObjectType>> list_object_types_ordered(db::Connection& conn) {
  return list<ObjectType>(conn, kTypesOrdered, {});
}

// Returns a list because several types may match one name, and a caller checking for a clash may
// have to skip the type it is renaming.
Result<std::vector<std::string>> type_ids_named(db::Connection& conn, std::string_view name) {
  return db::read_all_rows(conn, "SELECT id FROM object_types WHERE LOWER(name) = LOWER(?1)", {name},
                           db::column_text);
}

// MAX over an empty table still yields one row, holding NULL, so the reader deals with NULL rather
// than a missing row. Gaps are not refilled: positions 0, 1 and 4 give 5. The number is not
// reserved, so two calls without an insert between them return the same one.
Result<std::int64_t> next_type_position(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT MAX(position) FROM object_types", {}, db::column_one_past_highest);
}

Result<std::vector<std::string>> list_object_ids_of_type(db::Connection& conn, std::string_view type_id) {
  return db::read_all_rows(conn, "SELECT id FROM objects WHERE object_type_id = ?1", {type_id},
                           db::column_text);
}

Result<std::optional<ObjectTypeView>> find_object_type_view(db::Connection& conn, std::string_view view_id) {
  return find<ObjectTypeView>(conn, kFindView, view_id);
}

Result<std::vector<ObjectTypeView>> list_type_views(db::Connection& conn, std::string_view type_id) {
  return list<ObjectTypeView>(conn, kTypeViews, {type_id});
}

// Views are numbered within their type, so the same position can occur under different types.
Result<std::int64_t> next_view_position(db::Connection& conn, std::string_view type_id) {
  return db::read_one_row(conn, "SELECT MAX(position) FROM object_type_views WHERE object_type_id = ?1",
                          {type_id}, db::column_one_past_highest);
}

}  // namespace object_types

namespace properties {

Result<std::vector<PropertyDefinition>> list_every_property_definition(db::Connection& conn) {
  return list<PropertyDefinition>(conn, kEveryDefinition, {});
}

// Definitions owned by single objects are left out unless they also carry this type id. Use
// list_object_property_definitions for what applies to one object.
Result<std::vector<PropertyDefinition>> list_type_property_definitions(db::Connection& conn,
                                                                       std::string_view type_id) {
  return list<PropertyDefinition>(conn, kTypeDefinitions, {type_id});
}

Result<std::vector<PropertyDefinition>> list_object_property_definitions(db::Connection& conn,
                                                                         std::string_view object_id) {
  return list<PropertyDefinition>(conn, kObjectDefinitions, {object_id});
}

Result<std::vector<PropertyDefinition>> list_local_property_definitions(db::Connection& conn,
                                                                        std::string_view object_id) {
  return list<PropertyDefinition>(conn, kLocalDefinitions, {object_id});
}

// Results are grouped by owner and ordered by position within each group, so a caller can split
// them in one pass. The groups follow the order of the owner ids, not of the input.
Result<std::vector<PropertyDefinition>> list_local_definitions_of_objects(
    db::Connection& conn, std::span<const std::string> object_ids) {
  const std::string ids = db::id_list_param(object_ids);
  return list<PropertyDefinition>(conn, kLocalDefinitionsOfObjects, {ids});
}

// Type definitions and local definitions are numbered separately, so their positions can coincide.
// list_object_property_definitions therefore sorts by kind before position.
Result<std::int64_t> next_type_definition_position(db::Connection& conn, std::string_view type_id) {
  return db::read_one_row(conn, "SELECT MAX(position) FROM property_definitions WHERE object_type_id = ?1",
                          {type_id}, db::column_one_past_highest);
}

Result<std::int64_t> next_local_definition_position(db::Connection& conn, std::string_view object_id) {
  return db::read_one_row(conn, "SELECT MAX(position) FROM property_definitions WHERE owner_object_id = ?1",
                          {object_id}, db::column_one_past_highest);
}

// Without absent_when_no_row the missing row stays an error, unlike in object_type_id_of, which
// runs the same query.
Result<std::string> owner_type_of_definition_owner(db::Connection& conn, std::string_view owner_object_id) {
  return db::read_one_row(conn, "SELECT object_type_id FROM objects WHERE id = ?1", {owner_object_id},
                          db::column_text);
}

// Looks at property_values alone. An empty result does not mean that the object has nothing for
// the definition, since relations are stored in relation_values; object_holds_definition checks
// both.
Result<std::optional<std::string>> read_property_value(db::Connection& conn, std::string_view object_id,
                                                       std::string_view definition_id) {
  return db::absent_when_no_row(db::read_one_row(
      conn, "SELECT value FROM property_values WHERE object_id = ?1 AND property_definition_id = ?2",
      {object_id, definition_id}, db::column_text));
}

// The statement has no ORDER BY, so callers must not depend on the order of the values.
Result<std::vector<PropertyValue>> list_property_values_of_object(db::Connection& conn,
                                                                  std::string_view object_id) {
  return list<PropertyValue>(
      conn, "SELECT object_id, property_definition_id, value FROM property_values WHERE object_id = ?1",
      {object_id});
}

// The type is known only to the objects table, hence the join. A value whose object row is missing
// is not returned.
Result<std::vector<PropertyValue>> list_property_values_of_type(db::Connection& conn,
                                                                std::string_view type_id) {
  return list<PropertyValue>(
      conn,
      "SELECT v.object_id, v.property_definition_id, v.value FROM property_values v JOIN "
      "objects o ON o.id = v.object_id WHERE o.object_type_id = ?1",
      {type_id});
}

Result<std::vector<std::pair<std::string, std::string>>> list_values_of_definition(
    db::Connection& conn, std::string_view definition_id) {
  return db::read_all_rows(
      conn,
      "SELECT object_id, value FROM property_values WHERE property_definition_id = ?1 ORDER BY object_id",
      {definition_id}, db::columns_text_pair);
}

// Rows of one definition stand together in position order, so the targets of a multi-valued
// relation can be read off in sequence.
Result<std::vector<RelationValue>> list_relation_values_of_object(db::Connection& conn,
                                                                  std::string_view object_id) {
  return list<RelationValue>(conn,
                             "SELECT object_id, property_definition_id, target_object_id, position FROM "
                             "relation_values WHERE object_id = ?1 ORDER BY property_definition_id, position",
                             {object_id});
}

Result<std::vector<RelationValue>> list_relation_values_of_type(db::Connection& conn,
                                                                std::string_view type_id) {
  return list<RelationValue>(conn,
                             "SELECT r.object_id, r.property_definition_id, r.target_object_id, r.position "
                             "FROM relation_values r JOIN "
                             "objects o ON o.id = r.object_id WHERE o.object_type_id = ?1 ORDER BY "
                             "r.object_id, r.property_definition_id, "
                             "r.position",
                             {type_id});
}

// Gives each relation together with its target's name, icon and type in one query, sparing the
// caller a lookup per target.
Result<std::vector<ResolvedRelation>> list_relations_with_targets_of_type(db::Connection& conn,
                                                                          std::string_view type_id) {
  return db::read_all_rows(conn, kRelationsWithTargetsOfType, {type_id}, db::row_reader<ResolvedRelation>);
}

Result<std::vector<ResolvedRelation>> list_relations_with_targets_of_object(db::Connection& conn,
                                                                            std::string_view object_id) {
  return db::read_all_rows(conn, kRelationsWithTargetsOfObject, {object_id}, db::row_reader<ResolvedRelation>);
}

// Searches the trash alone and does not check whether an object still bears the id; that is for
// the caller to know.
Result<std::optional<std::string>> trashed_target_snapshot(db::Connection& conn, std::string_view target_id) {
  return db::absent_when_no_row(db::read_one_row(
      conn, "SELECT snapshot FROM trash WHERE original_entry_id = ?1", {target_id}, db::column_text));
}

// Gives one row per relation, not per object: an object that points at the target through two
// definitions appears twice, ordered by the position of those definitions. The inner joins leave
// out relations whose source object or definition is missing.
Result<std::vector<std::tuple<std::string, std::string, std::string>>> list_objects_relating_to(
    db::Connection& conn, std::string_view target_id) {
  return db::read_all_rows(
      conn,
      "SELECT o.id, o.name, d.name FROM relation_values r JOIN objects o ON o.id = r.object_id JOIN "
      "property_definitions d ON d.id = r.property_definition_id WHERE r.target_object_id = ?1 ORDER BY "
      "LOWER(o.name), d.position",
      {target_id}, [](const db::Row& row) -> Result<std::tuple<std::string, std::string, std::string>> {
        // columns_text_pair covers columns 0 and 1, the object's id and name, so only column 2 is
        // left to read by hand. Adding a column before the definition name would shift that index.
        auto pair = db::columns_text_pair(row);
        if (!pair) return fail(pair.error());
        auto definition = row.text(2);
        if (!definition) return fail(definition.error());
        return std::tuple{std::move(pair->first), std::move(pair->second), std::move(*definition)};
      });
}

Result<std::vector<std::string>> list_objects_using_definition(db::Connection& conn,
                                                               std::string_view definition_id) {
  // The constant is a string_view, which has to become a std::string before it can be joined to a
  // literal with +.
  return db::read_all_rows(conn, "SELECT object_id FROM ( " + std::string(kDefinitionUsers) + " )",
                           {definition_id}, db::column_text);
}

// Counts the rows left after UNION. If A has a value and two relations for the definition and B
// has one relation, the inner query yields A and B, and the result is 2.
Result<std::int64_t> count_definition_usage(db::Connection& conn, std::string_view definition_id) {
  return db::read_one_row(conn, "SELECT COUNT(*) FROM ( " + std::string(kDefinitionUsers) + " )",
                          {definition_id}, db::column_integer);
}

// UNION ALL is enough here, as EXISTS needs a single row and removing duplicates would be wasted
// work.
Result<bool> object_holds_definition(db::Connection& conn, std::string_view object_id,
                                     std::string_view definition_id) {
  return db::read_one_row(
      conn,
      "SELECT EXISTS ( SELECT 1 FROM property_values WHERE object_id = ?1 AND "
      "property_definition_id = ?2 UNION ALL SELECT 1 FROM relation_values WHERE object_id = ?1 "
      "AND property_definition_id = ?2 )",
      {object_id, definition_id}, db::column_boolean);
}

// Pairs the object with the required definitions that apply to it, from its type or its own, and
// is true when at least one has neither a value nor a relation. A template or an unknown id gives
// false, because no row passes the outer filter. The same rule is spelled in kMissingRequiredValue
// for the list below, so a change to one must be made in the other.
Result<bool> object_is_incomplete(db::Connection& conn, std::string_view object_id) {
  return db::read_one_row(
      conn,
      "SELECT EXISTS ( SELECT 1 FROM objects o JOIN property_definitions d ON (d.object_type_id = "
      "o.object_type_id OR d.owner_object_id = o.id) AND d.is_required = 1 WHERE o.id = ?1 AND "
      "o.is_template = 0 AND NOT EXISTS ( SELECT 1 FROM property_values v WHERE v.object_id = "
      "o.id AND v.property_definition_id = d.id ) AND NOT EXISTS ( SELECT 1 FROM relation_values "
      "r WHERE r.object_id = o.id AND r.property_definition_id = d.id ) )",
      {object_id}, db::column_boolean);
}

// The definitions are tested inside EXISTS rather than joined, so an object that lacks two
// required values is still listed once.
Result<std::vector<std::string>> list_incomplete_objects_of_type(db::Connection& conn,
                                                                 std::string_view type_id) {
  return db::read_all_rows(
      conn,
      "SELECT o.id FROM objects o WHERE o.object_type_id = ?1 AND o.is_template = 0 AND EXISTS "
      "( SELECT 1 FROM property_definitions d WHERE (d.object_type_id = o.object_type_id OR "
      "d.owner_object_id = o.id) AND " +
          std::string(kMissingRequiredValue) + " )",
      {type_id}, db::column_text);
}

}  // namespace properties

namespace tags {

Result<std::optional<Tag>> find_tag(db::Connection& conn, std::string_view tag_id) {
  return find<Tag>(conn, kFindTag, tag_id);
}

Result<std::optional<Tag>> find_tag_by_name(db::Connection& conn, std::string_view name) {
  return find<Tag>(conn, kFindTagByName, name);
}

Result<std::vector<Tag>> list_tags_ordered(db::Connection& conn) { return list<Tag>(conn, kTagsOrdered, {}); }

// The inner join skips links whose tag row is gone, so this can return fewer entries than
// list_tag_ids_of_object, which reads the links alone.
Result<std::vector<Tag>> list_tags_of_object(db::Connection& conn, std::string_view object_id) {
  return list<Tag>(conn,
                   "SELECT t.id, t.name, t.color FROM object_tags ot JOIN tags t ON t.id = ot.tag_id WHERE "
                   "ot.object_id = ?1 ORDER BY LOWER(t.name)",
                   {object_id});
}

Result<std::int64_t> count_tags(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT COUNT(*) FROM tags", {}, db::column_integer);
}

Result<std::set<std::string>> list_tag_ids_of_object(db::Connection& conn, std::string_view object_id) {
  return collect<std::set<std::string>>(db::read_all_rows(
      conn, "SELECT tag_id FROM object_tags WHERE object_id = ?1", {object_id}, db::column_text));
}

// Sorting by object first keeps the tags of one object next to each other, so the pairs can be
// grouped in one pass.
Result<std::vector<std::pair<std::string, std::string>>> list_all_object_tag_pairs(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT object_id, tag_id FROM object_tags ORDER BY object_id, tag_id", {},
                           db::columns_text_pair);
}

Result<std::vector<std::string>> list_object_ids_with_tag(db::Connection& conn, std::string_view tag_id) {
  return db::read_all_rows(conn, "SELECT object_id FROM object_tags WHERE tag_id = ?1", {tag_id},
                           db::column_text);
}

}  // namespace tags

namespace tree {

Result<std::optional<TreeEntry>> find_tree_entry(db::Connection& conn, std::string_view entry_id) {
  return find<TreeEntry>(conn, kFindTreeEntry, entry_id);
}

// An empty parent_id is bound as NULL and IS matches it, so root entries get their own numbering.
// As with the other next positions, nothing is reserved.
Result<std::int64_t> next_child_position(db::Connection& conn, const std::optional<std::string>& parent_id) {
  return db::read_one_row(conn, "SELECT MAX(position) FROM tree_entries WHERE parent_entry_id IS ?1",
                          {parent_id}, db::column_one_past_highest);
}

Result<std::vector<TreeEntry>> list_child_tree_entries(db::Connection& conn,
                                                       const std::optional<std::string>& parent_id) {
  return list<TreeEntry>(conn, kChildEntries, {parent_id});
}

Result<std::vector<TreeEntry>> list_tree_entries_ordered(db::Connection& conn) {
  return list<TreeEntry>(conn, kEntriesOrdered, {});
}

// Starts from the entry at depth 0 and adds children one level deeper each round. UNION cannot
// stop a cycle because the depth makes each repeat a new row: with A and B as each other's parent,
// A gives A0, B1, A2, B3 and so on, until the depth limit ends it. GROUP BY then keeps one row per
// id and MIN(depth) its first level, giving A, B. Within a level the order is by position across
// all parents, so siblings may be interleaved with cousins. An unknown id gives an empty list.
Result<std::vector<TreeEntry>> list_tree_descendants(db::Connection& conn, std::string_view entry_id) {
  return list<TreeEntry>(
      conn,
      "WITH RECURSIVE descendance(id, entry_kind, parent_entry_id, position, depth) AS ( SELECT id, "
      "entry_kind, "
      "parent_entry_id, position, 0 FROM tree_entries WHERE id = ?1 UNION SELECT t.id, t.entry_kind, "
      "t.parent_entry_id, t.position, d.depth + 1 FROM tree_entries t JOIN descendance d ON "
      "t.parent_entry_id = d.id "
      "WHERE d.depth < 10000 ) SELECT id, entry_kind, parent_entry_id, position FROM descendance GROUP BY id "
      "ORDER "
      "BY MIN(depth), position",
      {entry_id});
}

}  // namespace tree

namespace retyping {

// The type's objects are selected without a template filter, so values held by templates are
// included. UNION already merges a definition's several relations on one object into one pair, and
// the set makes membership tests cheap for the caller.
Result<std::set<std::pair<std::string, std::string>>> values_lost_with_type(db::Connection& conn,
                                                                            std::string_view type_id) {
  return collect<std::set<std::pair<std::string, std::string>>>(db::read_all_rows(
      conn,
      "SELECT object_id, property_definition_id FROM property_values WHERE object_id IN (SELECT id FROM "
      "objects "
      "WHERE object_type_id = ?1) UNION SELECT object_id, property_definition_id FROM relation_values WHERE "
      "object_id IN (SELECT id FROM objects WHERE object_type_id = ?1)",
      {type_id}, db::columns_text_pair));
}

}  // namespace retyping

namespace type_suggestions {

// Gives one row per definition, so a name used by three objects appears three times with different
// owners, which lets the caller count how widely it is shared. Names are returned as stored,
// without case folding.
Result<std::vector<std::pair<std::string, std::string>>> local_properties_of_type(db::Connection& conn,
                                                                                  std::string_view type_id) {
  return db::read_all_rows(
      conn,
      "SELECT pd.name, pd.owner_object_id FROM property_definitions pd JOIN objects o ON o.id = "
      "pd.owner_object_id WHERE pd.owner_object_id IS NOT NULL AND o.object_type_id = ?1 AND "
      "o.is_template = 0",
      {type_id}, db::columns_text_pair);
}

}  // namespace type_suggestions

}  // namespace ombrel
