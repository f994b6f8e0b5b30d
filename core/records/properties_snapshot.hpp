// The properties snapshot kept beside each version of an object: its Type,
// its state (name, property values, relations, tags) and the display names of
// the ids that state mentions, read back from the `properties_snapshot` text.
//
// Reading follows the record rules of the core (object or positional form,
// exact keys, unknown keys skipped, a repeated field refused, the nesting
// limit, nothing after the document); maps and sets are filled as the text
// is scanned, kept in ascending byte order, a repeated map key keeping its
// last value and a repeated set member kept once.
//
// A snapshot that does not read, or whose `format_version` is not 1, counts
// as no snapshot: callers fall back (history replays the events, the content
// migration answers "not a whiteboard"); the error is never shown.
//
// Thread safety: pure functions over the given text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace ombrel {

struct ObjectState {
  std::optional<std::string> name{};
  std::map<std::string, std::string> property_values{};      // definition id -> stored value text
  std::map<std::string, std::set<std::string>> relations{};  // definition id -> target ids
  std::set<std::string> tag_ids{};

  friend bool operator==(const ObjectState&, const ObjectState&) = default;
};

// Display names of the ids a state mentions; every map may be left out.
struct SnapshotLabels {
  std::map<std::string, std::string> definitions{};
  std::map<std::string, std::string> tags{};
  std::map<std::string, std::string> objects{};

  friend bool operator==(const SnapshotLabels&, const SnapshotLabels&) = default;
};

struct PropertiesSnapshot {
  std::uint32_t format_version = 0;  // written as 1
  std::optional<std::string> object_type_id{};
  ObjectState state{};
  SnapshotLabels labels{};  // empty when left out

  friend bool operator==(const PropertiesSnapshot&, const PropertiesSnapshot&) = default;
};

inline constexpr std::uint32_t kPropertiesSnapshotFormat = 1;

constexpr auto describe(std::type_identity<ObjectState>) {
  using json::field;
  return json::record("ObjectState", field("name", &ObjectState::name),
                      field("property_values", &ObjectState::property_values),
                      field("relations", &ObjectState::relations), field("tag_ids", &ObjectState::tag_ids));
}

constexpr auto describe(std::type_identity<SnapshotLabels>) {
  using json::field;
  return json::record("SnapshotLabels", field("definitions", &SnapshotLabels::definitions).with_default(),
                      field("tags", &SnapshotLabels::tags).with_default(),
                      field("objects", &SnapshotLabels::objects).with_default());
}

constexpr auto describe(std::type_identity<PropertiesSnapshot>) {
  using json::field;
  return json::record("PropertiesSnapshot", field("format_version", &PropertiesSnapshot::format_version),
                      field("object_type_id", &PropertiesSnapshot::object_type_id),
                      field("state", &PropertiesSnapshot::state),
                      field("labels", &PropertiesSnapshot::labels).with_default());
}

// Reads a whole stored text as one snapshot, whatever its format version.
json::Result<PropertiesSnapshot> parse_properties_snapshot(std::string_view text);

// The snapshot callers may use: present, readable and of format 1; anything
// else is no snapshot.
std::optional<PropertiesSnapshot> usable_properties_snapshot(std::optional<std::string_view> stored);

}  // namespace ombrel
