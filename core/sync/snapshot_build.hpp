// Building the workspace snapshot on the server, and the test that lets a
// pull be answered with no content.
//
// The builder reads every metadata table in its list order; property values,
// relations, references and whiteboard texts each take one query, grouped in
// memory. Events and thinning instructions come only to a request that sends
// an events cursor: at most 2000 events after it, and thinning instructions
// (at most 500) only once the event log is caught up. With an events cursor,
// objects old enough to need a baseline get one first (and the revision
// moves). The builder opens no transaction: the caller holds the connection.
//
// Thread safety: runs on its caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/sync/snapshot.hpp"

namespace ombrel {

inline constexpr std::uint32_t kSnapshotEventsPage = 2000;
inline constexpr std::uint32_t kSnapshotThinningsPage = 500;

// The client's optional thinning cursor.
struct ThinningsCursor {
  bool given = false;
  std::int64_t after = 0;
};

// What was deleted for good here and is not back, alive or in the trash;
// a snapshot lists it beside the journal only.
Result<std::vector<std::string>> list_purged_objects_not_held(db::Connection& conn);

// On the server, the tags, Types, definitions and views a push deleted
// and none made again, as (kind, id) pairs: a pull lists them.
Result<std::vector<std::pair<std::string, std::string>>> list_deleted_rows(db::Connection& conn);
// The times it keeps of those deletions (none of those listed before it kept them).
Result<std::vector<DeletionTime>> list_deletion_times(db::Connection& conn);

// The whole snapshot; `my_role` stays null (the handler sets it). `now_s` is
// the present time in seconds, for the baselines.
Result<WorkspaceSnapshot> build_workspace_snapshot(db::Connection& conn,
                                                   const std::optional<EventsCursor>& events,
                                                   ThinningsCursor thinnings, std::int64_t now_s);
// The pull's entry point: the builder at the present time.
Result<WorkspaceSnapshot> workspace_snapshot_for_pull(db::Connection& conn,
                                                      const std::optional<EventsCursor>& events,
                                                      ThinningsCursor thinnings);

// For a client that holds the workspace at `since` (the revision of the last
// snapshot it applied) and asks for the rest of the journal alone: when the
// revision is still `since`, the next page of events with its cursors, the
// revision and the purged objects, marked `events_alone` (its other lists
// empty); otherwise the whole snapshot, as `build_workspace_snapshot` makes it.
Result<WorkspaceSnapshot> build_journal_page_since(db::Connection& conn, std::int64_t since,
                                                   const EventsCursor& events, ThinningsCursor thinnings,
                                                   std::int64_t now_s);
// The pull's entry point for it: at the present time.
Result<WorkspaceSnapshot> journal_page_for_pull(db::Connection& conn, std::int64_t since,
                                                const EventsCursor& events, ThinningsCursor thinnings);

// True when a client at `since` with these cursors would learn nothing new:
// `since` is the current revision, the event log is caught up and no
// thinning instruction is newer than its cursor. Reads only.
Result<bool> snapshot_unchanged_since(db::Connection& conn, std::int64_t since,
                                      const std::optional<EventsCursor>& events, ThinningsCursor thinnings);

// The trash as guests see it, newest deletion first: each row's name and kind
// read lightly from its stored snapshot (an unreadable one gives an empty
// name and "object").
Result<std::vector<TrashEntryMeta>> snapshot_trash_metas(db::Connection& conn);

// The page grouped per object in ascending id order, each keeping page order.
std::vector<ObjectEventsForObject> group_events_by_object(std::vector<ObjectEvent> events);

}  // namespace ombrel
