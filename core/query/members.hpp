// The reads of the workspace's member list (`members`): existence, stored
// role, count and the listing, whose role is normalized to "owner" or
// "member" and whose missing e-mail reads as the empty text.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/columns.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "core/records/access.hpp"

namespace ombrel {

// Read with a reading of its own (see the reader).
template <>
Result<Member> db::from_row<Member>(const db::Row& row);

Result<bool> member_exists(db::Connection& conn, std::string_view username);
// The role as stored; no value for an unknown member.
Result<std::optional<std::string>> get_member_role(db::Connection& conn, std::string_view username);
Result<std::int64_t> count_members(db::Connection& conn);
// The user name of the first row linked to this profile: the member a
// copy's user is, and the one a push speaks for. None when no row is.
Result<std::optional<std::string>> username_of_profile(db::Connection& conn, std::string_view profile_id);
// In joining order, then by name.
Result<std::vector<Member>> list_members(db::Connection& conn);
// The same, each with its joining time: the server's list as its snapshot
// carries it, which every copy orders its own by.
Result<std::vector<Member>> list_members_with_joining(db::Connection& conn);

}  // namespace ombrel
