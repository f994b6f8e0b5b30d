// The invitations of a workspace, for its owner, its admins and the host:
//   GET    /workspace/:workspace_id/invitations                 the unrevoked ones, newest first
//   POST   /workspace/:workspace_id/invitations                 {label, role, lifetime_seconds?,
//                                                               max_uses?}: 201 with the secret,
//                                                               shown here only (its digest is kept)
//   DELETE /workspace/:workspace_id/invitations/:invitation_id  revocation; the tokens already
//                                                               issued from it stay
//
// Thread safety: one task per request; the core call and the reply are made
// under the connection lock.
#pragma once

#include <cstddef>

#include "server/http/router.hpp"
#include "server/state.hpp"

namespace ombrel::server {

inline constexpr std::size_t kInvitationLabelCharacters = 120;

Handler serve_list_invitations(const ServerState& state);
Handler serve_create_invitation(const ServerState& state);
Handler serve_revoke_invitation(const ServerState& state);

}  // namespace ombrel::server
