// The workspace server's application of a batch of metadata operations pushed
// by a guest: the role filter, the pusher's stamp, then every operation
// written in batch order and the batch counted once in the revision
// counters (revision and peer_revision, +1 each for a non-empty batch).
//
// A batch is all or nothing. `apply_ops` joins the caller's transaction (the
// push route's one immediate transaction) or opens its own, and every core
// write it calls nests as a savepoint; the first failing operation is logged
// with its queue vocabulary and rolls the whole batch back, so the rows, the
// counters and what pulls report never disagree. The guest keeps its queue
// and pushes the same batch again; every effect is an upsert, a replacement
// or a delete by key, so a batch written twice leaves the rows of one.
//
// Members: a pushed upsert_member never changes a stored role (a new row
// gets "member"; roles move only through set_member_role and its filter),
// and never moves the profile id of the owner's row once it is set.
//
// A tag, a Type, a definition or a view a push deletes is kept listed as
// deleted (`deleted_rows`, which pulls list) until a push makes it again.
//
// Edits that arrive after their object's deletion are passed over, the rest
// of the batch applied; a restore brings the object back from the server's
// own trash, its entry going with it (core/sync/late_edits.hpp).
//
// Thread safety: runs on its caller's connection, which the push handler
// holds (behind the workspace's lock) for the whole call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/access.hpp"
#include "core/records/object_model.hpp"
#include "core/records/replies.hpp"
#include "core/sync/metadata_op.hpp"

namespace ombrel {

// Keeps in `ops` exactly what `role` may send, in order, then stamps and
// applies them. An editor's delete_trash_entry is kept when it closes a
// restore (a restore deletes no history). A failed member lookup is returned
// before anything is written. The count is that of the kept operations.
// `set_aside`, when given, receives the objects whose edits were passed over
// because a peer's push had trashed or purged them (late_edits.hpp), and the
// values typed on a property a peer's push deleted or gave another kind
// (late_values.hpp).
Result<std::uint64_t> apply_push_for_role(db::Connection& conn, std::vector<MetadataOp>& ops,
                                          const std::optional<std::string>& actor, MemberRole role,
                                          std::vector<SetAsideEdit>* set_aside = nullptr);

// Overwrites the authorship the batch carries with `actor` (the host's path
// comes here directly, unfiltered), then applies.
Result<std::uint64_t> stamp_push_actor(db::Connection& conn, std::vector<MetadataOp>& ops,
                                       const std::optional<std::string>& actor,
                                       std::vector<SetAsideEdit>* set_aside = nullptr);

// Writes the operations in order and bumps the counters once; an empty batch
// writes nothing and returns 0.
Result<std::uint64_t> apply_ops(db::Connection& conn, const std::vector<MetadataOp>& ops,
                                std::vector<SetAsideEdit>* set_aside = nullptr);

// One objects row: `updated_at` never moves back and `updated_by` follows
// only a strictly later one; a whiteboard's search text is refreshed after.
Status upsert_object_row_and_reindex(db::Connection& conn, const Object& object);

}  // namespace ombrel
