// The reads of the access-control tables (`invitations`, `access_tokens`,
// `pending_owner_claims`). Lookups that grant or check access read roles
// strictly: a role text outside the four roles counts as no row. Listings
// read them leniently (anything else is viewer). Secrets are never bound or
// read: only their SHA-256 digests.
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
Result<AccessGrant> db::from_row<AccessGrant>(const db::Row& row);

// Read with a reading of its own (see the reader).
template <>
Result<Invitation> db::from_row<Invitation>(const db::Row& row);

struct UsableInvitation {
  std::string id;
  MemberRole role = MemberRole::Viewer;
  friend bool operator==(const UsableInvitation&, const UsableInvitation&) = default;
};

struct LiveToken {
  std::string id;
  MemberRole role = MemberRole::Viewer;
  std::string profile_id;
  std::optional<std::int64_t> last_used_at;  // none before its first use
  friend bool operator==(const LiveToken&, const LiveToken&) = default;
};

// An invitation that redeems at `now`: not revoked, not expired, not used up.
Result<std::optional<UsableInvitation>> read_usable_invitation(db::Connection& conn,
                                                               std::string_view secret_hash,
                                                               std::int64_t now);
Result<std::optional<LiveToken>> read_live_token_by_hash(db::Connection& conn, std::string_view token_hash);
// True when the token exists but was revoked.
Result<bool> read_token_revoked(db::Connection& conn, std::string_view token_hash);
Result<std::optional<MemberRole>> read_live_token_role(db::Connection& conn, std::string_view token_id);
// Some usable invitation, or some live token of a non-owner.
Result<bool> workspace_has_open_access(db::Connection& conn, std::int64_t now);
// The owner's first, then the newest first, ties by id.
Result<std::vector<AccessGrant>> list_access_tokens(db::Connection& conn);
// Newest first, ties by id; expired and used-up ones while not revoked.
Result<std::vector<Invitation>> list_invitations(db::Connection& conn);
Result<bool> read_pending_owner_claim(db::Connection& conn, std::string_view token_hash);
// The earliest-joined owner member bearing the profile; none otherwise.
Result<std::optional<std::string>> read_owner_name_of_profile(db::Connection& conn,
                                                              std::string_view profile_id);

}  // namespace ombrel
