// The reads of property definitions, values and relations: the definitions
// of a Type, of an object or of many objects, next positions, values and
// relations with their targets, usage counts and incomplete objects.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/columns.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kPropertyDefinitionColumns =
    "id, object_type_id, owner_object_id, name, value_kind, container_kind, is_required, is_shown_in_header, "
    "default_value, select_options, allowed_object_type_ids, position";

// Read with a reading of its own (see the reader).
template <>
Result<PropertyDefinition> db::from_row<PropertyDefinition>(const db::Row& row);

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
// The values of each of `object_ids`, by object, each object's as
// list_property_values_of_object orders them.
Result<std::vector<PropertyValue>> list_property_values_of_objects(db::Connection& conn,
                                                                   std::span<const std::string> object_ids);
// Templates included.
Result<std::vector<PropertyValue>> list_property_values_of_type(db::Connection& conn,
                                                                std::string_view type_id);
// At most `limit` (at least 1) of them in the order of object id, then
// definition id, after the value of object `after_object_id` and definition
// `after_definition_id`, or from the first when `after_object_id` is absent:
// a large Type read page by page, each page reading only its own rows.
Result<std::vector<PropertyValue>> list_property_values_of_type_page(
    db::Connection& conn, std::string_view type_id, const std::optional<std::string>& after_object_id,
    std::string_view after_definition_id, std::int64_t limit);
Result<std::vector<std::pair<std::string, std::string>>> list_values_of_definition(
    db::Connection& conn, std::string_view definition_id);
Result<std::vector<RelationValue>> list_relation_values_of_object(db::Connection& conn,
                                                                  std::string_view object_id);
// The same for each of `object_ids`, by object.
Result<std::vector<RelationValue>> list_relation_values_of_objects(db::Connection& conn,
                                                                   std::span<const std::string> object_ids);
Result<std::vector<RelationValue>> list_relation_values_of_type(db::Connection& conn,
                                                                std::string_view type_id);
// By object id, then position.
Result<std::vector<RelationValue>> list_relation_values_of_definition(db::Connection& conn,
                                                                      std::string_view definition_id);
Result<std::vector<RelationTargetRow>> list_relation_target_rows_of_type(db::Connection& conn,
                                                                          std::string_view type_id);
Result<std::vector<RelationTargetRow>> list_relation_target_rows_of_object(db::Connection& conn,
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
// The one rule of an incomplete object, for a statement whose object row is
// `o`: a required definition of its Type or of its own without any value.
// The badge, the Type list and the view filter all read it.
inline constexpr std::string_view kObjectIsIncomplete =
    "EXISTS ( SELECT 1 FROM property_definitions d WHERE (d.object_type_id = o.object_type_id OR "
    "d.owner_object_id = o.id) AND d.is_required = 1 AND NOT EXISTS ( SELECT 1 FROM property_values v WHERE "
    "v.object_id = o.id AND v.property_definition_id = d.id ) AND NOT EXISTS ( SELECT 1 FROM relation_values r "
    "WHERE r.object_id = o.id AND r.property_definition_id = d.id ) )";
Result<bool> object_is_incomplete(db::Connection& conn, std::string_view object_id);
Result<std::vector<std::string>> list_incomplete_objects_of_type(db::Connection& conn,
                                                                 std::string_view type_id);
Result<std::optional<PropertyDefinition>> find_property_definition(db::Connection& conn,
                                                                   std::string_view definition_id);
// Those of `ids` that exist, in no set order.
Result<std::vector<PropertyDefinition>> list_property_definitions_among(db::Connection& conn,
                                                                        std::span<const std::string> ids);

}  // namespace ombrel
