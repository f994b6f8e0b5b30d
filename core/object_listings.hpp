// Reads of the object model that the journal, replay and snapshots rely on:
// an object's name, a tag, and the value, relation, tag and definition lists
// of an object or a Type, each one query on its caller's connection. An id
// that no row bears gives no value or an empty list, never an error.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/error.hpp"
#include "core/types.hpp"

namespace ombrel {

Result<std::optional<std::string>> object_name_of(db::Connection& conn, std::string_view object_id);
Result<std::optional<Tag>> find_tag(db::Connection& conn, std::string_view tag_id);

// The object's stored values, in the database's order.
Result<std::vector<PropertyValue>> list_property_values_of_object(db::Connection& conn, std::string_view object_id);
// The object's relation rows, by definition id, then position.
Result<std::vector<RelationValue>> list_relation_values_of_object(db::Connection& conn, std::string_view object_id);
// The tags attached to the object, by lower-cased name.
Result<std::vector<Tag>> list_tags_of_object(db::Connection& conn, std::string_view object_id);
// The Type's own definitions, by position.
Result<std::vector<PropertyDefinition>> list_type_property_definitions(db::Connection& conn,
                                                                       std::string_view object_type_id);
// A stored value or a relation row with the names the journal freezes: the
// definition's and the target's, absent when their rows are gone. The names
// come with the rows (one query per list, none per row).
struct LabelledValue {
  std::string object_id{};
  std::string property_definition_id{};
  std::optional<std::string> definition_name{};
  std::string value{};
};
struct LabelledRelation {
  std::string object_id{};
  std::string property_definition_id{};
  std::optional<std::string> definition_name{};
  std::string target_object_id{};
  std::optional<std::string> target_name{};
};
// clang-format off
constexpr auto describe(std::type_identity<LabelledValue>) {
  using json::field;
  return json::record("LabelledValue",
                      field("object_id", &LabelledValue::object_id),
                      field("property_definition_id", &LabelledValue::property_definition_id),
                      field("definition_name", &LabelledValue::definition_name),
                      field("value", &LabelledValue::value));
}
constexpr auto describe(std::type_identity<LabelledRelation>) {
  using json::field;
  return json::record("LabelledRelation",
                      field("object_id", &LabelledRelation::object_id),
                      field("property_definition_id", &LabelledRelation::property_definition_id),
                      field("definition_name", &LabelledRelation::definition_name),
                      field("target_object_id", &LabelledRelation::target_object_id),
                      field("target_name", &LabelledRelation::target_name));
}
// clang-format on

// The object's stored values, in the database's order.
Result<std::vector<LabelledValue>> list_labelled_values_of_object(db::Connection& conn, std::string_view object_id);
// The object's relations, by definition id, then position.
Result<std::vector<LabelledRelation>> list_labelled_relations_of_object(db::Connection& conn,
                                                                        std::string_view object_id);
// The object's relations of one definition, by position.
Result<std::vector<LabelledRelation>> list_labelled_relations_of_definition(db::Connection& conn,
                                                                            std::string_view object_id,
                                                                            std::string_view definition_id);
// Every relation towards one of the targets, by holder, then position.
Result<std::vector<LabelledRelation>> list_labelled_relations_to_targets(db::Connection& conn,
                                                                         std::span<const std::string> target_ids);

// Each object holding a value or a relation for the definition, once.
Result<std::vector<std::string>> list_objects_using_definition(db::Connection& conn, std::string_view definition_id);

}  // namespace ombrel
