// Object states and the replay of the journal: the picture of an object's
// metadata that events rebuild (`ObjectState`: name, stored values, relation
// targets as sets, tags), the rules by which one event changes a state, and
// the three ways to get a state: from the live tables, by replaying the
// journal from the baseline up to a time, or by advancing a known state over
// a window of time. The listings of an object's events are in
// core/query/events.hpp (`list_object_events`, ...).
//
// Events may come from peers: replay never fails on a malformed value (an
// unreadable name clears the name, an unreadable rekey does nothing), reads
// each value with the JSON layer's nesting limit, and costs one ordered-map
// step per event.
//
// Thread safety: states are plain values; the queries only read, on their
// caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/journal.hpp"
#include "core/records/object_model.hpp"
#include "core/records/properties_snapshot.hpp"

namespace ombrel {

// Changes `state` by one event (rules by `event_kind`); never fails.
void apply_event(ObjectState& state, const ObjectEvent& event);
// Adds a target to the definition's set, creating the set when missing.
void add_relation(ObjectState& state, std::string_view definition_id, std::string_view target_object_id);
// The old definition a rekey value names ({"property_definition_id": "…"}),
// or nothing for any other text.
std::optional<std::string> rekey_definition_of(std::string_view value);

// The present state from the live tables; the empty state when the object
// has no row.
Result<ObjectState> current_object_state(db::Connection& conn, std::string_view object_id);
// The state rebuilt from the baseline rows, applied first whatever their
// time, then every other event at or before `at_ms` (every event without a
// time) by time, ordinal and id.
Result<ObjectState> object_state_at(db::Connection& conn, std::string_view object_id,
                                    std::optional<std::int64_t> at_ms);
// A copy of `state` with the non-baseline events in [from_ms, to_ms] applied.
Result<ObjectState> advance_object_state(db::Connection& conn, std::string_view object_id, const ObjectState& state,
                                         std::int64_t from_ms, std::int64_t to_ms);

}  // namespace ombrel
