// POST /workspace/:workspace_id/create: a new, empty workspace for a remote
// creator, admitted by the create gate (the host's token, or the server's
// create secret) and never by a workspace token.
//
// Two creations of one id never both succeed: the whole creation (the file
// made with O_EXCL, the schema, the owner's member row and token, the
// registration) runs under the open-workspaces map lock, which every first
// opening also takes, so no route sees a half-made workspace and the loser
// answers 409. Clean-up removes only the file this request made. An owner
// token the provisioning would refuse (under 32 visible ASCII characters) is
// answered 400 with its French text before anything is made.
//
// Thread safety: one task per request.
#pragma once

#include <string_view>

#include "server/http/router.hpp"
#include "server/state.hpp"

namespace ombrel::server {

Handler serve_create_workspace(const ServerState& state);

}  // namespace ombrel::server
