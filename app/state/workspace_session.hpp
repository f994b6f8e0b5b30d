// WorkspaceSession: the one open workspace of the process, behind a
// poisonable lock.
//
// Empty at start; `open_workspace` fills it and replaces (closing) the one
// that was open. A command body locks it for its whole run; once a body
// failed inside (an exception left it while it held the lock) the lock
// stays poisoned and every later body is refused with kPoisonedLock.
//
// The connection is opened without SQLite's own mutex: the main thread,
// the tasks of the runtime and the blocking pool all use it, always under
// this lock.
//
// Each open workspace keeps the record of its last Type deletion
// (app/commands/type_deletion.hpp) so that it can be undone once; the slot
// goes with the workspace when another is opened and is never written to
// disk.
//
// A long change whose every commit leaves the database whole (a Type
// deleted with its thousands of objects) opens the session's `snapshot`
// while it runs: the reads sent meanwhile are then answered from a second,
// read-only connection to the same file, which sees the last committed state
// (app/commands/frame.hpp).
// The read-only connection is the open workspace's (`reader`, opened on
// first use, closed before the connection that writes, so that the last
// one to close folds the write-ahead log back into the file).
//
// Thread safety: lock `mutex` (lock_state) before touching `open`, or, while
// the snapshot is open, `snapshot.mutex` to read through `snapshot.open`'s
// reader. Only the content-cache bodies take the AppDb lock inside it (never
// the reverse); the snapshot's lock is taken inside the session's, never the
// reverse.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/poisonable_mutex.hpp"
#include "core/db/db.hpp"

namespace ombrel {
class MergedDocuments;
}  // namespace ombrel

namespace ombrel::app {

class DeletedTypeUndoSlot;
struct UnqueuedOperations;

struct OpenWorkspace {
  std::string workspace_id;
  db::Connection conn;
  bool remote = false;  // the workspace's app.db row had a server address when it was opened
  bool moved_told = false;  // its file was found moved away from its name, and the log said so
  std::shared_ptr<DeletedTypeUndoSlot> undo_slot{};  // made on first use, under the session lock
  // The large documents its content reads merged last (core/content/content_store.hpp), made on first use.
  std::shared_ptr<MergedDocuments> merged_documents{};
  // Per content pass, the last read's marks (object id -> the last update
  // merged into the state offered), handed to that pass's apply so that an
  // object edited in between is left alone. They go with the workspace.
  std::map<std::string, std::map<std::string, std::int64_t, std::less<>>, std::less<>> content_read_marks{};
  // The operations of changes made here that the outgoing queue refused,
  // in the order made (app/commands/frame.hpp: `queue_push`): queued before
  // anything else, and before a round reads the queue. Made on first use.
  std::shared_ptr<UnqueuedOperations> unqueued{};
  // Last, so that it closes first.
  std::optional<db::Connection> reader{};
};

// Set while such a change runs (see above).
struct SessionSnapshot {
  std::mutex mutex;
  OpenWorkspace* open = nullptr;  // whose `reader` answers the reads meanwhile
};

struct WorkspaceSession {
  PoisonableMutex mutex;
  std::optional<OpenWorkspace> open;
  SessionSnapshot snapshot;
};

inline constexpr std::string_view kNoWorkspaceOpen = "Aucun workspace ouvert (ouvrir un workspace d'abord)";

// The open workspace's file moved away from its name (`file`) or replaced
// under it, and a listed workspace's file missing when it is opened.
inline std::string moved_workspace_file_text(std::string_view file) {
  return "Le fichier de ce workspace a été déplacé, renommé ou remplacé pendant qu'Ombrel l'avait ouvert : rien "
         "n'a été fait. Tout ce qu'il contenait est dans le fichier déplacé ; remettez-le à sa place (" +
         std::string(file) + ") puis rouvrez le workspace pour continuer.";
}
inline std::string missing_workspace_file_text(std::string_view file) {
  return "Le fichier de ce workspace est introuvable (" + std::string(file) +
         ") : il a été déplacé, renommé ou supprimé. Remettez-le à sa place pour rouvrir ce workspace ; aucun "
         "workspace vide n'a été créé à sa place.";
}

}  // namespace ombrel::app
