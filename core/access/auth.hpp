// The access state of a served workspace, beside its reads in
// core/query/auth.hpp: personal access tokens, invitations that are
// exchanged for them, the owner's token of a workspace created on a server,
// and the one-time claim of a token of the older shared-token scheme.
//
// No token or invitation secret is stored, only its SHA-256 digest
// (`access_token_hash`); the clear value exists only in the result of the
// operation that made it (`generate_secret_token`: 64 lowercase hex digits).
// Tokens never expire by themselves: only revocation ends them, and a
// revoked row stays, keeping its digest's UNIQUE slot. Rows of
// `access_tokens` and `invitations` are never deleted here.
//
// Refusals are `CoreError::Rule` with a user-facing French text (the server
// answers them 400); everything else is a SQLite failure. A missing row is a
// result (nothing, or false), never a failure. The operations that read
// before they write (`redeem_invitation`, `claim_legacy_owner`,
// `set_access_token_role`, `provision_workspace_owner`) are all or nothing:
// alone they run in a transaction of their own, inside a caller's
// transaction as a savepoint.
//
// Thread safety: runs on its caller's connection, holds no state. The
// server holds the workspace's connection for a whole call, so a test and
// its write (an invitation's use count, a role check) are never interleaved.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/digest.hpp"
#include "core/base/error.hpp"
#include "core/base/saturating.hpp"
#include "core/db/db.hpp"
#include "core/query/auth.hpp"
#include "core/records/access.hpp"
#include "core/records/replies.hpp"
#include "json/record.hpp"

namespace ombrel {

// A live access token found by its digest: its id, role and profile.
using LiveAccess = LiveToken;

// What a presented bearer token is worth.
struct TokenVerdict {
  enum class Kind { Live, Revoked, NotFound };
  Kind kind = Kind::NotFound;
  std::optional<LiveAccess> access;  // set exactly when Live
  friend bool operator==(const TokenVerdict&, const TokenVerdict&) = default;
};

struct NewInvitation {
  std::optional<std::int64_t> expires_at;  // none: never expires
  std::optional<std::int64_t> max_uses;    // none: no limit
  std::string label;                       // already trimmed and cut by the caller
  std::string created_by;                  // profile id of the creator
  MemberRole role = MemberRole::Viewer;
};

// InvitationCreated (a new invitation with its secret in clear, given out
// only there) is the reply record of core/records/replies.hpp.

// The personal token a redemption issued, in clear, with its role.
struct RedeemedInvitation {
  std::string token;
  MemberRole role = MemberRole::Viewer;
  friend bool operator==(const RedeemedInvitation&, const RedeemedInvitation&) = default;
};

// The creator of a workspace on a server, as its creation request names it.
struct WorkspaceOwner {
  std::string_view id;  // profile id
  std::string_view username;
  std::string_view display_name;
  std::string_view email;
  std::string_view color;
};

// The digest under which tokens, invitation secrets and legacy claims are
// stored: SHA-256 of the bytes exactly as presented.
inline std::string access_token_hash(std::string_view token) { return sha256_hex(token); }

Result<std::optional<LiveAccess>> find_access_token_by_hash(db::Connection& conn, std::string_view token);
Result<TokenVerdict> verify_access_token(db::Connection& conn, std::string_view token);
// Runs the write it is handed, for a caller that commits the last-use stamp
// its own way.
using StampWrite = std::function<Status(const std::function<Status()>& write)>;
// The live access of the token, its last use set to `now`; a token used again
// within the same second is not written again. `around` runs the write when
// given.
Result<std::optional<LiveAccess>> touch_access_token(db::Connection& conn, std::string_view token,
                                                     std::int64_t now, const StampWrite& around = {});
// The role of a live access id (the websocket's periodic re-check).
Result<std::optional<MemberRole>> access_token_role(db::Connection& conn, std::string_view access_id);
// Stores a new access token (a fresh one when `token` is none) and returns
// it in clear.
Result<std::string> insert_access_token(db::Connection& conn, std::string_view profile_id,
                                        std::string_view display_name, MemberRole role,
                                        const std::optional<std::string>& invitation_id,
                                        const std::optional<std::string>& token, std::int64_t created_at);
// False for an id with no live token; the owner's access refuses.
Result<bool> revoke_access_token(db::Connection& conn, std::string_view access_id, std::int64_t now);
// False for an id with no live token; giving or changing the owner's role
// refuses. A change bumps the metadata revision so that the guest's next
// pull brings its new role.
Result<bool> set_access_token_role(db::Connection& conn, std::string_view access_id, MemberRole role);

// The expiry of an invitation asked for with `lifetime_seconds`: now plus
// a positive lifetime (saturating), none for zero or less (never expires),
// seven days when the request names none.
inline constexpr std::int64_t kDefaultInvitationLifetimeSeconds = 7 * 24 * 3600;
constexpr std::optional<std::int64_t> invitation_expires_at(std::int64_t now,
                                                            std::optional<std::int64_t> lifetime_seconds) {
  if (!lifetime_seconds) return saturating_add(now, kDefaultInvitationLifetimeSeconds);
  if (*lifetime_seconds <= 0) return std::nullopt;
  return saturating_add(now, *lifetime_seconds);
}

Result<InvitationCreated> create_invitation(db::Connection& conn, const NewInvitation& invitation,
                                            std::int64_t now);
// A wrong, revoked, expired or used-up secret all give nothing. A use is
// counted only with a token issued.
Result<std::optional<RedeemedInvitation>> redeem_invitation(db::Connection& conn, std::string_view secret,
                                                            std::string_view profile_id,
                                                            std::string_view display_name, std::int64_t now);
// True when a live invitation was revoked (so a second call gives false).
Result<bool> revoke_invitation(db::Connection& conn, std::string_view invitation_id, std::int64_t now);

// The owner's claim of one of the workspace's pending legacy tokens: when
// the token's digest is pending and `profile_id` is the profile of an owner
// member row, the token becomes the owner's access and every pending claim
// goes. Nothing otherwise, the claims staying.
//
// What the claim proves is weak: every guest of the older scheme held one
// of the pending tokens, and the owner's profile id is no secret (members
// and presence replies show it). It rests on the owner row's `profile_id`
// being the owner's own: the workspace's creation links it to the profile
// its owner token carries, and applying pushed operations never changes it
// once set, so no editor can tie that row to itself. The server honours
// claims only when its operator turns them on (off by default).
Result<std::optional<LiveAccess>> claim_legacy_owner(db::Connection& conn, std::string_view token,
                                                     std::string_view profile_id, std::int64_t now);

// The owner token a creating client chose is accepted only when it is at
// least 32 visible ASCII characters (this build's 64 hex digits and the
// older clients' UUIDs pass): a short or empty one would open the workspace
// to nearly any bearer. Refuses with a `Rule` otherwise.
Status check_owner_token(std::string_view token);

// The owner's member row (linked to the owner's profile) and owner access
// token of a workspace just created on a server, with the token the
// creating client chose. The token is checked before anything is written.
Status provision_workspace_owner(db::Connection& conn, const WorkspaceOwner& owner, std::string_view token,
                                 std::int64_t now);

// Removes every token, invitation and pending claim (a workspace file
// imported from elsewhere brings no access with it).
Status clear_access_state(db::Connection& conn);

}  // namespace ombrel
