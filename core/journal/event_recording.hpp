// The recorders of changes: one call per change of an object, each comparing
// what it is given, freezing the labels the event keeps (a definition's,
// tag's, Type's or related object's name) and appending one event under the
// caller's stamp through `record_object_event`.
//
// Callers record inside their own transaction, after reading the state before
// the change and writing their rows, before they commit; no recorder opens a
// transaction. Labels are read with the lookups of core/query/events.hpp
// (`property_definition_name`, `tag_name_of`, `object_type_name_of`)
// and `object_name_of` (core/query/objects.hpp). Given no stamp a recorder writes nothing and succeeds (its
// label lookups are still made). Missing rows are never errors: the label is
// then absent, or null inside a reference value.
//
// Thread safety: functions on the caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/journal/events.hpp"

namespace ombrel {

// What a restoration restores, stored as the `next_value` of its event.
struct RestorationScope {
  enum class Kind { Event, Restoration, Point };
  Kind kind = Kind::Event;
  std::string event_id{};     // Event and Restoration: the event restored
  std::int64_t at_ms = 0;     // Point: the time restored to

  static RestorationScope event(std::string event_id) { return {Kind::Event, std::move(event_id), 0}; }
  static RestorationScope restoration(std::string event_id) { return {Kind::Restoration, std::move(event_id), 0}; }
  static RestorationScope point(std::int64_t at_ms) { return {Kind::Point, {}, at_ms}; }

  friend bool operator==(const RestorationScope&, const RestorationScope&) = default;
};

// {"scope":"event","event_id":…}, {"scope":"restoration","event_id":…} or
// {"scope":"point","at_ms":…}, compact.
std::string restoration_scope_text(const RestorationScope& scope);

// A rename; nothing when both names are equal.
Status record_name_event(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                         std::string_view old_name, std::string_view new_name);

// One definition's stored value text before and after; nothing when both
// are absent or byte-for-byte equal.
Status record_property_value_events(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                                    std::string_view definition_id, const std::optional<std::string>& before,
                                    const std::optional<std::string>& after);

// One relation target really added or removed (no comparison is made).
Status record_relation_events(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                              std::string_view definition_id, std::string_view target_object_id, bool added);

// One tag really attached or detached.
Status record_tag_events(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                         std::string_view tag_id, bool added);

// A change of Type, recorded before any value moves; returns its id, which
// the caller puts in `caused_by` of what follows. Nothing for the same Type
// or without a stamp.
Result<std::optional<std::string>> record_type_change_event(db::Connection& conn, const ChangeStamp* stamp,
                                                            std::string_view object_id, std::string_view old_type_id,
                                                            std::string_view new_type_id);

// A value moved from one definition to another; nothing for the same one.
Status record_rekey_event(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                          std::string_view old_definition_id, std::string_view new_definition_id);

// A restoration, recorded first; returns its id (nothing without a stamp).
Result<std::optional<std::string>> record_restoration_event(db::Connection& conn, const ChangeStamp* stamp,
                                                            std::string_view object_id,
                                                            const RestorationScope& scope);

}  // namespace ombrel
