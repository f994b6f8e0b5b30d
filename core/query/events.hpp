// The reads of the object-event log: an object's events and baseline, the
// events to push, pages of the log after a cursor, ordinals, and what the
// erasure events read of values, relations and names.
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
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/journal.hpp"
#include "json/record.hpp"

namespace ombrel {

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kObjectEventColumns =
    "id, object_id, event_kind, property_definition_id, property_name, element_id, previous_value, "
    "next_value, "
    "changed_at_ms, ordinal, changed_by, is_baseline, caused_by";

// An object's events without its baseline, by time, ordinal, id.
Result<std::vector<ObjectEvent>> list_object_events(db::Connection& conn, std::string_view object_id);
// The baseline events first, then the others in the same order.
Result<std::vector<ObjectEvent>> list_object_events_with_baseline(db::Connection& conn,
                                                                  std::string_view object_id);
// Non-baseline events with start <= changed_at_ms < end.
Result<std::vector<ObjectEvent>> list_object_events_between(db::Connection& conn, std::string_view object_id,
                                                            std::int64_t start_ms, std::int64_t end_ms);
// Events stamped after the push watermark (a negative one counts as 0, so
// events received from elsewhere are never pushed) up to `current`.
Result<std::vector<ObjectEvent>> list_local_events_to_push(db::Connection& conn, std::int64_t last_pushed,
                                                           std::int64_t current);

struct EventPageCursor {
  std::int64_t revision = -1;
  std::optional<std::string> event_id;
};
// Up to page_size + 1 events after the cursor, by (sync_revision, id), each
// with its revision. A cursor past `current` starts again from the log's
// beginning.
Result<std::vector<std::pair<ObjectEvent, std::int64_t>>> read_object_events_page(db::Connection& conn,
                                                                                  std::int64_t current,
                                                                                  EventPageCursor cursor,
                                                                                  std::int64_t page_size);
// One past the highest ordinal of the object's events of that millisecond.
Result<std::int64_t> next_event_ordinal(db::Connection& conn, std::string_view object_id,
                                        std::int64_t changed_at_ms);
Result<bool> has_baseline(db::Connection& conn, std::string_view object_id);
// (id, updated_at) of every object, by id.
Result<std::vector<std::pair<std::string, std::int64_t>>> list_objects_for_baselines(db::Connection& conn);
// (id, updated_at) of the objects created at or before `at` without baseline.
Result<std::vector<std::pair<std::string, std::int64_t>>> list_objects_without_baseline_created_before(
    db::Connection& conn, std::int64_t at);
// The object exists here, already has history or lies in the trash (made
// and trashed in one offline session, its history arrives after it left).
Result<bool> object_known(db::Connection& conn, std::string_view object_id);
Result<std::optional<std::string>> erased_value(db::Connection& conn, std::string_view object_id,
                                                std::string_view definition_id);
// (target id, target's name when an object bears it), by position.
Result<std::vector<std::pair<std::string, std::optional<std::string>>>> erased_relation_targets(
    db::Connection& conn, std::string_view object_id, std::string_view definition_id);
struct RelationToVanished {
  std::string object_id;
  std::string property_definition_id;
  std::string target_object_id;
  std::optional<std::string> definition_name;
  friend bool operator==(const RelationToVanished&, const RelationToVanished&) = default;
};
constexpr auto describe(std::type_identity<RelationToVanished>) {
  using R = RelationToVanished;
  return json::record("RelationToVanished", json::field("object_id", &R::object_id),
                      json::field("property_definition_id", &R::property_definition_id),
                      json::field("target_object_id", &R::target_object_id),
                      json::field("definition_name", &R::definition_name));
}
// The relations pointing at any of the vanished objects, by holder and position.
Result<std::vector<RelationToVanished>> list_relations_to_vanished(db::Connection& conn,
                                                                   std::span<const std::string> vanished_ids);
Result<std::optional<std::string>> property_definition_name(db::Connection& conn,
                                                            std::string_view definition_id);
// The property's name as the object's last event of it recorded it: what
// this copy called a property it no longer holds.
Result<std::optional<std::string>> recorded_property_name(db::Connection& conn, std::string_view object_id,
                                                          std::string_view definition_id);
Result<std::optional<std::string>> tag_name_of(db::Connection& conn, std::string_view tag_id);
Result<std::optional<std::string>> object_type_name_of(db::Connection& conn, std::string_view type_id);

}  // namespace ombrel
