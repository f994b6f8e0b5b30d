// The five request records that server routes take as JSON bodies, and their
// reader.
//
// Each record is read straight from the body text by its field table, in
// one pass and without a tree: an object (keys in any order, unknown keys
// skipped whatever they hold and however deep, uncounted by the depth
// budget) or an array of the fields in order (optional fields at the end may
// be cut). Bytes after the record are not examined. A surplus element of the
// array form is the syntax fault "trailing characters".
//
//   create               CreateWorkspaceRequest {owner: OwnerInfo, token}
//   invitations          InvitationCreateRequest {label, role, lifetime_seconds?, max_uses?}
//   join                 JoinRequest {secret, profile_id, display_name}
//   accesses/:access_id  AccessRoleRequest {role}
//   versions/:target_id  CreateVersionRequest {kind, label?, created_by?}
//
// No value is judged beyond its JSON kind: roles, empty texts and negative
// counts are the handlers' to refuse.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"
#include "server/wire/body.hpp"

namespace ombrel::wire {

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

struct CreateVersionRequest {
  std::string kind;
  std::optional<std::string> label;
  std::optional<std::string> created_by;
  friend bool operator==(const CreateVersionRequest&, const CreateVersionRequest&) = default;
};
constexpr auto describe(std::type_identity<CreateVersionRequest>) {
  using json::field;
  return json::record("CreateVersionRequest", field("kind", &CreateVersionRequest::kind),
                      field("label", &CreateVersionRequest::label).with_default(),
                      field("created_by", &CreateVersionRequest::created_by).with_default());
}

template <class T>
concept RequestRecord = std::is_same_v<T, CreateWorkspaceRequest> || std::is_same_v<T, InvitationCreateRequest> ||
                        std::is_same_v<T, JoinRequest> || std::is_same_v<T, AccessRoleRequest> ||
                        std::is_same_v<T, CreateVersionRequest>;

// Reads the record from the body text, with the path of the value at fault.
template <RequestRecord T>
std::expected<T, BodyFault> read_request(std::string_view body);

// The whole intake of a request body: the Content-Type test (415 before the
// body is looked at), the size limit (413), then the reading (422 / 400).
template <RequestRecord T>
std::expected<T, BodyRefusal> read_request_body(std::optional<std::string_view> content_type, std::string_view body);

}  // namespace ombrel::wire
