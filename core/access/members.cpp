/*
 * Runs the member table's SQL and passes each database error on in the returned Result or Status.
 * The lookups scan the full listing from `list_members` in C++, so they share its order and its
 * reading of roles, while the writes address rows by username in SQL. Some writes first ask a
 * question (a count or an existence test) and act on the answer in a second statement, so no other
 * write may come between the two.
 */
#include "core/access/members.hpp"

#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"
#include "core/query/members.hpp"

namespace ombrel {

Result<MemberList> list_members_and_owner(db::Connection& conn) {
  auto members = list_members(conn);
  if (!members) return fail(members.error());
  MemberList list{.owner = {}, .members = std::move(*members)};
  // Stopping at the first match makes listing order decide between several owners: of two who
  // joined at 5 and 9, the one from 5 is named.
  for (const auto& m : list.members) {
    if (m.role == "owner") {
      list.owner = m.username;
      break;
    }
  }
  return list;
}

Result<std::optional<Member>> find_member(db::Connection& conn, std::string_view username) {
  auto members = list_members(conn);
  if (!members) return fail(members.error());
  for (auto& m : *members) {
    if (m.username == username) return std::optional<Member>(std::move(m));
  }
  return std::optional<Member>();
}

Status ensure_owner_member(db::Connection& conn, std::string_view username, std::string_view name,
                           std::string_view email, std::string_view color) {
  auto count = count_members(conn);
  if (!count) return fail(count.error());
  // A table that already has rows counts as success, so a repeated call is harmless.
  if (*count != 0) return {};
  const std::string id = new_uuid_v4();
  return db::run(conn,
                 "INSERT INTO members (id, username, name, email, color, role, joined_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, 'owner', strftime('%s', 'now'))",
                 {id, username, name, email, color});
}

Result<bool> link_member_profile(db::Connection& conn, std::string_view username,
                                 std::string_view profile_id) {
  // `IS NOT` treats NULL as an ordinary value, so a row with no profile yet counts as different
  // and gets linked; with `<>` the comparison would yield NULL and skip it.
  auto changed =
      db::execute(conn, "UPDATE members SET profile_id = ?2 WHERE username = ?1 AND profile_id IS NOT ?2",
                  {username, profile_id});
  if (!changed) return fail(changed.error());
  return *changed > 0;
}

Status insert_member(db::Connection& conn, std::string_view username, std::string_view name,
                     std::string_view email) {
  const std::string id = new_uuid_v4();
  return db::run(conn,
                 "INSERT INTO members (id, username, name, email, color, role, joined_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, 'member', strftime('%s', 'now'))",
                 {id, username, name, email, kMemberColor});
}

Status upsert_member_row(db::Connection& conn, std::string_view username, std::string_view name,
                         std::string_view email, std::string_view role,
                         const std::optional<std::string>& profile_id, std::optional<std::int64_t> joined_at) {
  auto exists = member_exists(conn, username);
  if (!exists) return fail(exists.error());
  const std::string stored_role = normalized_member_role(role);
  if (*exists) {
    // An absent optional arrives as NULL and COALESCE falls back to the row's own value, where a
    // plain assignment would erase it.
    return db::run(
        conn,
        "UPDATE members SET name = ?2, email = ?3, role = ?4, profile_id = COALESCE(?5, profile_id), "
        "joined_at = COALESCE(?6, joined_at) WHERE username = ?1",
        {username, name, email, stored_role, profile_id, joined_at});
  }
  const std::string id = new_uuid_v4();
  // Parameters bind by number, not by their place in the text: `joined_at` is eighth in the list,
  // hence ?8, although it is used before ?7.
  return db::run(conn,
                 "INSERT INTO members (id, username, name, email, color, role, joined_at, profile_id) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, COALESCE(?8, strftime('%s', 'now')), ?7)",
                 {id, username, name, email, kMemberColor, stored_role, profile_id, joined_at});
}

Status set_member_row_role(db::Connection& conn, std::string_view username, std::string_view role) {
  const std::string stored_role = normalized_member_role(role);
  return db::run(conn, "UPDATE members SET role = ?2 WHERE username = ?1", {username, stored_role});
}

Status delete_member(db::Connection& conn, std::string_view username) {
  return db::run(conn, "DELETE FROM members WHERE username = ?1", {username});
}

}  // namespace ombrel
