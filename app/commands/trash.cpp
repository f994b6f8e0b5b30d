/*
 * Moves objects to the trash, lists, purges and restores them in the workspace a session has open.
 * The session functions do the database work first and queue the matching metadata operations
 * after it, so a failed change is not reported to other copies. Restoring can take several steps:
 * the local row is examined, its full content is fetched from the host if only a light copy is
 * held, the answer is checked and stored, and then the restore runs. Each of these steps enters
 * the session separately, so the open workspace may change during the fetch, and its id is
 * compared again before the host's row is stored.
 */
#include "app/commands/trash.hpp"

#include "app/commands/remote_sharing.hpp"
#include "app/commands/search.hpp"
#include "app/commands/sync.hpp"

#include "app/commands/sync_push.hpp"
#include "app/state/live_content_rooms.hpp"
#include "core/history/trash.hpp"
#include "core/model/objects.hpp"
#include "core/model/tree.hpp"
#include "core/query/objects.hpp"
#include "core/query/trash.hpp"
#include "core/query/tree.hpp"

namespace ombrel::app {

TrashListEntry trash_list_entry(const TrashEntry& row) {
  TrashListEntry line{row.id,
                      row.original_entry_id,
                      std::string(kUnreadableTrashName),
                      std::string(kObjectEntryKind),
                      std::nullopt,
                      row.deleted_at,
                      row.deleted_by};
  if (auto meta = trash_entry_meta(row.snapshot)) {
    line.name = std::move(meta->name);
    line.entry_kind = std::move(meta->entry_kind);
    line.content_state = std::move(meta->content_state);
  }
  return line;
}

// Gives the operations that report a removal: one `DeleteObject` if the id is a tree entry or an
// object, none if it is neither. An unknown id is not an error here; `move_to_trash`, called next,
// decides what becomes of it.
Result<std::vector<MetadataOp>> find_trash_target(db::Connection& conn, std::string_view id) {
  std::vector<MetadataOp> ops;
  auto entry = find_tree_entry(conn, id);
  if (!entry) return std::unexpected(std::move(entry.error()));
  bool found = entry->has_value();
  // The object lookup runs only when the tree has no such entry, so an id present in both still
  // gives a single operation.
  if (!found) {
    auto object = find_object(conn, id);
    if (!object) return std::unexpected(std::move(object.error()));
    found = object->has_value();
  }
  if (found) ops.emplace_back(MetadataOp::DeleteObject{std::string(id)});
  return ops;
}

// Reports what a restore brought back. A root outside the tree is an object pushed with its
// values; otherwise the placement of each entry that `list_tree_descendants` returns is pushed,
// and the first failure ends the work.
Status push_restored_subtree(OpenWorkspace& open, std::string_view root_id) {
  auto root = find_tree_entry(open.conn, root_id);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root) return push_object_with_values(open, root_id);
  auto entries = list_tree_descendants(open.conn, root_id);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const auto& entry : *entries) {
    if (auto pushed = push_tree_placement(open, entry.id); !pushed) return pushed;
  }
  return {};
}

// `rooms` may be null, in which case no live room is told of the removal.
TextResult<void> move_to_trash_in_session(WorkspaceSession& ws, const std::string& id,
                                          const std::optional<std::string>& deleted_by,
                                          const LiveContentRooms* rooms) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // Runs before the move, while the id can still be looked up where it stood.
    auto ops = find_trash_target(open.conn, id);
    if (!ops) return std::unexpected(std::move(ops.error()));
    auto row = move_to_trash(open.conn, id, deleted_by);
    if (!row) return std::unexpected(std::move(row.error()));
    // The ids must be read from the snapshot before the row is moved into `UpsertTrashEntry`
    // below; afterwards `row->snapshot` could be empty.
    if (rooms) rooms->objects_removed(open.workspace_id, trash_snapshot_object_ids(row->snapshot));
    for (const auto& op : *ops) queue_push(open, op);
    queue_push(open, MetadataOp::UpsertTrashEntry{std::move(*row)});
    return {};
  });
}

TextResult<std::vector<TrashListEntry>> list_trash_entries_in_session(WorkspaceSession& ws) {
  return with_workspace_read(ws, [](db::Connection& conn) -> Result<std::vector<TrashListEntry>> {
    auto rows = list_trash_rows(conn);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<TrashListEntry> lines;
    lines.reserve(rows->size());
    for (const auto& row : *rows) lines.push_back(trash_list_entry(row));
    return lines;
  });
}

namespace {

// With nothing purged, no operation is queued, so the others do not receive an empty
// `PurgeVersions`.
void report_purge(OpenWorkspace& open, std::vector<std::string> purged) {
  if (!purged.empty()) queue_push(open, MetadataOp::PurgeVersions{std::move(purged)});
}

}  // namespace

TextResult<void> empty_trash_in_session(WorkspaceSession& ws, const ChangeStamp& stamp) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> TextResult<void> {
    // The rows are listed before the trash is emptied, since their ids are needed afterwards to
    // report each removal. With three rows and two purged ids, one `PurgeVersions` carrying both
    // ids and then three `DeleteTrashEntry` are queued.
    auto rows = list_trash_rows(open.conn);
    if (!rows) return std::unexpected(rows.error().display());
    auto purged = empty_trash(open.conn, &stamp);
    if (!purged) return std::unexpected(purged.error().display());
    report_purge(open, std::move(*purged));
    for (const auto& row : *rows) queue_push(open, MetadataOp::DeleteTrashEntry{row.id});
    return {};
  });
}

// The entry's removal is queued even when the purge returned no ids; a failed purge queues nothing
// at all.
TextResult<void> delete_trash_entry_in_session(WorkspaceSession& ws, const std::string& trash_id,
                                               const ChangeStamp& stamp) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> TextResult<void> {
    auto purged = purge_trash_entry(open.conn, trash_id, &stamp);
    if (!purged) return std::unexpected(purged.error().display());
    report_purge(open, std::move(*purged));
    queue_push(open, MetadataOp::DeleteTrashEntry{trash_id});
    return {};
  });
}

// Tells the restore whether the local row is a light copy, and what the host's answer must match.
// A missing row is not an error at this point: `content_pending` is then false, and the local
// restore that follows deals with the unknown id.
TextResult<TrashRestoreSource> load_trash_entry_for_restore(WorkspaceSession& ws,
                                                            const std::string& trash_id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<TrashRestoreSource> {
    auto row = get_trash_entry(open.conn, trash_id);
    if (!row) return std::unexpected(std::move(row.error()));
    // The test `*row &&` guards the dereference after it. The block below relies on the same fact:
    // a true `content_pending` means that the row exists.
    TrashRestoreSource source{open.workspace_id, open.remote, *row && trash_entry_content_pending((*row)->snapshot)};
    if (source.content_pending) {
      source.original_entry_id = (*row)->original_entry_id;
      // If the light snapshot cannot be read, `entry_kind` keeps its initial value, and
      // `unusable_host_trash_entry` later compares the host's row with that value.
      if (auto meta = trash_entry_meta((*row)->snapshot)) source.entry_kind = std::move(meta->entry_kind);
    }
    return source;
  });
}

// Inserts into whichever workspace is open; `store_host_trash_entry_for` is the variant that
// compares the workspace id first.
TextResult<void> store_host_trash_entry(WorkspaceSession& ws, const TrashEntry& entry) {
  return with_workspace(ws, [&](OpenWorkspace& open) { return trash_insert_row(open.conn, entry); });
}

namespace {

// The restored objects are found and linked again; the ids come from a
// snapshot that a peer may have written.
Status reindex_restored_objects(OpenWorkspace& open, const std::string& root_id) {
  // The root is put in by hand so that an object outside the tree is indexed too.
  std::vector<std::string> ids{root_id};
  auto below = list_tree_descendants(open.conn, root_id);
  if (!below) return std::unexpected(std::move(below.error()));
  for (const auto& entry : *below) {
    // Keeps the root from being listed twice: descendants r, a, b of the root r give r, a, b.
    if (entry.id != root_id) ids.push_back(entry.id);
  }
  return reindex_returned_objects_in(open, ids);
}

}  // namespace

// Returns the id of the restored root. The order matters: the rows must be back before they can be
// indexed and pushed, and the trash entry's removal is queued last, so an error on the way leaves
// that removal unreported.
TextResult<std::string> restore_trash_entry_in_session(WorkspaceSession& ws, const std::string& trash_id,
                                                       const ChangeStamp& stamp) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<std::string> {
    auto root = trash_restore_entry(open.conn, trash_id, &stamp);
    if (!root) return root;
    if (auto indexed = reindex_restored_objects(open, *root); !indexed)
      return std::unexpected(std::move(indexed.error()));
    // Reported for a local workspace too: only the revision moves there, and
    // the embedded server's guests see the restored entries at once instead
    // of at the next unrelated change.
    if (auto pushed = push_restored_subtree(open, *root); !pushed)
      return std::unexpected(std::move(pushed.error()));
    // The second value is set to true only here; the two deleting functions leave it out.
    queue_push(open, MetadataOp::DeleteTrashEntry{trash_id, true});
    return root;
  });
}

// Returns the reason for refusing a host's row, or nothing if the row can be used. It only reads
// its arguments, so it can run before anything is stored.
std::optional<std::string> unusable_host_trash_entry(const TrashEntry& entry, const TrashRestoreSource& light) {
  auto parsed = parse_trash_snapshot(entry.snapshot, entry.id);
  if (!parsed) {
    // A corrupt snapshot gives its bare message; other errors give their full display text.
    const auto* corrupt = parsed.error().get<CoreError::CorruptUpdate>();
    return std::string(kHostSentUnreadableTrashEntry) + (corrupt ? corrupt->message : parsed.error().display()) +
           ")";
  }
  std::string root;
  if (const auto* current = std::get_if<TrashSnapshot>(&*parsed)) {
    // A host that holds only a light copy itself cannot help, and its row would bring the restore
    // no further.
    if (current->content_pending) return std::string(kTrashContentNotOnHost);
    // The tree entry takes precedence over the object. With neither, the root stays empty and goes
    // through the same comparison as the others.
    root = current->entry ? current->entry->id : current->object ? current->object->id : std::string();
  } else {
    root = std::get<LegacySnapshot>(*parsed).node.id;
  }
  // Restored, another object's snapshot would spread to every copy as a
  // phantom, and use up the entry asked for.
  auto meta = trash_entry_meta(entry.snapshot);
  // The id is compared twice because the row's column and its snapshot are separate data. If "a"
  // was asked for, a row whose column says "a" but whose snapshot holds "b" is refused, as is a
  // snapshot of "a" with another kind.
  if (entry.original_entry_id != light.original_entry_id || root != light.original_entry_id || !meta ||
      meta->entry_kind != light.entry_kind)
    return std::string(kHostSentAnotherObject);
  return std::nullopt;
}

TextResult<void> store_host_trash_entry_for(WorkspaceSession& ws, const std::string& workspace_id,
                                            const TrashEntry& entry) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // Compared inside the same `with_workspace` call that stores the row, so the workspace checked
    // is the one written to. Without it, a row fetched for one workspace could land in another
    // opened meanwhile.
    if (open.workspace_id != workspace_id)
      return std::unexpected(CoreError::rule("le workspace ouvert a changé pendant la récupération"));
    return trash_store_host_row(open.conn, entry);
  });
}

// Each path ends in a call of `done`, either at once or from the callback given to `fetch`; `done`
// may therefore run before this function returns or long after it.
void start_restore_trash_entry(std::shared_ptr<WorkspaceSession> ws, const std::string& trash_id,
                               const std::optional<std::string>& changed_by, const HostTrashStart& fetch,
                               std::function<void(TextResult<std::string>)> done) {
  // Taken once at the start, so the change carries the time of the request and not that of the
  // host's answer.
  const ChangeStamp stamp = ChangeStamp::now(changed_by);
  auto source = load_trash_entry_for_restore(*ws, trash_id);
  if (!source) return done(std::unexpected(std::move(source.error())));
  // The full row of a light copy comes from the host through the sync
  // client; without it the row cannot be restored.
  if (!source->remote || !source->content_pending) return done(restore_trash_entry_in_session(*ws, trash_id, stamp));
  // An empty `fetch` means there is no way to ask the host, so the light row is left as it is and
  // the caller gets the reason.
  if (!fetch) return done(std::unexpected(std::string(kTrashContentNotOnHost)));
  // `fetch` may answer after this function has returned, so the callback owns what it needs: a
  // share of the session, and copies of the id, the stamp and the light row's details.
  fetch(source->workspace_id, trash_id,
        [ws, trash_id, stamp, light = *source, done = std::move(done)](TextResult<TrashEntry> entry) {
          // If the answer is refused or cannot be stored, the restore is not attempted.
          if (auto stored = store_fetched_host_trash_entry(*ws, trash_id, light, std::move(entry)); !stored)
            return done(std::unexpected(std::move(stored.error())));
          done(restore_trash_entry_in_session(*ws, trash_id, stamp));
        });
}

// Runs its checks from the cheapest to the fullest: the fetch itself, the id of the row, then its
// content. Nothing is written until all have passed, so a refusal leaves the light row in place
// and a later restore can ask the host again.
TextResult<void> store_fetched_host_trash_entry(WorkspaceSession& ws, const std::string& trash_id,
                                                const TrashRestoreSource& light, TextResult<TrashEntry> entry) {
  if (!entry) return std::unexpected(std::move(entry.error()));
  // A faulty or hostile host could answer with another row; stored, it
  // would stay in the local trash as a phantom.
  if (entry->id != trash_id) return std::unexpected(std::string(kHostSentAnotherTrashEntry));
  // Stored, a row the restore cannot use would replace the light one for
  // good: its name lost and the host never asked again.
  if (auto unusable = unusable_host_trash_entry(*entry, light)) return std::unexpected(std::move(*unusable));
  return store_host_trash_entry_for(ws, light.workspace_id, *entry);
}

TextResult<std::string> restore_trash_entry_command(WorkspaceSession& ws, const std::string& trash_id,
                                                    const std::optional<std::string>& changed_by,
                                                    const HostTrashFetch& fetch) {
  // The waiting fetch answers before it returns, so every step runs here;
  // the session is borrowed, not owned.
  HostTrashStart start;
  // `start` stays empty when `fetch` is empty. Wrapping it regardless would hide that from the
  // test in `start_restore_trash_entry`, which answers that the content is not on the host.
  if (fetch)
    start = [&fetch](const std::string& workspace_id, const std::string& id, HostTrashFetched fetched) {
      fetched(fetch(workspace_id, id));
    };
  std::optional<TextResult<std::string>> outcome;
  // This pointer shares no ownership and never deletes the session. It is valid only because no
  // copy of it is used after this call; a fetch that answered later would reach a dead reference.
  start_restore_trash_entry(std::shared_ptr<WorkspaceSession>(std::shared_ptr<void>(), &ws), trash_id, changed_by,
                            start, [&outcome](TextResult<std::string> restored) { outcome = std::move(restored); });
  // Relies on `done` having run: with a waiting fetch, each path of the restore has set `outcome`
  // by now.
  return std::move(*outcome);
}

std::vector<CommandEntry> trash_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  using Author = std::optional<std::string>;
  // One description of the session argument, copied into each command below.
  const arg::State<WorkspaceSession> state{"state"};
  return {
      command(
          "delete_object", Execution::Sync,
          [](App& app, const Ws& ws, const S& id, const Author& by) {
            // What `find` returns lives until the end of this full expression, so the raw pointer
            // stays valid for the whole call. It may be null, which `move_to_trash_in_session`
            // accepts.
            return move_to_trash_in_session(*ws, id, by, app.states.find<LiveContentRooms>().get());
          },
          arg::AppHandle{}, state, arg::Json<S>{"id"}, arg::Json<Author>{"deletedBy"}),
      command(
          "move_tree_entry_to_trash", Execution::Sync,
          [](App& app, const Ws& ws, const S& id, const Author& by) {
            // Same work as `delete_object`; the two commands differ only in the key that carries
            // the id, "entryId" here and "id" there.
            return move_to_trash_in_session(*ws, id, by, app.states.find<LiveContentRooms>().get());
          },
          arg::AppHandle{}, state, arg::Json<S>{"entryId"}, arg::Json<Author>{"deletedBy"}),
      command(
          "list_trash_entries", Execution::Sync,
          [](const Ws& ws) { return list_trash_entries_in_session(*ws); }, state),
      command(
          "empty_trash", Execution::Sync,
          [](const Ws& ws, const Author& by) { return empty_trash_in_session(*ws, ChangeStamp::now(by)); },
          state, arg::Json<Author>{"changedBy"}),
      command(
          "delete_trash_entry", Execution::Sync,
          [](const Ws& ws, const S& trash_id, const Author& by) {
            // The stamp is made when the command runs, with the author the page names, if there is
            // one.
            return delete_trash_entry_in_session(*ws, trash_id, ChangeStamp::now(by));
          },
          state, arg::Json<S>{"trashId"}, arg::Json<Author>{"changedBy"}),
      resumable_command(
          "restore_trash_entry",
          [](const Answerer& answer, App& app, const Ws& ws, const S& trash_id, const Author& by) {
            // The app.db row is read only when the host must be asked.
            start_restore_trash_entry(
                ws, trash_id, by,
                [&app](const S& workspace_id, const S& id, HostTrashFetched fetched) {
                  // Returns before the host has answered; the outcome reaches the page through the
                  // copy of `answer` held by the last callback. `app` is captured by reference and
                  // so must outlive the fetch.
                  start_fetch_host_trash_entry(app, workspace_id, id, resume_on(app.runtime->link()),
                                               std::move(fetched));
                },
                [answer](TextResult<std::string> restored) { answer.answer(std::move(restored)); });
          },
          arg::AppHandle{}, state, arg::Json<S>{"trashId"},
          arg::Json<Author>{"changedBy"}),
  };
}

}  // namespace ombrel::app
