// GET /workspace/:workspace_id/trash/:trash_id: one whole trash row, its
// snapshot as a JSON string, for any admitted caller (a viewer too).
// GET /workspace/:workspace_id/trash?ids=a,b,…: the rows of at most
// kTrashEntriesPerRequest ids in one reply, a JSON list of the same bodies
// (those held, in no set order; an id without a row is left out), under
// the same admission; no id, an empty one or too many is 400.
//
// Thread safety: one task per request; the connection lock is held while the
// row is read and written out.
#pragma once

#include "server/http/router.hpp"
#include "server/state.hpp"

namespace ombrel::server {

Handler serve_read_trash_entry(const ServerState& state);
Handler serve_read_trash_entries(const ServerState& state);

}  // namespace ombrel::server
