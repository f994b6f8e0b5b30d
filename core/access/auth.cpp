/*
 * Grants, checks and withdraws access to a workspace through its SQLite tables of tokens,
 * invitations and pending owner claims. A clear secret is hashed before it reaches a query, so
 * lookups compare digests. Redeeming, claiming and provisioning all end in insert_access_token,
 * which opens no transaction of its own: those callers open a scope with begin_write first and
 * commit it last. Any return before the commit drops the scope and undoes its writes, so a new
 * step belongs between the two.
 */
#include "core/access/auth.hpp"

#include "core/access/members.hpp"
#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"
#include "core/schema/metadata_revision.hpp"

namespace ombrel {

namespace {

// Counted in bytes. The refusal text in check_owner_token spells the number out, so the two change
// together.
constexpr std::size_t kOwnerTokenMinLength = 32;

// A scope that reads before it writes: take the write lock at once when the
// transaction is ours, so another connection cannot slip in between.
Result<db::TransactionScope> begin_write(db::Connection& conn) {
  return db::TransactionScope::begin(conn, {.mode = db::TransactionMode::Immediate});
}

}  // namespace

Result<std::optional<LiveAccess>> find_access_token_by_hash(db::Connection& conn, std::string_view token) {
  return read_live_token_by_hash(conn, access_token_hash(token));
}

// The second read runs only when no live token matches, and tells a revoked token from one that
// was never issued. Neither of those verdicts carries an access.
Result<TokenVerdict> verify_access_token(db::Connection& conn, std::string_view token) {
  auto live = find_access_token_by_hash(conn, token);
  if (!live) return fail(live.error());
  if (*live) return TokenVerdict{TokenVerdict::Kind::Live, std::move(*live)};
  auto revoked = read_token_revoked(conn, access_token_hash(token));
  if (!revoked) return fail(revoked.error());
  return TokenVerdict{*revoked ? TokenVerdict::Kind::Revoked : TokenVerdict::Kind::NotFound, std::nullopt};
}

Result<std::optional<LiveAccess>> touch_access_token(db::Connection& conn, std::string_view token,
                                                     std::int64_t now, const StampWrite& around) {
  auto live = find_access_token_by_hash(conn, token);
  // A failed read, a token that is not live and a stamp already equal to `now` all return here
  // without a write. Two calls at 1234 update the row once.
  if (!live || !*live || (*live)->last_used_at == now) return live;
  // Captures by reference, so `around` has to run it before returning and must not keep it.
  const std::function<Status()> write = [&] {
    return db::run(conn, "UPDATE access_tokens SET last_used_at = ?2 WHERE id = ?1", {(*live)->id, now});
  };
  // The result is stamped whenever this succeeds, so an `around` that reports success must really
  // have run the write.
  if (auto r = around ? around(write) : write(); !r) return fail(r.error());
  (*live)->last_used_at = now;
  return live;
}

Result<std::optional<MemberRole>> access_token_role(db::Connection& conn, std::string_view access_id) {
  return read_live_token_role(conn, access_id);
}

// A token passed in is stored as it is, without a check of its length or characters. One whose
// digest is already in the table, even on a revoked row, fails on the UNIQUE digest.
Result<std::string> insert_access_token(db::Connection& conn, std::string_view profile_id,
                                        std::string_view display_name, MemberRole role,
                                        const std::optional<std::string>& invitation_id,
                                        const std::optional<std::string>& token, std::int64_t created_at) {
  std::string clear = token ? *token : generate_secret_token();
  const std::string id = new_uuid_v4();
  const std::string digest = access_token_hash(clear);
  if (auto r =
          db::run(conn,
                  "INSERT INTO access_tokens (id, token_hash, profile_id, display_name, role, invitation_id, "
                  "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                  {id, digest, profile_id, display_name, member_role_name(role), invitation_id, created_at});
      !r)
    return fail(r.error());
  return clear;
}

Result<bool> revoke_access_token(db::Connection& conn, std::string_view access_id, std::int64_t now) {
  auto role = access_token_role(conn, access_id);
  if (!role) return fail(role.error());
  // An unknown id and an already revoked one both end here, so the first revocation time is never
  // overwritten.
  if (!*role) return false;
  if (**role == MemberRole::Owner) return fail(CoreError::rule("L'accès du propriétaire ne se révoque pas."));
  if (auto r = db::run(conn, "UPDATE access_tokens SET revoked_at = ?2 WHERE id = ?1", {access_id, now}); !r)
    return fail(r.error());
  return true;
}

Result<bool> set_access_token_role(db::Connection& conn, std::string_view access_id, MemberRole role) {
  // Tested before the lookup, so asking for the owner role is refused even for an id that does not
  // exist.
  if (role == MemberRole::Owner) return fail(CoreError::rule("Le rôle propriétaire ne se donne pas."));
  // The current role is read under the write lock, so it cannot change between the owner test and
  // the update.
  auto scope = begin_write(conn);
  if (!scope) return fail(scope.error());
  auto current = access_token_role(conn, access_id);
  if (!current) return fail(current.error());
  if (!*current) return false;
  if (**current == MemberRole::Owner)
    return fail(CoreError::rule("Le rôle du propriétaire ne se change pas."));
  // Runs even when the role is already the one asked for; the revision then goes up as well and
  // the call returns true.
  if (auto r = db::run(conn, "UPDATE access_tokens SET role = ?2 WHERE id = ?1",
                       {access_id, member_role_name(role)});
      !r)
    return fail(r.error());
  // Without the bump the guest's next pull would be answered "unchanged"
  // and keep showing its old role.
  if (auto bumped = bump_metadata_revision(conn); !bumped) return fail(bumped.error());
  if (auto c = scope->commit(); !c) return fail(c.error());
  return true;
}

Result<InvitationCreated> create_invitation(db::Connection& conn, const NewInvitation& invitation,
                                            std::int64_t now) {
  // The role is tested before the use count: an owner invitation with zero uses is refused for its
  // role.
  if (invitation.role == MemberRole::Owner)
    return fail(CoreError::rule("Une invitation ne peut pas donner le rôle propriétaire."));
  if (invitation.max_uses && *invitation.max_uses < 1)
    return fail(CoreError::rule("Une invitation sert au moins une fois."));
  InvitationCreated created;
  Invitation& made = created.invitation;
  made.id = new_uuid_v4();
  made.label = invitation.label;
  made.role = invitation.role;
  made.created_by = invitation.created_by;
  made.created_at = now;
  made.expires_at = invitation.expires_at;
  made.max_uses = invitation.max_uses;
  // The clear secret goes only into the returned record; the table gets its digest.
  created.secret = generate_secret_token();
  const std::string digest = access_token_hash(created.secret);
  if (auto r = db::run(
          conn,
          "INSERT INTO invitations (id, secret_hash, label, role, created_by, created_at, expires_at, "
          "max_uses, use_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0)",
          {made.id, digest, invitation.label, member_role_name(invitation.role), invitation.created_by, now,
           invitation.expires_at, invitation.max_uses});
      !r)
    return fail(r.error());
  return created;
}

Result<std::optional<RedeemedInvitation>> redeem_invitation(db::Connection& conn, std::string_view secret,
                                                            std::string_view profile_id,
                                                            std::string_view display_name, std::int64_t now) {
  auto scope = begin_write(conn);
  if (!scope) return fail(scope.error());
  auto usable = read_usable_invitation(conn, access_token_hash(secret), now);
  if (!usable) return fail(usable.error());
  // Nothing usable is an ordinary empty result, and the scope ends with nothing written.
  if (!*usable) return std::optional<RedeemedInvitation>();
  // These are references into `usable`, which must stay alive until the return.
  const auto& [invitation_id, role] = **usable;
  // Counted before the token exists, which is sound only because both writes share the scope: if
  // the insert fails, the count goes back. With max_uses 1, the first redemption takes it from 0
  // to 1 and the next finds no usable invitation.
  if (auto r =
          db::run(conn, "UPDATE invitations SET use_count = use_count + 1 WHERE id = ?1", {invitation_id});
      !r)
    return fail(r.error());
  auto token = insert_access_token(conn, profile_id, display_name, role, invitation_id, std::nullopt, now);
  if (!token) return fail(token.error());
  if (auto c = scope->commit(); !c) return fail(c.error());
  return std::optional<RedeemedInvitation>(RedeemedInvitation{std::move(*token), role});
}

// The revoked_at test lives in the UPDATE itself, so the number of changed rows is the answer and
// the first revocation time stays. An unknown id gives false; an expired but unrevoked invitation
// still gives true.
Result<bool> revoke_invitation(db::Connection& conn, std::string_view invitation_id, std::int64_t now) {
  auto changed =
      db::execute(conn, "UPDATE invitations SET revoked_at = ?2 WHERE id = ?1 AND revoked_at IS NULL",
                  {invitation_id, now});
  if (!changed) return fail(changed.error());
  return *changed > 0;
}

Result<std::optional<LiveAccess>> claim_legacy_owner(db::Connection& conn, std::string_view token,
                                                     std::string_view profile_id, std::int64_t now) {
  auto scope = begin_write(conn);
  if (!scope) return fail(scope.error());
  auto pending = read_pending_owner_claim(conn, access_token_hash(token));
  if (!pending) return fail(pending.error());
  if (!*pending) return std::optional<LiveAccess>();
  auto owner_name = read_owner_name_of_profile(conn, profile_id);
  if (!owner_name) return fail(owner_name.error());
  // The token is pending but the profile is not an owner's: leaving here keeps the claims for a
  // later attempt.
  if (!*owner_name) return std::optional<LiveAccess>();
  // Stores the very token presented, so its holder goes on using it, now as the owner's access.
  auto inserted = insert_access_token(conn, profile_id, **owner_name, MemberRole::Owner, std::nullopt,
                                      std::string(token), now);
  if (!inserted) return fail(inserted.error());
  // Every pending claim goes: once the owner holds one, the other legacy
  // tokens of the workspace open nothing.
  if (auto r = db::run(conn, "DELETE FROM pending_owner_claims"); !r) return fail(r.error());
  // Read back before the commit, so a failure here undoes the claim too.
  auto access = find_access_token_by_hash(conn, token);
  if (!access) return fail(access.error());
  if (auto c = scope->commit(); !c) return fail(c.error());
  return access;
}

Status check_owner_token(std::string_view token) {
  bool visible = token.size() >= kOwnerTokenMinLength;
  // Accepts '!' to '~'; space (0x20) and DEL (0x7f) fall just outside. Bytes of non-ASCII text
  // fail whether char is signed (negative) or unsigned (above 0x7e).
  for (const char ch : token) visible = visible && ch >= 0x21 && ch <= 0x7e;
  if (!visible)
    return fail(
        CoreError::rule("Le jeton du propriétaire doit compter au moins 32 caractères ASCII visibles."));
  return {};
}

Status provision_workspace_owner(db::Connection& conn, const WorkspaceOwner& owner, std::string_view token,
                                 std::int64_t now) {
  if (auto checked = check_owner_token(token); !checked) return checked;
  auto scope = begin_write(conn);
  if (!scope) return fail(scope.error());
  if (auto r = ensure_owner_member(conn, owner.username, owner.display_name, owner.email, owner.color); !r)
    return r;
  // The owner row carries the profile the owner token names from the start,
  // so a later claim or push cannot find it unlinked and tie it to another.
  if (auto linked = link_member_profile(conn, owner.username, owner.id); !linked) return fail(linked.error());
  auto inserted = insert_access_token(conn, owner.id, owner.display_name, MemberRole::Owner, std::nullopt,
                                      std::string(token), now);
  if (!inserted) return fail(inserted.error());
  // The commit's own status is the result: a failed commit means no owner was provisioned.
  return scope->commit();
}

// The deletes have no condition, so revoked, expired and used-up rows go as well.
Status clear_access_state(db::Connection& conn) {
  return conn.execute_batch(
      "DELETE FROM invitations; DELETE FROM access_tokens; DELETE FROM pending_owner_claims;");
}

}  // namespace ombrel
