// The server's reply records and the writer of every reply body.
//
// A reply is the compact JSON text of one record or list of records, written
// in one pass into one growing text by the records' field tables: every key
// in declaration order, none left out, absent values as null, empty lists as
// [], texts with the standard escapes only (json::write_string). The core
// records keep their own tables (core/records/); the ones here exist only on
// the wire.
//
// Writing cannot fail but for memory: the one failure, "failed to write whole
// buffer", is answered 500 as plain text.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/access.hpp"
#include "core/records/history.hpp"
#include "core/records/journal.hpp"
#include "core/records/object_model.hpp"
#include "json/record.hpp"

namespace ombrel::wire {

using ::ombrel::InvitationCreated;
using ::ombrel::Version;

// `role` is the member's text, not a MemberRole.
struct JoinResponse {
  std::string token;
  std::string role;
  friend bool operator==(const JoinResponse&, const JoinResponse&) = default;
};
constexpr auto describe(std::type_identity<JoinResponse>) {
  using json::field;
  return json::record("JoinResponse", field("token", &JoinResponse::token), field("role", &JoinResponse::role));
}

struct PresentProfile {
  std::string profile_id;
  std::string name;
  std::string color;
  friend bool operator==(const PresentProfile&, const PresentProfile&) = default;
};
constexpr auto describe(std::type_identity<PresentProfile>) {
  using json::field;
  return json::record("PresentProfile", field("profile_id", &PresentProfile::profile_id),
                      field("name", &PresentProfile::name), field("color", &PresentProfile::color));
}

struct PresenceSnapshot {
  std::uint32_t online = 0;
  std::vector<PresentProfile> profiles;
  friend bool operator==(const PresenceSnapshot&, const PresenceSnapshot&) = default;
};
constexpr auto describe(std::type_identity<PresenceSnapshot>) {
  using json::field;
  return json::record("PresenceSnapshot", field("online", &PresenceSnapshot::online),
                      field("profiles", &PresenceSnapshot::profiles));
}

// The body of a 426: the protocol level the server requires and its own.
struct OutdatedClient {
  std::uint32_t required = 0;
  std::uint32_t server = 0;
  friend bool operator==(const OutdatedClient&, const OutdatedClient&) = default;
};
constexpr auto describe(std::type_identity<OutdatedClient>) {
  using json::field;
  return json::record("OutdatedClient", field("required", &OutdatedClient::required),
                      field("server", &OutdatedClient::server));
}

// A trash entry as the snapshot lists it: its name and kind instead of its
// snapshot text.
struct TrashEntryMeta {
  std::string id;
  std::string original_entry_id;
  std::string name;
  std::string entry_kind;
  std::int64_t deleted_at = 0;
  std::optional<std::string> deleted_by;
  friend bool operator==(const TrashEntryMeta&, const TrashEntryMeta&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<TrashEntryMeta>) {
  using json::field;
  return json::record("TrashEntryMeta",
                      field("id", &TrashEntryMeta::id),
                      field("original_entry_id", &TrashEntryMeta::original_entry_id),
                      field("name", &TrashEntryMeta::name),
                      field("entry_kind", &TrashEntryMeta::entry_kind),
                      field("deleted_at", &TrashEntryMeta::deleted_at),
                      field("deleted_by", &TrashEntryMeta::deleted_by));
}
// clang-format on

struct ObjectValues {
  std::string object_id;
  std::vector<PropertyValue> values;
  std::vector<RelationValue> relations;
  friend bool operator==(const ObjectValues&, const ObjectValues&) = default;
};
constexpr auto describe(std::type_identity<ObjectValues>) {
  using json::field;
  return json::record("ObjectValues", field("object_id", &ObjectValues::object_id),
                      field("values", &ObjectValues::values), field("relations", &ObjectValues::relations));
}

struct ObjectReferences {
  std::string source_object_id;
  std::vector<std::string> target_object_ids;
  friend bool operator==(const ObjectReferences&, const ObjectReferences&) = default;
};
constexpr auto describe(std::type_identity<ObjectReferences>) {
  using json::field;
  return json::record("ObjectReferences", field("source_object_id", &ObjectReferences::source_object_id),
                      field("target_object_ids", &ObjectReferences::target_object_ids));
}

struct WhiteboardSearchText {
  std::string whiteboard_id;
  std::string text;
  friend bool operator==(const WhiteboardSearchText&, const WhiteboardSearchText&) = default;
};
constexpr auto describe(std::type_identity<WhiteboardSearchText>) {
  using json::field;
  return json::record("WhiteboardSearchText", field("whiteboard_id", &WhiteboardSearchText::whiteboard_id),
                      field("text", &WhiteboardSearchText::text));
}

struct ObjectEventsForObject {
  std::string object_id;
  std::vector<ObjectEvent> events;
  friend bool operator==(const ObjectEventsForObject&, const ObjectEventsForObject&) = default;
};
constexpr auto describe(std::type_identity<ObjectEventsForObject>) {
  using json::field;
  return json::record("ObjectEventsForObject", field("object_id", &ObjectEventsForObject::object_id),
                      field("events", &ObjectEventsForObject::events));
}

// The one failure of writing a reply.
struct ReplyFailure {
  static constexpr int status = 500;
  static constexpr std::string_view content_type = "text/plain; charset=utf-8";
  std::string text = "failed to write whole buffer";
  bool operator==(const ReplyFailure&) const = default;
};

inline constexpr std::string_view kJsonType = "application/json";

// The reply body of `value` (a record or a list of records).
template <class T>
std::expected<std::string, ReplyFailure> write_reply(const T& value) {
  try {
    std::string out;
    json::write(out, value);
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(ReplyFailure{});
  }
}

}  // namespace ombrel::wire
