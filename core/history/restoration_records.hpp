// The records that restoring an object's past hands out: the differences a
// restoration would make (also the text its fingerprint is computed from),
// the restorable lines of the journal, what a point restoration cannot put
// back, its plan, the outcome of a restoration, and the picture of an object
// at a past moment.
//
// Each struct is followed by its field table: one table serves the compact
// text of the fingerprint and the results the commands return, so both
// always agree on names, order and the null written for an absent field.
//
// Thread safety: plain values, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace ombrel {

// One difference between what a restoration puts back and the present.
struct RestorationChange {
  std::string kind{};  // "name", "property", "relation" or "tag"
  std::optional<std::string> definition_id{};
  std::optional<std::string> property_name{};
  std::optional<std::string> value_kind{};
  std::optional<std::string> element_id{};
  std::optional<std::string> element_name{};
  std::optional<std::string> current_value{};
  std::optional<std::string> restored_value{};
  std::optional<bool> present{};

  friend bool operator==(const RestorationChange&, const RestorationChange&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<RestorationChange>) {
  using json::field;
  using R = RestorationChange;
  return json::record("RestorationChange",
                      field("kind", &R::kind),
                      field("definition_id", &R::definition_id),
                      field("property_name", &R::property_name),
                      field("value_kind", &R::value_kind),
                      field("element_id", &R::element_id),
                      field("element_name", &R::element_name),
                      field("current_value", &R::current_value),
                      field("restored_value", &R::restored_value),
                      field("present", &R::present));
}
// clang-format on

// A journal line that can be restored now, with what restoring it changes.
struct EventRestorationPlan {
  std::string event_id{};
  std::vector<RestorationChange> changes{};
  bool needs_confirmation = false;
  std::string fingerprint{};

  friend bool operator==(const EventRestorationPlan&, const EventRestorationPlan&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<EventRestorationPlan>) {
  using json::field;
  using R = EventRestorationPlan;
  return json::record("EventRestorationPlan",
                      field("event_id", &R::event_id),
                      field("changes", &R::changes),
                      field("needs_confirmation", &R::needs_confirmation),
                      field("fingerprint", &R::fingerprint));
}
// clang-format on

// Something of a past state that cannot be put back, and why.
struct RestorationSkip {
  std::string kind{};  // "property", "relation" or "tag"
  std::optional<std::string> name{};
  std::optional<std::string> property_name{};
  std::string reason{};

  friend bool operator==(const RestorationSkip&, const RestorationSkip&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<RestorationSkip>) {
  using json::field;
  using R = RestorationSkip;
  return json::record("RestorationSkip",
                      field("kind", &R::kind),
                      field("name", &R::name),
                      field("property_name", &R::property_name),
                      field("reason", &R::reason));
}
// clang-format on

// What restoring an object to a moment would do.
struct PointRestorationPlan {
  std::int64_t at_ms = 0;
  std::vector<RestorationChange> changes{};
  std::vector<RestorationSkip> skipped{};
  std::vector<std::string> untouched_properties{};
  std::optional<std::string> past_type_name{};
  bool relation_order_not_restored = false;
  bool beyond_history_depth = false;
  std::string fingerprint{};

  friend bool operator==(const PointRestorationPlan&, const PointRestorationPlan&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<PointRestorationPlan>) {
  using json::field;
  using R = PointRestorationPlan;
  return json::record("PointRestorationPlan",
                      field("at_ms", &R::at_ms),
                      field("changes", &R::changes),
                      field("skipped", &R::skipped),
                      field("untouched_properties", &R::untouched_properties),
                      field("past_type_name", &R::past_type_name),
                      field("relation_order_not_restored", &R::relation_order_not_restored),
                      field("beyond_history_depth", &R::beyond_history_depth),
                      field("fingerprint", &R::fingerprint));
}
// clang-format on

// What a restoration wrote. The empty outcome (no event) means nothing was.
struct RestorationOutcome {
  std::optional<std::string> restoration_event_id{};
  std::optional<std::string> renamed_to{};
  bool values_changed = false;
  bool tags_changed = false;

  friend bool operator==(const RestorationOutcome&, const RestorationOutcome&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<RestorationOutcome>) {
  using json::field;
  using R = RestorationOutcome;
  return json::record("RestorationOutcome",
                      field("restoration_event_id", &R::restoration_event_id),
                      field("renamed_to", &R::renamed_to),
                      field("values_changed", &R::values_changed),
                      field("tags_changed", &R::tags_changed));
}
// clang-format on

// A tag or a relation target with its label.
struct SnapshotRef {
  std::string id{};
  std::optional<std::string> name{};

  friend bool operator==(const SnapshotRef&, const SnapshotRef&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<SnapshotRef>) {
  using json::field;
  return json::record("SnapshotRef", field("id", &SnapshotRef::id), field("name", &SnapshotRef::name));
}
// clang-format on

// One property of an object at a past moment.
struct SnapshotProperty {
  std::string definition_id{};
  std::optional<std::string> name{};
  std::optional<std::string> value_kind{};
  std::optional<std::string> container_kind{};
  std::optional<std::string> raw_value{};
  std::vector<SnapshotRef> targets{};
  bool definition_exists = false;
  bool is_local = false;

  friend bool operator==(const SnapshotProperty&, const SnapshotProperty&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<SnapshotProperty>) {
  using json::field;
  using R = SnapshotProperty;
  return json::record("SnapshotProperty",
                      field("definition_id", &R::definition_id),
                      field("name", &R::name),
                      field("value_kind", &R::value_kind),
                      field("container_kind", &R::container_kind),
                      field("raw_value", &R::raw_value),
                      field("targets", &R::targets),
                      field("definition_exists", &R::definition_exists),
                      field("is_local", &R::is_local));
}
// clang-format on

// An object as it was at a moment, every id with a readable label.
struct ObjectSnapshot {
  std::string object_id{};
  std::int64_t at_ms = 0;
  std::optional<std::string> name{};
  std::optional<std::string> object_type_id{};
  std::optional<std::string> object_type_name{};
  std::vector<SnapshotProperty> properties{};
  std::vector<SnapshotRef> tags{};
  bool anchored = false;

  friend bool operator==(const ObjectSnapshot&, const ObjectSnapshot&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<ObjectSnapshot>) {
  using json::field;
  using R = ObjectSnapshot;
  return json::record("ObjectSnapshot",
                      field("object_id", &R::object_id),
                      field("at_ms", &R::at_ms),
                      field("name", &R::name),
                      field("object_type_id", &R::object_type_id),
                      field("object_type_name", &R::object_type_name),
                      field("properties", &R::properties),
                      field("tags", &R::tags),
                      field("anchored", &R::anchored));
}
// clang-format on

}  // namespace ombrel
