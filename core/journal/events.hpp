// The journal of objects: every change of an object's name, values,
// relations, tags or Type, every value carried off by a deletion and every
// restoration is one row of `object_events`, appended once and never
// rewritten.
//
// This header holds what every journal writer shares: the provenance of a
// change (`ChangeStamp`), the event kinds, the compact JSON texts the journal
// stores (reference values, identities), the deterministic event id, and the
// two insertion routines: `record_object_event` for an ordinary event (it
// finds the ordinal and computes the id) and `insert_object_event`, the one
// statement that writes a row with its propagation stamp.
//
// An event id is the version 5 UUID of the compact JSON array of the event's
// identity under one fixed namespace, so every peer that emits or receives
// the same event holds it under the same id, and a second insertion of it is
// ignored.
//
// None of these functions opens a transaction: they join the one open on the
// connection, which their caller commits or rolls back.
//
// Thread safety: plain values and functions on the caller's connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/uuid.hpp"
#include "core/db/db.hpp"
#include "core/records/journal.hpp"

namespace ombrel {

// Who made a change, what caused it and when. A core write given no stamp
// journals nothing (the server's application of pushed operations, whose
// events travel separately).
struct ChangeStamp {
  std::optional<std::string> changed_by{};  // the author's profile UUID
  std::optional<std::string> caused_by{};   // the `type_change` or `restoration` event behind it
  std::int64_t changed_at_ms = 0;

  // The author, now, no cause.
  static ChangeStamp now(std::optional<std::string> author);
  // The author at the given time, no cause.
  static ChangeStamp at(std::optional<std::string> author, std::int64_t changed_at_ms);
  // The same author and time, caused by `event_id` (no cause when none).
  ChangeStamp with_cause(std::optional<std::string> event_id) const;

  friend bool operator==(const ChangeStamp&, const ChangeStamp&) = default;
};

// Milliseconds since the Unix epoch; 0 when the clock is before it.
std::int64_t unix_now_ms();
// The same reading of any clock value (whole milliseconds, truncated).
std::int64_t unix_ms_of(std::chrono::system_clock::time_point time);

// The texts of `event_kind`. Baselines are rows of the first four kinds.
namespace event_kind {
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kProperty = "property";
inline constexpr std::string_view kRelation = "relation";
inline constexpr std::string_view kTag = "tag";
inline constexpr std::string_view kTypeChange = "type_change";
inline constexpr std::string_view kRekey = "rekey";
inline constexpr std::string_view kErasure = "erasure";
inline constexpr std::string_view kRestoration = "restoration";
}  // namespace event_kind

// The namespace of every event id (and of restoration fingerprints).
inline constexpr Uuid kObjectEventNamespace{{0x7b, 0x1f, 0x2c, 0x9e, 0x4d, 0x5a, 0x4f, 0x83, 0x9c, 0x11, 0x6e, 0x2d,
                                             0x8a, 0x40, 0x5b, 0x77}};

// The identity an event id is computed from: a list of optional texts.
using EventIdentity = std::vector<std::optional<std::string>>;

// Ordinary event: object, kind, definition, element, author, time, ordinal
// (the two numbers as decimal texts).
EventIdentity ordinary_event_identity(const ObjectEvent& event);
// Baseline row: "baseline", object, kind, definition, element (no time, no
// author: every peer writing the same baseline gets the same ids).
EventIdentity baseline_event_identity(const ObjectEvent& event);
// Value rewritten by a data migration: "migration", label, object,
// "property", definition.
EventIdentity migrated_value_identity(std::string_view label, std::string_view object_id,
                                      std::string_view definition_id);

// The compact JSON array of an identity: strings, or null for nothing.
std::string event_identity_text(const EventIdentity& identity);
// The id: version 5 UUID of that text under `kObjectEventNamespace`, 36
// lowercase characters.
std::string object_event_id(const EventIdentity& identity);

// A name as the journal stores it: a compact JSON string.
std::string json_string_text(std::string_view text);
// A reference value: {"id":…,"name":…}, the name null when absent.
std::string reference_value(std::string_view id, const std::optional<std::string>& name);

// Appends an ordinary event under `stamp`. From `draft` it takes the object,
// kind, definition, property name, element and the two values; the ordinal
// (one more than the highest of the object's rows in that millisecond), the
// id, the author, time and cause come from here. Returns the id, also when a
// row with that id already existed; nothing (and writes nothing) without a
// stamp.
Result<std::optional<std::string>> record_object_event(db::Connection& conn, const ChangeStamp* stamp,
                                                       ObjectEvent draft);

// Inserts one row as given, ignoring it when its id is stored already. Its
// propagation stamp is 0 for a `received` event (pulled from the server,
// never pushed back), otherwise the metadata revision + 1, computed inside
// the INSERT so that no cursor can see that revision before the row. A new
// non-baseline row moves the object's modification forward (`updated_at` in
// seconds, `updated_by` following the newest event's author; a `received`
// one names its author only from a later second than the row's, whose
// author of the same second is the server's). Returns the
// number of rows inserted, 0 or 1.
Result<std::int64_t> insert_object_event(db::Connection& conn, const ObjectEvent& event, bool received);

// Moves the object's modification up to the newest non-baseline event its
// journal holds, as inserting that event does (`received`: its author only
// from a later second), for a row written again from an older copy of it
// (a restore from the trash) while its journal kept what came after.
Status stamp_object_from_its_journal(db::Connection& conn, std::string_view object_id);

// Deletes the whole journal of each object; returns the rows deleted.
Result<std::int64_t> delete_object_events(db::Connection& conn, std::span<const std::string> object_ids);

}  // namespace ombrel
