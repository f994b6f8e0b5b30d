// The bodies the sync client sends to a workspace server, and their writer.
//
//   InvitationCreateRequest  POST  /workspace/:id/invitations
//   (operation batch)        POST  /workspace/:id/push
//   AccessRoleRequest        PATCH /workspace/:id/accesses/:access_id
//   JoinRequest              POST  /workspace/:id/join
//   CreateVersionRequest     POST  /workspace/:id/versions/:target_id (VersionAgain within)
//   CreateWorkspaceRequest   POST  /workspace/:id/create
//
// One field table per record, read by the server (server/wire/requests.hpp)
// and written here. A body is compact JSON, keys in table order, every key
// present, an absent value as null; the push body is a JSON array of the ops
// in the order given, each op exactly as the queue stores it ("kind" first),
// nothing reordered, merged or filtered.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sync/metadata_op.hpp"
#include "json/record.hpp"

namespace ombrel {

struct OwnerInfo {
  std::string id;
  std::string username;
  std::string display_name;
  std::string email;
  std::string color;
  friend bool operator==(const OwnerInfo&, const OwnerInfo&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<OwnerInfo>) {
  using json::field;
  return json::record("OwnerInfo",
                      field("id", &OwnerInfo::id),
                      field("username", &OwnerInfo::username),
                      field("display_name", &OwnerInfo::display_name),
                      field("email", &OwnerInfo::email),
                      field("color", &OwnerInfo::color));
}
// clang-format on

struct CreateWorkspaceRequest {
  OwnerInfo owner;
  std::string token;
  friend bool operator==(const CreateWorkspaceRequest&, const CreateWorkspaceRequest&) = default;
};
constexpr auto describe(std::type_identity<CreateWorkspaceRequest>) {
  using json::field;
  return json::record("CreateWorkspaceRequest", field("owner", &CreateWorkspaceRequest::owner),
                      field("token", &CreateWorkspaceRequest::token));
}

struct InvitationCreateRequest {
  std::string label;
  std::string role;
  std::optional<std::int64_t> lifetime_seconds;
  std::optional<std::int64_t> max_uses;
  friend bool operator==(const InvitationCreateRequest&, const InvitationCreateRequest&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<InvitationCreateRequest>) {
  using json::field;
  return json::record("InvitationCreateRequest",
                      field("label", &InvitationCreateRequest::label),
                      field("role", &InvitationCreateRequest::role),
                      field("lifetime_seconds", &InvitationCreateRequest::lifetime_seconds).with_default(),
                      field("max_uses", &InvitationCreateRequest::max_uses).with_default());
}
// clang-format on

struct JoinRequest {
  std::string secret;
  std::string profile_id;
  std::string display_name;
  friend bool operator==(const JoinRequest&, const JoinRequest&) = default;
};
constexpr auto describe(std::type_identity<JoinRequest>) {
  using json::field;
  return json::record("JoinRequest", field("secret", &JoinRequest::secret),
                      field("profile_id", &JoinRequest::profile_id),
                      field("display_name", &JoinRequest::display_name));
}

struct AccessRoleRequest {
  std::string role;
  friend bool operator==(const AccessRoleRequest&, const AccessRoleRequest&) = default;
};
constexpr auto describe(std::type_identity<AccessRoleRequest>) {
  return json::record("AccessRoleRequest", json::field("role", &AccessRoleRequest::role));
}

// A named version its maker's copy sends again after a server put back
// lost it: what the server stored, so that it is made again as it was. Its
// id is the key: a server that holds it, or deleted it, makes none.
struct VersionAgain {
  std::string id;
  std::string title;
  std::vector<std::string> contributors;
  std::int64_t created_at = 0;
  std::vector<std::uint8_t> data;
  std::optional<std::string> properties_snapshot;
  friend bool operator==(const VersionAgain&, const VersionAgain&) = default;
};
constexpr auto describe(std::type_identity<VersionAgain>) {
  using json::field;
  return json::record("VersionAgain", field("id", &VersionAgain::id), field("title", &VersionAgain::title),
                      field("contributors", &VersionAgain::contributors),
                      field("created_at", &VersionAgain::created_at), field("data", &VersionAgain::data),
                      field("properties_snapshot", &VersionAgain::properties_snapshot));
}

struct CreateVersionRequest {
  std::string kind;
  std::optional<std::string> label;
  std::optional<std::string> created_by;
  std::optional<VersionAgain> again;  // none: a new version of the server's content
  friend bool operator==(const CreateVersionRequest&, const CreateVersionRequest&) = default;
};
constexpr auto describe(std::type_identity<CreateVersionRequest>) {
  using json::field;
  return json::record("CreateVersionRequest", field("kind", &CreateVersionRequest::kind),
                      field("label", &CreateVersionRequest::label).with_default(),
                      field("created_by", &CreateVersionRequest::created_by).with_default(),
                      field("again", &CreateVersionRequest::again).with_default());
}

inline constexpr std::string_view kJsonContentType = "application/json";

// A request's body and headers as the client prepares them.
struct OutgoingBody {
  std::string text;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Writes the record as the body and adds "content-type: application/json"
// unless the request already names a content type (names in any case).
template <class T>
void attach_json_body(OutgoingBody& request, const T& record);
void attach_push_body(OutgoingBody& request, std::span<const MetadataOp> ops);

// The compact texts alone.
template <class T>
std::string request_body_text(const T& record);
std::string push_body_text(std::span<const MetadataOp> ops);

}  // namespace ombrel
