/*
 * Reads the members table with one statement per function on the caller's connection, turning a
 * failed statement into the Result's error.
 */
#include "core/query/members_rows.hpp"

#include "core/query/record_rows.hpp"

namespace ombrel::members {

Result<bool> member_exists(db::Connection& conn, std::string_view username) {
  return db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM members WHERE username = ?1)", {username},
                          db::column_boolean);
}

// An unknown username gives an empty optional inside a successful Result.
Result<std::optional<std::string>> get_member_role(db::Connection& conn, std::string_view username) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT role FROM members WHERE username = ?1", {username}, db::column_text));
}

Result<std::int64_t> count_members(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT COUNT(*) FROM members", {}, db::column_integer);
}

Result<std::vector<Member>> list_members(db::Connection& conn) {
  // COALESCE turns a NULL email into an empty string. Members who joined at the same moment are
  // ordered by name.
  return db::read_all_rows(
      conn,
      "SELECT username, name, COALESCE(email, ''), role, profile_id FROM members ORDER BY joined_at, name",
      {}, db::row_reader<Member>);
}

}  // namespace ombrel::members
