// The records of the server's replies that the client reads back: an
// invitation just made, a join, the presence list, a protocol refusal, the
// edits a push set aside and a whole version. One field table per record
// serves the server's writer and the client's reader.
//
// Reading follows the field tables: an object with its keys in any order
// (unknown keys skipped, a repeated one refused) or an array in field order.
// A present profile may stop after its id, a presence list after its count;
// `role` of a join is free text, not a MemberRole. A version is read from
// an object only.
//
// Thread safety: plain values, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/access.hpp"
#include "core/records/history.hpp"
#include "json/record.hpp"

namespace ombrel {

struct InvitationCreated {
  Invitation invitation;
  std::string secret;
  friend bool operator==(const InvitationCreated&, const InvitationCreated&) = default;
};
constexpr auto describe(std::type_identity<InvitationCreated>) {
  using json::field;
  return json::record("InvitationCreated", field("invitation", &InvitationCreated::invitation),
                      field("secret", &InvitationCreated::secret));
}

// `role` is the member's text, not a MemberRole.
struct JoinResponse {
  std::string token;
  std::string role;
  friend bool operator==(const JoinResponse&, const JoinResponse&) = default;
};
constexpr auto describe(std::type_identity<JoinResponse>) {
  using json::field;
  return json::record("JoinResponse", field("token", &JoinResponse::token),
                      field("role", &JoinResponse::role));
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
                      field("name", &PresentProfile::name).with_default(),
                      field("color", &PresentProfile::color).with_default());
}

struct PresenceSnapshot {
  std::uint32_t online = 0;
  std::vector<PresentProfile> profiles;
  friend bool operator==(const PresenceSnapshot&, const PresenceSnapshot&) = default;
};
constexpr auto describe(std::type_identity<PresenceSnapshot>) {
  using json::field;
  return json::record("PresenceSnapshot", field("online", &PresenceSnapshot::online),
                      field("profiles", &PresenceSnapshot::profiles).with_default());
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

// The edits of one thing that a push set aside because a peer's push, before
// they arrived, had moved the object to the trash (`reason` "trash") or
// deleted it for good ("purged"), or deleted the Type ("type_deleted") or
// the workstream ("workstream_deleted") they were made under, whose id
// `object_id` then holds; or because the object's restore failed on the
// server, its entry staying in the trash ("restore_failed"). A value typed
// on a property that a peer deleted meanwhile ("property_deleted"), or that
// does not convert to the kind a peer gave the property meanwhile
// ("property_kind_changed"), names its object and, in
// `property_definition_id`, the property (a key left out otherwise, as
// before it). A client reads a reason it does not know as edits set aside,
// without a why.
inline constexpr std::string_view kSetAsideTrash = "trash";
inline constexpr std::string_view kSetAsidePurged = "purged";
inline constexpr std::string_view kSetAsideTypeDeleted = "type_deleted";
inline constexpr std::string_view kSetAsideWorkstreamDeleted = "workstream_deleted";
inline constexpr std::string_view kSetAsideRestoreFailed = "restore_failed";
inline constexpr std::string_view kSetAsidePropertyDeleted = "property_deleted";
inline constexpr std::string_view kSetAsidePropertyKindChanged = "property_kind_changed";
// The object of an edit set aside so is gone from the server (trashed or
// purged): the edit's journal lines have nothing to stand on there.
inline constexpr bool set_aside_as_gone(std::string_view reason) {
  return reason == kSetAsideTrash || reason == kSetAsidePurged;
}
struct SetAsideEdit {
  std::string object_id;
  std::string reason;
  std::optional<std::string> property_definition_id = std::nullopt;
  // The journal lines of the edit pushed with it that the server stored not
  // (one it held already stays); a server from before names none and
  // stored them all.
  std::optional<std::vector<std::string>> events = std::nullopt;
  friend bool operator==(const SetAsideEdit&, const SetAsideEdit&) = default;
};
constexpr auto describe(std::type_identity<SetAsideEdit>) {
  using json::field;
  return json::record("SetAsideEdit", field("object_id", &SetAsideEdit::object_id),
                      field("reason", &SetAsideEdit::reason),
                      field("property_definition_id", &SetAsideEdit::property_definition_id)
                          .with_default()
                          .omitted_when_absent(),
                      field("events", &SetAsideEdit::events).with_default().omitted_when_absent());
}

// The body of a push's 200, when it set edits aside (otherwise the reply is
// a bare 204; a client from before reads neither).
struct PushReply {
  std::vector<SetAsideEdit> set_aside;
  friend bool operator==(const PushReply&, const PushReply&) = default;
};
constexpr auto describe(std::type_identity<PushReply>) {
  using json::field;
  return json::record("PushReply", field("set_aside", &PushReply::set_aside).with_default());
}

// A version whole: VersionMeta's keys, then its content bytes (an array of
// numbers, never a string) and its properties snapshot.
struct Version {
  std::string id;
  std::string target_id;
  std::string kind;
  std::optional<std::string> label;
  std::string title;
  std::vector<std::string> contributors;
  std::int64_t created_at = 0;
  std::optional<std::string> created_by;
  std::vector<std::uint8_t> data;
  std::optional<std::string> properties_snapshot;
  friend bool operator==(const Version&, const Version&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<Version>) {
  using json::field;
  return json::record("Version",
                      field("id", &Version::id),
                      field("target_id", &Version::target_id),
                      field("kind", &Version::kind),
                      field("label", &Version::label),
                      field("title", &Version::title),
                      field("contributors", &Version::contributors),
                      field("created_at", &Version::created_at),
                      field("created_by", &Version::created_by),
                      field("data", &Version::data),
                      field("properties_snapshot", &Version::properties_snapshot))
      .without_array_form();
}
// clang-format on

// Reads a whole version reply. An object only: `data` and
// `properties_snapshot` are read as they come; every other key is set aside
// with its value (read whole, within the depth budget) and then read as a
// VersionMeta, whose errors are reported at the end of the object. A missing
// `data` is reported before anything of the meta.
json::Result<Version> read_version_reply(std::string_view text);

}  // namespace ombrel
