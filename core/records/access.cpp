/*
 * Maps roles to their texts and back through the table that describe builds for MemberRole, so a
 * role added there is known to both directions.
 */
#include "core/records/access.hpp"

namespace ombrel {

std::string_view member_role_name(MemberRole role) { return json::Codec<MemberRole>::name_of(role); }

std::optional<MemberRole> member_role_from_name(std::string_view name) {
  constexpr auto& roles = json::description<MemberRole>;
  // The position of the matching name also picks the role: "editor" is at 2, and values[2] is
  // Editor.
  auto index = json::variant_index(name, roles.names);
  if (!index) return std::nullopt;
  return roles.values[*index];
}

std::optional<MemberRole> role_strict(std::string_view text) { return member_role_from_name(text); }

MemberRole role_lenient(std::string_view text) {
  const auto role = role_strict(text);
  return role ? *role : MemberRole::Viewer;
}

std::string normalized_member_role(std::string_view stored) { return stored == "owner" ? "owner" : "member"; }

}  // namespace ombrel
