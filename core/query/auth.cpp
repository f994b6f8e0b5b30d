/*
 * Answers who has access to the workspace from the stored invitations and tokens. The lookups that
 * return a role filter dead rows in SQL and pass the role through strict_role, whose failure for
 * an unknown text absent_when_no_row turns into an empty optional. The two listings go through the
 * from_row readers instead, which map the role leniently. Nothing is written here, and where
 * expiry matters the caller supplies the time.
 */
#include "core/query/auth.hpp"

#include "core/db/columns.hpp"
namespace ombrel {

// Positions follow the SELECT in list_access_tokens, where the role stands at 3; a change to that
// column order must be repeated here.
template <>
Result<AccessGrant> db::from_row<AccessGrant>(const db::Row& row) {
  AccessGrant g;
  db::Columns c(row);
  c.read_as<std::string>(3, g.role, role_lenient)
      .read(0, g.id)
      .read(1, g.profile_id)
      .read(2, g.display_name)
      .read(4, g.invitation_id);
  c.read(5, g.created_at).read(6, g.last_used_at);
  return c.done(std::move(g));
}

// Positions follow the SELECT in list_invitations, where the role stands at 2; the two must change
// together.
template <>
Result<Invitation> db::from_row<Invitation>(const db::Row& row) {
  Invitation i;
  db::Columns c(row);
  c.read_as<std::string>(2, i.role, role_lenient)
      .read(0, i.id)
      .read(1, i.label)
      .read(3, i.created_by)
      .read(4, i.created_at);
  c.read(5, i.expires_at).read(6, i.max_uses).read(7, i.use_count);
  return c.done(std::move(i));
}

namespace {

// Reads a role strictly; an unknown text is the "no row" failure, so the
// absent policy takes it as no row.
Result<MemberRole> strict_role(const db::Row& row, int index) {
  auto text = row.text(index);
  if (!text) return fail(text.error());
  auto role = role_strict(*text);
  // A stored role such as 'superuser' thus ends as no value, whereas a failure to read the text
  // keeps its own error.
  if (!role) return fail(CoreError::sqlite(DbError::no_rows()));
  return *role;
}

}  // namespace

Result<std::optional<UsableInvitation>> read_usable_invitation(db::Connection& conn,
                                                               std::string_view secret_hash,
                                                               std::int64_t now) {
  // Expiry is exclusive: with expires_at 100, a `now` of 99 redeems and 100 does not. NULL in
  // expires_at or max_uses means no limit, and without the IS NULL arms the comparison with NULL
  // would drop the row. The read doesn't count as a use: use_count stays as it was.
  return db::absent_when_no_row(
      db::read_one_row(conn,
                       "SELECT id, role FROM invitations WHERE secret_hash = ?1 AND revoked_at IS NULL AND "
                       "(expires_at IS NULL OR "
                       "expires_at > ?2) AND (max_uses IS NULL OR use_count < max_uses)",
                       {secret_hash, now}, [](const db::Row& row) -> Result<UsableInvitation> {
                         auto id = row.text(0);
                         if (!id) return fail(id.error());
                         auto role = strict_role(row, 1);
                         if (!role) return fail(role.error());
                         return UsableInvitation{std::move(*id), *role};
                       }));
}

Result<std::optional<LiveToken>> read_live_token_by_hash(db::Connection& conn, std::string_view token_hash) {
  return db::absent_when_no_row(db::read_one_row(
      conn, "SELECT id, role, profile_id, last_used_at FROM access_tokens WHERE token_hash = ?1 AND revoked_at IS NULL",
      {token_hash}, [](const db::Row& row) -> Result<LiveToken> {
        auto id = row.text(0);
        if (!id) return fail(id.error());
        auto role = strict_role(row, 1);
        if (!role) return fail(role.error());
        auto profile = row.text(2);
        if (!profile) return fail(profile.error());
        auto used = row.optional_integer(3);
        // Tests the read and not the value: a token that was never used gives a good result
        // holding an empty optional, which is passed on.
        if (!used) return fail(used.error());
        return LiveToken{std::move(*id), *role, std::move(*profile), *used};
      }));
}

// False for a live token as well as for an unknown digest; read_live_token_by_hash tells these two
// apart.
Result<bool> read_token_revoked(db::Connection& conn, std::string_view token_hash) {
  return db::read_one_row(
      conn, "SELECT EXISTS(SELECT 1 FROM access_tokens WHERE token_hash = ?1 AND revoked_at IS NOT NULL)",
      {token_hash}, db::column_boolean);
}

// Keyed by the token's id and not its digest, so a caller that kept the id can read the current
// role again; a revocation since then gives no value.
Result<std::optional<MemberRole>> read_live_token_role(db::Connection& conn, std::string_view token_id) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT role FROM access_tokens WHERE id = ?1 AND revoked_at IS NULL",
                       {token_id}, [](const db::Row& row) { return strict_role(row, 0); }));
}

// Owner tokens don't count, so a workspace where only the owner holds a token is closed. The
// invitation conditions repeat those of read_usable_invitation and must change with them.
Result<bool> workspace_has_open_access(db::Connection& conn, std::int64_t now) {
  return db::read_one_row(
      conn,
      "SELECT EXISTS ( SELECT 1 FROM invitations WHERE revoked_at IS NULL AND (expires_at IS NULL "
      "OR expires_at > ?1) AND (max_uses IS NULL OR use_count < max_uses) ) OR EXISTS ( SELECT 1 "
      "FROM access_tokens WHERE revoked_at IS NULL AND role <> 'owner' )",
      {now}, db::column_boolean);
}

// The comparison role = 'owner' yields 1 or 0, so DESC puts owners first whatever their age.
Result<std::vector<AccessGrant>> list_access_tokens(db::Connection& conn) {
  return db::read_all_rows(
      conn,
      "SELECT id, profile_id, display_name, role, invitation_id, created_at, last_used_at FROM "
      "access_tokens WHERE revoked_at IS NULL ORDER BY (role = 'owner') DESC, created_at DESC, id",
      {}, db::row_reader<AccessGrant>);
}

Result<std::vector<Invitation>> list_invitations(db::Connection& conn) {
  return db::read_all_rows(
      conn,
      "SELECT id, label, role, created_by, created_at, expires_at, max_uses, use_count FROM "
      "invitations WHERE revoked_at IS NULL ORDER BY created_at DESC, id",
      {}, db::row_reader<Invitation>);
}

Result<bool> read_pending_owner_claim(db::Connection& conn, std::string_view token_hash) {
  return db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM pending_owner_claims WHERE token_hash = ?1)",
                          {token_hash}, db::column_boolean);
}

// LIMIT 1 settles the case of several owner rows with the same profile. A profile borne only by
// members of other roles gives no value.
Result<std::optional<std::string>> read_owner_name_of_profile(db::Connection& conn,
                                                              std::string_view profile_id) {
  return db::absent_when_no_row(db::read_one_row(
      conn, "SELECT name FROM members WHERE role = 'owner' AND profile_id = ?1 ORDER BY joined_at LIMIT 1",
      {profile_id}, db::column_text));
}

}  // namespace ombrel
