// The reads of the object model (Types, objects, property definitions and
// values, relations, tags, the sidebar tree, views, retyping and Type
// suggestions): each statement with its parameters, its row reader and its
// policy for a missing row (a find or lookup gives no value, an aggregate
// always answers, a required row fails with "Query returned no rows").
// Counts, next positions, name comparisons (LOWER folds only ASCII letters)
// and orderings are computed by SQLite in the statement.
//
// The lookups `find_object`, `object_type_id_of` and
// `find_property_definition` are in core/query/object_lookups.hpp.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/db/db.hpp"
#include "core/base/error.hpp"
#include "core/query/record_rows.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

namespace objects {
Result<std::optional<std::string>> object_name_of(db::Connection& conn, std::string_view object_id);
// Templates are not counted.
Result<std::int64_t> count_objects_in_type(db::Connection& conn, std::string_view type_id);
Result<std::vector<Object>> list_objects_of_type(db::Connection& conn, std::string_view type_id);
Result<std::vector<Object>> list_template_objects(db::Connection& conn);
Result<std::vector<Object>> list_every_object(db::Connection& conn);
}  // namespace objects

namespace object_types {
Result<std::optional<ObjectType>> find_object_type(db::Connection& conn, std::string_view type_id);
Result<std::vector<ObjectType>> list_object_types_ordered(db::Connection& conn);
// The Types whose name equals `name` but for the case of ASCII letters.
Result<std::vector<std::string>> type_ids_named(db::Connection& conn, std::string_view name);
Result<std::int64_t> next_type_position(db::Connection& conn);
// Templates included.
Result<std::vector<std::string>> list_object_ids_of_type(db::Connection& conn, std::string_view type_id);
Result<std::optional<ObjectTypeView>> find_object_type_view(db::Connection& conn, std::string_view view_id);
Result<std::vector<ObjectTypeView>> list_type_views(db::Connection& conn, std::string_view type_id);
Result<std::int64_t> next_view_position(db::Connection& conn, std::string_view type_id);
}  // namespace object_types

namespace properties {
Result<std::vector<PropertyDefinition>> list_every_property_definition(db::Connection& conn);
Result<std::vector<PropertyDefinition>> list_type_property_definitions(db::Connection& conn,
                                                                       std::string_view type_id);
// The definitions of the object's Type first, then its own, each by position.
Result<std::vector<PropertyDefinition>> list_object_property_definitions(db::Connection& conn,
                                                                         std::string_view object_id);
Result<std::vector<PropertyDefinition>> list_local_property_definitions(db::Connection& conn,
                                                                        std::string_view object_id);
// Any number of objects: the ids travel as one JSON array.
Result<std::vector<PropertyDefinition>> list_local_definitions_of_objects(
    db::Connection& conn, std::span<const std::string> object_ids);
Result<std::int64_t> next_type_definition_position(db::Connection& conn, std::string_view type_id);
Result<std::int64_t> next_local_definition_position(db::Connection& conn, std::string_view object_id);
// Required: an owner that does not exist fails with "Query returned no rows".
Result<std::string> owner_type_of_definition_owner(db::Connection& conn, std::string_view owner_object_id);
Result<std::optional<std::string>> read_property_value(db::Connection& conn, std::string_view object_id,
                                                       std::string_view definition_id);
Result<std::vector<PropertyValue>> list_property_values_of_object(db::Connection& conn,
                                                                  std::string_view object_id);
// Templates included.
Result<std::vector<PropertyValue>> list_property_values_of_type(db::Connection& conn,
                                                                std::string_view type_id);
Result<std::vector<std::pair<std::string, std::string>>> list_values_of_definition(
    db::Connection& conn, std::string_view definition_id);
Result<std::vector<RelationValue>> list_relation_values_of_object(db::Connection& conn,
                                                                  std::string_view object_id);
Result<std::vector<RelationValue>> list_relation_values_of_type(db::Connection& conn,
                                                                std::string_view type_id);
Result<std::vector<ResolvedRelation>> list_relations_with_targets_of_type(db::Connection& conn,
                                                                          std::string_view type_id);
Result<std::vector<ResolvedRelation>> list_relations_with_targets_of_object(db::Connection& conn,
                                                                            std::string_view object_id);
// The trash snapshot of a relation target that no object bears.
Result<std::optional<std::string>> trashed_target_snapshot(db::Connection& conn, std::string_view target_id);
// (object id, object name, definition name), by object name.
Result<std::vector<std::tuple<std::string, std::string, std::string>>> list_objects_relating_to(
    db::Connection& conn, std::string_view target_id);
Result<std::vector<std::string>> list_objects_using_definition(db::Connection& conn,
                                                               std::string_view definition_id);
// Distinct objects holding a value or a relation for the definition.
Result<std::int64_t> count_definition_usage(db::Connection& conn, std::string_view definition_id);
Result<bool> object_holds_definition(db::Connection& conn, std::string_view object_id,
                                     std::string_view definition_id);
Result<bool> object_is_incomplete(db::Connection& conn, std::string_view object_id);
Result<std::vector<std::string>> list_incomplete_objects_of_type(db::Connection& conn,
                                                                 std::string_view type_id);
}  // namespace properties

namespace tags {
Result<std::optional<Tag>> find_tag(db::Connection& conn, std::string_view tag_id);
Result<std::optional<Tag>> find_tag_by_name(db::Connection& conn, std::string_view name);
Result<std::vector<Tag>> list_tags_ordered(db::Connection& conn);
Result<std::vector<Tag>> list_tags_of_object(db::Connection& conn, std::string_view object_id);
Result<std::int64_t> count_tags(db::Connection& conn);
// Ascending byte order, each id once.
Result<std::set<std::string>> list_tag_ids_of_object(db::Connection& conn, std::string_view object_id);
Result<std::vector<std::pair<std::string, std::string>>> list_all_object_tag_pairs(db::Connection& conn);
Result<std::vector<std::string>> list_object_ids_with_tag(db::Connection& conn, std::string_view tag_id);
}  // namespace tags

namespace tree {
Result<std::optional<TreeEntry>> find_tree_entry(db::Connection& conn, std::string_view entry_id);
// One past the highest position among the parent's children (none: the root).
Result<std::int64_t> next_child_position(db::Connection& conn, const std::optional<std::string>& parent_id);
Result<std::vector<TreeEntry>> list_child_tree_entries(db::Connection& conn,
                                                       const std::optional<std::string>& parent_id);
Result<std::vector<TreeEntry>> list_tree_entries_ordered(db::Connection& conn);
// The entry first, then its descendants level by level, each once; ends
// even on a cycle of stored parents.
Result<std::vector<TreeEntry>> list_tree_descendants(db::Connection& conn, std::string_view entry_id);
}  // namespace tree

namespace retyping {
// The (object, definition) pairs holding a value or a relation among the
// objects of the Type.
Result<std::set<std::pair<std::string, std::string>>> values_lost_with_type(db::Connection& conn,
                                                                            std::string_view type_id);
}  // namespace retyping

namespace type_suggestions {
// (definition name, owner object id) of the local definitions of the Type's
// non-template objects.
Result<std::vector<std::pair<std::string, std::string>>> local_properties_of_type(db::Connection& conn,
                                                                                  std::string_view type_id);
}  // namespace type_suggestions

}  // namespace ombrel
