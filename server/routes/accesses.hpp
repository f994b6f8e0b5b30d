// The access grants of a workspace, for its owner, its admins and the host:
//   GET    /workspace/:workspace_id/accesses             the live accesses, the owner's first
//   PATCH  /workspace/:workspace_id/accesses/:access_id  {role}: a new role (never "owner",
//                                                        never the owner's)
//   DELETE /workspace/:workspace_id/accesses/:access_id  revocation (never the owner's)
// A revoked or unknown access answers 404.
//
// Thread safety: one task per request; the core call and the reply are made
// under the connection lock.
#pragma once

#include "server/http/router.hpp"
#include "server/state.hpp"

namespace ombrel::server {

Handler serve_list_accesses(const ServerState& state);
Handler serve_change_access_role(const ServerState& state);
Handler serve_revoke_access(const ServerState& state);

}  // namespace ombrel::server
