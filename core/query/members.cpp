/*
 * Answers questions about the members table, from existence and role to the full listing. Both
 * listings share one row reader, which expects username, name, e-mail, role and profile id in that
 * order. The listing with joining times adds its column at the end, so the shared reader works on
 * it unchanged.
 */
#include "core/query/members.hpp"

#include "core/db/columns.hpp"
namespace ombrel {

template <>
Result<Member> db::from_row<Member>(const db::Row& row) {
  Member m;
  std::string role;
  db::Columns c(row);
  // The indexes follow the SELECT lists of the two listings; reordering columns there means
  // changing them here.
  c.read(3, role).read(0, m.username).read(1, m.display_name).read(2, m.email).read(4, m.profile_id);
  // Only the listings normalize the role; get_member_role returns the stored text.
  m.role = normalized_member_role(role);
  return c.done(std::move(m));
}

Result<bool> member_exists(db::Connection& conn, std::string_view username) {
  return db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM members WHERE username = ?1)", {username},
                          db::column_boolean);
}

Result<std::optional<std::string>> get_member_role(db::Connection& conn, std::string_view username) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT role FROM members WHERE username = ?1", {username}, db::column_text));
}

Result<std::optional<std::string>> username_of_profile(db::Connection& conn, std::string_view profile_id) {
  // LIMIT 1 without an ORDER BY: if several rows carry the profile, SQLite chooses which one
  // answers.
  return db::absent_when_no_row(db::read_one_row(conn, "SELECT username FROM members WHERE profile_id = ?1 LIMIT 1",
                                                 {profile_id}, db::column_text));
}

Result<std::int64_t> count_members(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT COUNT(*) FROM members", {}, db::column_integer);
}

Result<std::vector<Member>> list_members(db::Connection& conn) {
  // COALESCE lets the e-mail go into a plain string, as a NULL becomes the empty text.
  return db::read_all_rows(
      conn,
      "SELECT username, name, COALESCE(email, ''), role, profile_id FROM members ORDER BY joined_at, name",
      {}, db::row_reader<Member>);
}

Result<std::vector<Member>> list_members_with_joining(db::Connection& conn) {
  return db::read_all_rows(
      conn,
      "SELECT username, name, COALESCE(email, ''), role, profile_id, joined_at FROM members ORDER BY joined_at, name",
      {}, [](const db::Row& row) -> Result<Member> {
        auto member = db::from_row<Member>(row);
        if (!member) return member;
        // Index 5 is joined_at, just past the five columns the shared reader takes.
        auto joined = row.integer(5);
        if (!joined) return fail(joined.error());
        member->joined_at = *joined;
        return member;
      });
}

}  // namespace ombrel
