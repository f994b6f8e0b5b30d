// The writes of the workspace's member list (`members`), beside its reads in
// core/query/members.hpp: the owner row of a new workspace, adding, updating,
// re-roling, linking and removing members by username, and the listing with
// its owner.
//
// A member's role here is only "owner" or "member" (`normalized_member_role`
// compares bytes: "Owner", "OWNER" and "admin" are all "member"); access
// roles belong to the tokens of core/access/auth.hpp. The username is the
// key; no constraint keeps it unique, so the test-then-write sequences
// (`ensure_owner_member`, `upsert_member_row`, `member_exists` then
// `insert_member`) rely on the caller holding the connection throughout.
// New rows get a random id and `joined_at` from the database clock; `color`
// is written once, at insertion.
//
// Every failure is a SQLite one; a missing row is not a failure.
//
// Thread safety: runs on its caller's connection, holds no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/access.hpp"

namespace ombrel {

// The colour of a member added by anyone but the workspace's creation.
inline constexpr std::string_view kMemberColor = "#8a8a8a";

// The member list with the username of its first owner ("" when none).
struct MemberList {
  std::string owner;
  std::vector<Member> members;
  friend bool operator==(const MemberList&, const MemberList&) = default;
};

// In joining order, ties by display name in byte order.
Result<MemberList> list_members_and_owner(db::Connection& conn);
// The first listed member with exactly this username.
Result<std::optional<Member>> find_member(db::Connection& conn, std::string_view username);

// Inserts the owner row when the table is empty; any row at all (even
// plain members only) leaves it untouched. `profile_id` stays NULL.
Status ensure_owner_member(db::Connection& conn, std::string_view username, std::string_view name,
                           std::string_view email, std::string_view color);
// True when some row changed: false when the row already has this profile
// id or no row has the username.
Result<bool> link_member_profile(db::Connection& conn, std::string_view username,
                                 std::string_view profile_id);
// A plain member; the caller has checked that the username is new.
Status insert_member(db::Connection& conn, std::string_view username, std::string_view name,
                     std::string_view email);
// Updates name, e-mail and role of an existing username (an absent profile
// id keeps the stored one; id and colour stay), or inserts it. `joined_at`
// is the server's for a pulled member; absent, a stored row keeps its own and
// a new one takes the database clock.
Status upsert_member_row(db::Connection& conn, std::string_view username, std::string_view name,
                         std::string_view email, std::string_view role,
                         const std::optional<std::string>& profile_id,
                         std::optional<std::int64_t> joined_at = std::nullopt);
Status set_member_row_role(db::Connection& conn, std::string_view username, std::string_view role);
// Every row of the username goes.
Status delete_member(db::Connection& conn, std::string_view username);

}  // namespace ombrel
