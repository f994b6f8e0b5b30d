// The records of the change log: one object event and the cursor of a
// peer's pull of the event stream.
//
// Plain aggregates with their field tables, like core/records/object_model.hpp.
//
// Thread safety: plain values, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace ombrel {

// One change of one object in its append-only change log.
struct ObjectEvent {
  std::string id{};
  std::string object_id{};
  std::string event_kind{};
  std::optional<std::string> property_definition_id{};
  std::optional<std::string> property_name{};
  std::optional<std::string> element_id{};
  std::optional<std::string> previous_value{};  // a JSON document
  std::optional<std::string> next_value{};      // a JSON document
  std::int64_t changed_at_ms = 0;
  std::int64_t ordinal = 0;
  std::optional<std::string> changed_by{};
  bool is_baseline = false;
  std::optional<std::string> caused_by{};

  // Reads one element of a parsed list (a metadata operation's payload); the
  // value is spent.
  static json::Result<ObjectEvent> deserialize_content(json::Value&& value);

  friend bool operator==(const ObjectEvent&, const ObjectEvent&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<ObjectEvent>) {
  using json::field;
  return json::record("ObjectEvent",
                      field("id", &ObjectEvent::id),
                      field("object_id", &ObjectEvent::object_id),
                      field("event_kind", &ObjectEvent::event_kind),
                      field("property_definition_id", &ObjectEvent::property_definition_id),
                      field("property_name", &ObjectEvent::property_name),
                      field("element_id", &ObjectEvent::element_id),
                      field("previous_value", &ObjectEvent::previous_value),
                      field("next_value", &ObjectEvent::next_value),
                      field("changed_at_ms", &ObjectEvent::changed_at_ms),
                      field("ordinal", &ObjectEvent::ordinal),
                      field("changed_by", &ObjectEvent::changed_by),
                      field("is_baseline", &ObjectEvent::is_baseline),
                      field("caused_by", &ObjectEvent::caused_by));
}
// clang-format on

// How far a peer has pulled a workspace's event stream.
struct EventsCursor {
  std::int64_t revision = 0;
  std::optional<std::string> event_id{};

  friend bool operator==(const EventsCursor&, const EventsCursor&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<EventsCursor>) {
  using json::field;
  return json::record("EventsCursor",
                      field("revision", &EventsCursor::revision),
                      field("event_id", &EventsCursor::event_id));
}
// clang-format on

}  // namespace ombrel
