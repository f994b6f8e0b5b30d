// Property and relation values. A value of any kind but relations is one
// row of `property_values`: the JSON text of the value, stored, compared and
// journaled byte for byte. A relation is a set of rows of `relation_values`,
// one per target with a position; the target has no foreign key, so a
// relation outlives its target's move to the trash and shows it as trashed.
//
// Under a stamp every change is journaled: one "property" event per changed
// value, one "relation" event per added or removed target. Without one
// nothing is journaled. Multi-statement writes join the caller's transaction
// or run in their own. The reads of values, relations, relating objects and
// incompleteness live in core/query/properties.hpp.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/journal/events.hpp"
#include "core/query/properties.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

// The object's values become exactly the given ones (their own object ids
// are not used).
Status replace_property_value_rows(db::Connection& conn, std::string_view object_id,
                                   std::span<const PropertyValue> values, const ChangeStamp* stamp);
// Sets one value; the JSON null (white space around it allowed) clears it.
Status set_property_value_row(db::Connection& conn, std::string_view object_id,
                              std::string_view definition_id, std::string_view value,
                              const ChangeStamp* stamp);
Status delete_property_value_row(db::Connection& conn, std::string_view object_id,
                                 std::string_view definition_id, const ChangeStamp* stamp);
// The Type's default values where the new object has none yet.
Status insert_default_property_value(db::Connection& conn, std::string_view object_id,
                                     std::string_view object_type_id, const ChangeStamp* stamp);

// The object's relations become exactly the given ones; a change of
// position alone is not journaled.
Status replace_relation_value_rows(db::Connection& conn, std::string_view object_id,
                                   std::span<const RelationValue> relations, const ChangeStamp* stamp);
// By definition id, then position.
Result<std::vector<ResolvedRelation>> relations_for_object_resolved(db::Connection& conn,
                                                                      std::string_view object_id);
// Every object of the Type, templates included; by object, definition,
// position.
Result<std::vector<ResolvedRelation>> list_relations_with_targets_of_type(db::Connection& conn,
                                                                    std::string_view object_type_id);
// Deletes every object's relation under the definition, journaling each
// removed target.
Status delete_relations_of_definition(db::Connection& conn, std::string_view definition_id,
                                      const ChangeStamp* stamp);
// Deletes every relation pointing at one of the objects removed for good,
// journaling each as an erasure on its holder.
Status delete_relations_to_targets(db::Connection& conn, std::span<const std::string> target_object_ids,
                                   const ChangeStamp* stamp);
// The given definition ids that still name a definition.
Result<std::set<std::string>> retain_values_with_known_definition(
    db::Connection& conn, std::span<const std::string> definition_ids);
// The object's values as one compact JSON object keyed by definition name
// (keys in byte order; unreadable texts as null).
Result<std::string> list_named_values_of_object(db::Connection& conn, std::string_view object_id);

}  // namespace ombrel
