// The five request records that server routes take as JSON bodies, and their
// reader.
//
// Each record is read straight from the body text by its field table, in
// one pass and without a tree: an object (keys in any order, unknown keys
// skipped whatever they hold and however deep, uncounted by the depth
// budget) or an array of the fields in order (optional fields at the end may
// be cut). Only blanks may follow the record. A surplus element of the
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

#include "core/sync/requests.hpp"
#include "json/record.hpp"
#include "server/wire/body.hpp"

namespace ombrel::wire {

// The records are the client's too (core/sync/requests.hpp): one table each.
using ::ombrel::AccessRoleRequest;
using ::ombrel::CreateVersionRequest;
using ::ombrel::CreateWorkspaceRequest;
using ::ombrel::InvitationCreateRequest;
using ::ombrel::JoinRequest;
using ::ombrel::OwnerInfo;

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
