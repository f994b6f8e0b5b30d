/*
 * Answers the object model's list and lookup queries, each with a single SQL statement whose rows
 * a reader turns into records. Single-row lookups pass through `absent_when_no_row`, while lists
 * are collected whole into a vector. The labelled relation queries share one SELECT with its joins
 * and differ in their filter and order. Nothing here writes or keeps state between calls.
 */
#include "core/object_listings.hpp"

#include "core/id_list.hpp"
#include "core/record_rows.hpp"

namespace ombrel {

namespace {

const std::string kTypeDefinitions = "SELECT " + std::string(columns::PROPERTY_DEFINITION) +
                                     " FROM property_definitions WHERE object_type_id = ?1 ORDER BY position";

// The left joins keep a relation whose definition or target row is gone: its name comes back NULL
// and fills an optional field, where an inner join would drop the relation. The selected columns
// follow the field order of `LabelledRelation`. The text ends with a space because each WHERE
// clause is appended directly to it.
const std::string kLabelledRelations =
    "SELECT r.object_id, r.property_definition_id, d.name, r.target_object_id, t.name FROM relation_values r "
    "LEFT JOIN property_definitions d ON d.id = r.property_definition_id "
    "LEFT JOIN objects t ON t.id = r.target_object_id ";
// Positions order relations within one definition, so the definition id has to sort first to keep
// each group together.
const std::string kRelationsOfObject =
    kLabelledRelations + "WHERE r.object_id = ?1 ORDER BY r.property_definition_id, r.position";
const std::string kRelationsOfDefinition =
    kLabelledRelations + "WHERE r.object_id = ?1 AND r.property_definition_id = ?2 ORDER BY r.position";
// `json_each` turns the array into one row per id. As IN only tests membership, a target id given
// twice does not repeat its relations, and an empty array matches nothing. The definition is not a
// sort key: a holder with positions 0 and 1 under one definition and 0 under another is listed 0,
// 0, 1, with no set order between the two zeros.
const std::string kRelationsToTargets = kLabelledRelations +
                                        "WHERE r.target_object_id IN (SELECT value FROM json_each(?1)) "
                                        "ORDER BY r.object_id, r.position";

}  // namespace

// An object with an empty name still yields a value, which keeps it distinct from an object that
// has no row.
Result<std::optional<std::string>> object_name_of(db::Connection& conn, std::string_view object_id) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT name FROM objects WHERE id = ?1", {object_id}, db::column_text));
}

Result<std::optional<Tag>> find_tag(db::Connection& conn, std::string_view tag_id) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT id, name, color FROM tags WHERE id = ?1", {tag_id}, row_reader<Tag>));
}

Result<std::vector<PropertyValue>> list_property_values_of_object(db::Connection& conn, std::string_view object_id) {
  return db::read_all_rows(conn,
                           "SELECT object_id, property_definition_id, value FROM property_values WHERE object_id = ?1",
                           {object_id}, row_reader<PropertyValue>);
}

// Gives the bare rows with their position and no names; the labelled variant carries names but
// leaves the position out.
Result<std::vector<RelationValue>> list_relation_values_of_object(db::Connection& conn, std::string_view object_id) {
  return db::read_all_rows(conn,
                           "SELECT object_id, property_definition_id, target_object_id, position "
                           "FROM relation_values WHERE object_id = ?1 ORDER BY property_definition_id, position",
                           {object_id}, row_reader<RelationValue>);
}

// The inner join leaves out an attachment whose tag row is gone. SQLite's built-in LOWER folds
// ASCII letters only, so "Bug" and "bug" sort as equals while "Été" and "été" do not.
Result<std::vector<Tag>> list_tags_of_object(db::Connection& conn, std::string_view object_id) {
  return db::read_all_rows(conn,
                           "SELECT t.id, t.name, t.color FROM object_tags ot JOIN tags t ON t.id = ot.tag_id "
                           "WHERE ot.object_id = ?1 ORDER BY LOWER(t.name)",
                           {object_id}, row_reader<Tag>);
}

Result<std::vector<PropertyDefinition>> list_type_property_definitions(db::Connection& conn,
                                                                       std::string_view object_type_id) {
  return db::read_all_rows(conn, kTypeDefinitions, {object_type_id}, row_reader<PropertyDefinition>);
}

// UNION removes duplicates within and across the two tables: an object with one value and two
// relations for the definition comes back once, where UNION ALL would give it three times. Both
// halves reuse `?1`, so the id is bound once.
Result<std::vector<std::string>> list_objects_using_definition(db::Connection& conn, std::string_view definition_id) {
  return db::read_all_rows(conn,
                           "SELECT object_id FROM property_values WHERE property_definition_id = ?1 "
                           "UNION SELECT object_id FROM relation_values WHERE property_definition_id = ?1",
                           {definition_id}, db::column_text);
}

// A value whose definition row is gone is still listed, with `definition_name` absent, thanks to
// the left join.
Result<std::vector<LabelledValue>> list_labelled_values_of_object(db::Connection& conn, std::string_view object_id) {
  return db::read_all_rows(conn,
                           "SELECT pv.object_id, pv.property_definition_id, d.name, pv.value FROM property_values pv "
                           "LEFT JOIN property_definitions d ON d.id = pv.property_definition_id "
                           "WHERE pv.object_id = ?1",
                           {object_id}, row_reader<LabelledValue>);
}

Result<std::vector<LabelledRelation>> list_labelled_relations_of_object(db::Connection& conn,
                                                                        std::string_view object_id) {
  return db::read_all_rows(conn,
                           kRelationsOfObject,
                           {object_id}, row_reader<LabelledRelation>);
}

Result<std::vector<LabelledRelation>> list_labelled_relations_of_definition(db::Connection& conn,
                                                                            std::string_view object_id,
                                                                            std::string_view definition_id) {
  return db::read_all_rows(conn,
                           kRelationsOfDefinition,
                           {object_id, definition_id}, row_reader<LabelledRelation>);
}

Result<std::vector<LabelledRelation>> list_labelled_relations_to_targets(db::Connection& conn,
                                                                         std::span<const std::string> target_ids) {
  // The ids travel as one JSON array: any number of targets, one statement.
  const std::string ids = db::id_list_param(target_ids);
  // The named `ids` string stays alive until all rows have been collected.
  return db::read_all_rows(conn,
                           kRelationsToTargets,
                           {ids}, row_reader<LabelledRelation>);
}

}  // namespace ombrel
