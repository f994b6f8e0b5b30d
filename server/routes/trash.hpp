// GET /workspace/:workspace_id/trash/:trash_id: one whole trash row, its
// snapshot as a JSON string, for any admitted caller (a viewer too).
//
// Thread safety: one task per request; the connection lock is held while the
// row is read and written out.
#pragma once

#include "server/http/router.hpp"
#include "server/state.hpp"

namespace ombrel::server {

Handler serve_read_trash_entry(const ServerState& state);

}  // namespace ombrel::server
