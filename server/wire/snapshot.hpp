// The workspace snapshot on the wire: the record and its reading are shared
// with the client (core/sync/snapshot.hpp); the server writes it whole.
//
// Thread safety: pure functions.
#pragma once

#include <string>

#include "core/sync/snapshot.hpp"
#include "server/wire/replies.hpp"

namespace ombrel::wire {

using ombrel::WorkspaceSnapshot;

// Appends the snapshot's JSON object to `out`.
void snapshot_serialize(std::string& out, const WorkspaceSnapshot& snapshot);

}  // namespace ombrel::wire
