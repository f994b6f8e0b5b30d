// The records of workspace membership and access: members, the access
// roles of tokens, invitations and peers, and the live tokens and
// invitations as the server lists them.
//
// Plain aggregates with their field tables, like core/records/object_model.hpp.
//
// Thread safety: plain values, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/enumeration.hpp"
#include "json/record.hpp"

namespace ombrel {

// A member of a workspace. `role` is the member list's text, "owner" or
// "member"; access roles are `MemberRole`.
struct Member {
  std::string username{};
  std::string display_name{};
  std::string email{};
  std::string role{};
  std::optional<std::string> profile_id{};  // absent when not given on reading
  // When the member joined on the server, seconds since the epoch, as its
  // snapshot carries it: every copy orders its list by the server's. Absent
  // elsewhere, and from servers that do not send it.
  std::optional<std::int64_t> joined_at{};

  friend bool operator==(const Member&, const Member&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<Member>) {
  using json::field;
  return json::record("Member",
                      field("username", &Member::username),
                      field("display_name", &Member::display_name),
                      field("email", &Member::email),
                      field("role", &Member::role),
                      field("profile_id", &Member::profile_id).with_default(),
                      field("joined_at", &Member::joined_at).with_default().omitted_when_absent());
}
// clang-format on

// The access role of a token, an invitation or a connected peer, from the most
// rights to the fewest; the order is the one role filters compare.
// In JSON one of its four lower-case names; any other string is an unknown
// variant naming the four in order.
enum class MemberRole { Owner, Admin, Editor, Viewer };
constexpr auto describe(std::type_identity<MemberRole>) {
  return json::enumeration<MemberRole>("MemberRole", {{"owner", MemberRole::Owner},
                                                      {"admin", MemberRole::Admin},
                                                      {"editor", MemberRole::Editor},
                                                      {"viewer", MemberRole::Viewer}});
}

// "owner", "admin", "editor", "viewer".
std::string_view member_role_name(MemberRole role);
std::optional<MemberRole> member_role_from_name(std::string_view name);

// A live access token as the server lists it (the digest is never read back).
struct AccessGrant {
  std::string id;
  std::string profile_id;
  std::string display_name;
  MemberRole role = MemberRole::Viewer;
  std::optional<std::string> invitation_id;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_used_at;
  friend bool operator==(const AccessGrant&, const AccessGrant&) = default;
};

// clang-format off
constexpr auto describe(std::type_identity<AccessGrant>) {
  using json::field;
  return json::record("AccessGrant",
                      field("id", &AccessGrant::id),
                      field("profile_id", &AccessGrant::profile_id),
                      field("display_name", &AccessGrant::display_name),
                      field("role", &AccessGrant::role),
                      field("invitation_id", &AccessGrant::invitation_id),
                      field("created_at", &AccessGrant::created_at),
                      field("last_used_at", &AccessGrant::last_used_at));
}
// clang-format on

// A live invitation as the server lists it (the digest is never read back).
struct Invitation {
  std::string id;
  std::string label;
  MemberRole role = MemberRole::Viewer;
  std::string created_by;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> expires_at;
  std::optional<std::int64_t> max_uses;
  std::int64_t use_count = 0;
  friend bool operator==(const Invitation&, const Invitation&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<Invitation>) {
  using json::field;
  return json::record("Invitation",
                      field("id", &Invitation::id),
                      field("label", &Invitation::label),
                      field("role", &Invitation::role),
                      field("created_by", &Invitation::created_by),
                      field("created_at", &Invitation::created_at),
                      field("expires_at", &Invitation::expires_at),
                      field("max_uses", &Invitation::max_uses),
                      field("use_count", &Invitation::use_count));
}
// clang-format on

// Role texts: the strict reading (access checks) knows only the four roles;
// the lenient one (listings) takes any other text as viewer.
std::optional<MemberRole> role_strict(std::string_view text);
MemberRole role_lenient(std::string_view text);
// The member listing's role: "owner" stays, every other text is "member".
std::string normalized_member_role(std::string_view stored);

}  // namespace ombrel
