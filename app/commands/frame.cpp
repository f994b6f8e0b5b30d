/*
 * Holds the parts of the workspace frame that need no template: the read snapshot, the moved-file
 * check, the role gate and the reporting of changes. A reported change first bumps the metadata
 * revision, then, for a workspace held on a server, goes through the installed enqueue function to
 * the outgoing queue. Operations the queue refuses collect in the open workspace and are retried,
 * oldest first, ahead of the next one. Functions given an OpenWorkspace rely on the caller holding
 * the session lock, while role_refusal takes it itself.
 */
#include "app/commands/frame.hpp"

#include <mutex>

#include "app/dispatch/written_revisions.hpp"
#include "app/platform/log.hpp"
#include "core/db/write_ahead_log.hpp"
#include "core/model/object_types.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/queue.hpp"

namespace ombrel::app {

namespace {

std::mutex enqueue_mutex;
// Hands out a reference to the shared function, so callers must hold enqueue_mutex for as long as
// they use it.
MetadataEnqueue& installed_enqueue() {
  static MetadataEnqueue enqueue = append_to_sync_queue;
  return enqueue;
}

// Returns a copy, so the mutex is released before the function runs and a slow database write does
// not block a swap.
MetadataEnqueue current_enqueue() {
  std::lock_guard lock(enqueue_mutex);
  return installed_enqueue();
}

// Whether the open copy is a reader's: held on a server that last gave its
// user the role viewer.
Result<bool> is_readers_copy(OpenWorkspace& open) {
  if (!open.remote) return false;
  auto role = read_copy_role(open.conn);
  if (!role) return fail(role.error());
  // A role not known yet is an empty optional, which differs from viewer: such a copy counts as
  // writable.
  return *role == std::optional<std::string>("viewer");
}

}  // namespace

OpenSnapshot::OpenSnapshot(WorkspaceSession& ws, OpenWorkspace& open) : snapshot_(ws.snapshot) {
  // A workspace in memory has no second connection: its reads wait.
  if (!open.reader) {
    auto file = open.conn.file_name();
    // Returning here or after a failed open leaves snapshot_.open null; reads then keep waiting
    // for the session lock, and the change itself goes on.
    if (!file) return;
    auto reader = db::Connection::open_read_only(*file);
    if (!reader) {
      platform::write_log_line(platform::kAppLogPrefix,
                               {"lecture à part impossible (", platform::outside(open.workspace_id), ") : ",
                                platform::outside(reader.error().display())});
      return;
    }
    // Kept in the open workspace, so later snapshots reuse the connection.
    open.reader.emplace(std::move(*reader));
  }
  // Published last, because with_workspace_read dereferences the reader without checking it once
  // open is set.
  std::lock_guard lock(snapshot_.mutex);
  snapshot_.open = &open;
}

OpenSnapshot::~OpenSnapshot() {
  // A read beside holds this mutex through its body and commit, so taking it waits for that read
  // to end.
  std::lock_guard lock(snapshot_.mutex);
  snapshot_.open = nullptr;
}

std::optional<std::string> moved_file_refusal(OpenWorkspace& open) {
  if (!open.conn.file_has_moved()) return std::nullopt;
  const std::string file = open.conn.file_name().value_or(open.workspace_id);
  // Through the connection, which still reaches the moved file.
  auto folded = db::fold_write_ahead_log(open.conn);
  if (!folded)
    platform::write_log_line(platform::kAppLogPrefix,
                             {"fichier du workspace ", platform::outside(open.workspace_id),
                              " déplacé pendant son ouverture (", platform::outside(file),
                              ") : journal non replié, modifications refusées : ",
                              platform::outside(folded.error().display())});
  else if (!open.moved_told)
    platform::write_log_line(platform::kAppLogPrefix,
                             {"fichier du workspace ", platform::outside(open.workspace_id),
                              " déplacé pendant son ouverture (", platform::outside(file),
                              ") : journal replié dans le fichier déplacé, modifications refusées"});
  open.moved_told = open.moved_told || folded.has_value();
  return moved_workspace_file_text(file);
}

MetadataEnqueue set_metadata_enqueue(MetadataEnqueue enqueue) {
  std::lock_guard lock(enqueue_mutex);
  return std::exchange(installed_enqueue(), std::move(enqueue));
}

Status append_to_sync_queue(db::Connection& conn, const MetadataOp& op) { return enqueue_local_change(conn, op); }

void queue_push(OpenWorkspace& open, const MetadataOp& op) {
  // Each statement commits by itself: the write it reports has committed.
  if (auto bumped = bump_metadata_revision(open.conn); !bumped) {
    platform::write_log_line(platform::kAppLogPrefix,
                             {"révision des métadonnées non incrémentée (", platform::outside(open.workspace_id),
                              ") : ", platform::outside(bumped.error().display())});
  } else {
    note_revision_bump(open.workspace_id, *bumped);
  }
  if (!open.remote) return;
  // What a reader's copy derives itself (references, notifications taken)
  // stays there: the server would refuse it, and hold the queue behind it.
  if (auto reader = is_readers_copy(open); reader && *reader) return;
  // Behind those that wait, in the order made.
  Status queued = queue_unqueued(open);
  // Skipped when the backlog could not be queued. With A waiting and B reported, a failure leaves
  // A, B waiting; B never overtakes A.
  if (queued) queued = current_enqueue()(open.conn, op);
  if (!queued) {
    if (!open.unqueued) open.unqueued = std::make_shared<UnqueuedOperations>();
    open.unqueued->ops.push_back(op);
    // A named string, since the log call takes a view of it. The count includes the operation just
    // added.
    const std::string waiting = std::to_string(open.unqueued->ops.size());
    platform::write_log_line(platform::kAppLogPrefix,
                             {"mise en file du push échouée (", platform::outside(open.workspace_id), ") : ",
                              platform::outside(queued.error().display()), " ; ",
                              std::string_view(waiting),
                              " opération(s) en attente, mises en file avant la prochaine synchronisation"});
  }
}

std::size_t unqueued_count(const OpenWorkspace& open) { return open.unqueued ? open.unqueued->ops.size() : 0; }

Status queue_unqueued(OpenWorkspace& open) {
  if (unqueued_count(open) == 0) return {};
  auto scope = db::TransactionScope::begin(open.conn);
  if (!scope) return fail(scope.error());
  // Copied once, so one function writes the whole batch even if another is installed meanwhile.
  const MetadataEnqueue enqueue = current_enqueue();
  for (const auto& op : open.unqueued->ops)
    if (auto queued = enqueue(open.conn, op); !queued) return queued;
  if (auto committed = scope->commit(); !committed) return committed;
  // Cleared only after the commit; any earlier, a failed commit would lose the operations.
  open.unqueued->ops.clear();
  return {};
}

std::optional<std::string> role_refusal(WorkspaceSession& ws, std::optional<std::string_view> below_admin) {
  auto lock = lock_state(ws.mutex);
  if (!lock || !ws.open || !ws.open->remote) return std::nullopt;
  auto role = read_copy_role(ws.open->conn);
  // A role that cannot be read refuses the command with the error's text, unlike a role not known
  // yet, which lets it through.
  if (!role) return role.error().display();
  if (!*role) return std::nullopt;
  // Tested before below_admin, so a viewer gets the read-only text even for commands that name
  // their own refusal.
  if (**role == "viewer") return std::string(kReadOnlyCopy);
  if (below_admin && **role != "owner" && **role != "admin") return std::string(*below_admin);
  return std::nullopt;
}

CoreError object_type_not_found_error(std::string_view object_type_id) {
  return make_subject_error(object_type_id, "Type introuvable");
}

CoreError tag_not_found_error(std::string_view tag_id) { return make_subject_error(tag_id, "tag introuvable"); }

// The same display text that with_workspace gives for a CoreError.
std::string content_cache_error_text(CoreError error) { return error.display(); }

}  // namespace ombrel::app
