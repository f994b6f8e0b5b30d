// Applying a pulled snapshot on the client.
//
// The snapshot is the server's truth, but an entity that still has an unsent
// operation in `sync_queue` is left exactly as the user left it: the queued
// (entity_kind, entity_id) pairs shield it from every write and pruning of
// the steps that consult its group. The journal of an object the server
// lists as deleted for good goes too, unless this copy still holds the
// object (alive, in its trash) or has any change of it queued. Every write
// runs in one transaction with foreign keys checked at the commit, so a pull
// lands whole or not at all.
// Search indexing is refreshed after the commit and never fails the pull,
// except that a failing backlink read is returned (the data stays committed;
// the caller keeps its cursors and the next pull applies it again).
//
// Thread safety: runs on its caller's connection, under the caller's lock.
#pragma once

#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/sync/snapshot.hpp"

namespace ombrel {

Status apply_snapshot(db::Connection& conn, const WorkspaceSnapshot& snapshot);
// A reply that carries the journal alone (`events_alone`): its events, its
// thinning instructions and the journals of what was deleted for good, in
// one transaction; every other row of the copy stays as it is.
Status apply_journal_page(db::Connection& conn, const WorkspaceSnapshot& page);

// Writes the tree entry, or moves the stored one to its place.
Status upsert_tree_entry_row(db::Connection& conn, const TreeEntry& entry);

}  // namespace ombrel
