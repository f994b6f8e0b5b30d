// POST /workspace/:workspace_id/push: a guest's queued metadata operations,
// applied as one batch.
//
// Order of the steps, visible to clients: 404 (workspace), the token, 403
// for a viewer (before the protocol gate), 426, the body (400 / 422, read
// before any lock), then the batch under the connection lock in one
// immediate transaction: a failing operation rolls the whole batch back and
// answers 500, so the retry writes it whole and the revision moves once.
// Every reply of the handler carries `x-ombrel-protocol`.
//
// Thread safety: one task per request; the connection lock is held for the
// transaction alone.
#pragma once

#include <string>
#include <vector>

#include "core/sync/metadata_op.hpp"
#include "server/http/router.hpp"
#include "server/state.hpp"

namespace ombrel::server {

Handler serve_push(const ServerState& state);

// The ids of the nodes the kept operations delete (objects, whiteboards,
// tasks), in batch order: their content rooms are forgotten after the batch.
std::vector<std::string> deleted_node_ids(const std::vector<MetadataOp>& ops);

}  // namespace ombrel::server
