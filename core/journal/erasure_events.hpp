// Erasures: no value may leave an object's history without a visible cause.
// Before a deletion carries values off (a definition or Type deleted, a
// value dropped by retyping, a relation target removed for good, a tag
// deleted) its caller records, in its own transaction and while the values
// can still be read, one "erasure" event in the journal of each holder,
// keeping the vanished value as `previous_value`. Replay then removes it.
//
// Every recorder takes its caller's optional stamp; without one it returns
// at once, reading and writing nothing. Under a stamp derived from a
// `type_change` event the erasures carry that event as their cause. Rows
// already gone give absent or null names, never errors.
//
// Thread safety: functions on the caller's connection.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/journal/events.hpp"

namespace ombrel {

// One "erasure" event with the given definition, name, element and value.
Status record_erasure_event(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                            const std::optional<std::string>& definition_id,
                            const std::optional<std::string>& property_name,
                            const std::optional<std::string>& element_id,
                            const std::optional<std::string>& vanished_value);

// The object's stored value of the definition (one event), then its relation
// targets of the definition (one event listing them by position).
Status record_value_erasure(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                            std::string_view definition_id);

// Every object's values of the definition.
Status record_definition_erasure(db::Connection& conn, const ChangeStamp* stamp, std::string_view definition_id);

// Every definition of the Type, by position.
Status record_type_definitions_erasure(db::Connection& conn, const ChangeStamp* stamp,
                                       std::string_view object_type_id);

// Each relation towards one of the targets removed for good: one event per
// relation, in the holder's journal, the target as element.
Status record_relation_target_erasures(db::Connection& conn, const ChangeStamp* stamp,
                                       std::span<const std::string> target_object_ids);

// The deleted tag, in the journal of every object carrying it.
Status record_tag_deletion_events(db::Connection& conn, const ChangeStamp* stamp, std::string_view tag_id);

}  // namespace ombrel
