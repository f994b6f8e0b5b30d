// Trash commands: move an object or a sidebar entry (with everything below
// it) to the trash, list the trash, restore a row, and remove rows for good.
//
// | command                  | reports, after the write                          |
// | delete_object,           | delete_object for the id alone (its descendants   |
// | move_tree_entry_to_trash | travel in the snapshot); upsert_trash_entry       |
// | empty_trash              | purge_versions (when objects were purged); then   |
// |                          | delete_trash_entry per row, in listing order      |
// | delete_trash_entry       | purge_versions (when objects were purged);        |
// |                          | delete_trash_entry                                |
// | restore_trash_entry      | remote: each restored entry's placement (or the   |
// |                          | unplaced object's picture), root first; local:    |
// |                          | only the revision moves; then delete_trash_entry  |
// `list_trash_entries` reads only. `delete_object` and
// `move_tree_entry_to_trash` are one operation under two names.
// `empty_trash` and `delete_trash_entry` refuse, changing nothing, on the
// copy of a shared workspace whose member is neither its owner nor an
// admin: the server would drop the purge (the table's role gate,
// app/commands/table.cpp).
//
// `restore_trash_entry` runs in three steps, each taking the session lock by
// itself: read the row, store the host's full row when the local one is a
// light copy, restore. Fetching that full row from the host belongs to the
// sync client, handed in as `HostTrashFetch` (or `HostTrashStart`, which
// does not wait); the fetched row is stored
// only while the workspace that was read is still the open one.
//
// Thread safety: under the session lock (app/commands/frame.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/records/object_model.hpp"
#include "core/records/trash_snapshot.hpp"
#include "json/record.hpp"

namespace ombrel::app {

class LiveContentRooms;

// The refusal of a deletion for good on the copy of a member whose role
// the server does not take it from.
inline constexpr std::string_view kPurgeNotForThisRole =
    "Suppression définitive refusée : votre rôle ne permet pas de vider la corbeille de ce workspace ni d'en "
    "supprimer un élément pour de bon ; seuls son propriétaire et ses administrateurs le peuvent.";
inline constexpr std::string_view kTrashContentNotOnHost = "contenu de la corbeille introuvable sur l'hôte";
inline constexpr std::string_view kUnreadableTrashName = "(élément supprimé)";
inline constexpr std::string_view kHostSentAnotherTrashEntry =
    "l'hôte a renvoyé une autre entrée de la corbeille que celle demandée";
inline constexpr std::string_view kHostSentAnotherObject =
    "l'hôte a renvoyé pour cette entrée de la corbeille un autre élément que celui qu'elle tient ; rien n'est "
    "restauré";
// Followed by the reader's reason and ")".
inline constexpr std::string_view kHostSentUnreadableTrashEntry =
    "l'hôte a renvoyé un élément de la corbeille illisible ; il reste dans la corbeille et sera redemandé à "
    "la prochaine restauration (";

// One line of the trash listing; the snapshot itself never goes to the page.
struct TrashListEntry {
  std::string id{};
  std::string original_entry_id{};
  std::string name{};
  std::string entry_kind{};
  std::optional<ContentBytes> content_state{};
  std::int64_t deleted_at = 0;
  std::optional<std::string> deleted_by{};
  friend bool operator==(const TrashListEntry&, const TrashListEntry&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<TrashListEntry>) {
  using json::field;
  using R = TrashListEntry;
  return json::record("TrashListEntry",
                      field("id", &R::id),
                      field("original_entry_id", &R::original_entry_id),
                      field("name", &R::name),
                      field("entry_kind", &R::entry_kind),
                      field("content_state", &R::content_state),
                      field("deleted_at", &R::deleted_at),
                      field("deleted_by", &R::deleted_by));
}
// clang-format on

// The row with the summary its snapshot gives, or the fallbacks.
TrashListEntry trash_list_entry(const TrashEntry& row);

// What to report when that id goes to the trash: delete_object for an id
// with a tree entry or an object, nothing otherwise.
Result<std::vector<MetadataOp>> find_trash_target(db::Connection& conn, std::string_view id);
// A restored subtree: each entry's placement, root first (the unplaced
// object's picture when the root has no entry).
Status push_restored_subtree(OpenWorkspace& open, std::string_view root_id);

// The live rooms of the trashed objects, when given, are told they are gone.
TextResult<void> move_to_trash_in_session(WorkspaceSession& ws, const std::string& id,
                                          const std::optional<std::string>& deleted_by,
                                          const LiveContentRooms* rooms = nullptr);
TextResult<std::vector<TrashListEntry>> list_trash_entries_in_session(WorkspaceSession& ws);
TextResult<void> empty_trash_in_session(WorkspaceSession& ws, const ChangeStamp& stamp);
TextResult<void> delete_trash_entry_in_session(WorkspaceSession& ws, const std::string& trash_id,
                                               const ChangeStamp& stamp);

// The restore's steps.
struct TrashRestoreSource {
  std::string workspace_id{};
  bool remote = false;
  bool content_pending = false;  // false also when the row is not here
  // What a light row says of its root, which the host's row must hold.
  std::string original_entry_id{};
  std::string entry_kind{};
};
TextResult<TrashRestoreSource> load_trash_entry_for_restore(WorkspaceSession& ws,
                                                            const std::string& trash_id);
TextResult<void> store_host_trash_entry(WorkspaceSession& ws, const TrashEntry& entry);
TextResult<std::string> restore_trash_entry_in_session(WorkspaceSession& ws, const std::string& trash_id,
                                                       const ChangeStamp& stamp);
// The host's full row: (workspace id, trash id) → the row. Without one, a
// light row is answered with kTrashContentNotOnHost.
using HostTrashFetch = std::function<TextResult<TrashEntry>(const std::string&, const std::string&)>;
// Why the host's row cannot be restored in place of the light one (a
// snapshot that does not read, one that lacks the content too, or one of
// another root than the light row's), or nothing when it can.
std::optional<std::string> unusable_host_trash_entry(const TrashEntry& entry, const TrashRestoreSource& light);
// Stores the host's row when `workspace_id` is still the open workspace.
TextResult<void> store_host_trash_entry_for(WorkspaceSession& ws, const std::string& workspace_id,
                                            const TrashEntry& entry);
// The host's answer for the light row `trash_id` (`light`, as
// load_trash_entry_for_restore read it) checked and stored in its place:
// the error when the host answered another row, one the restore cannot use
// or none, or when `workspace_id` is no longer the open workspace.
TextResult<void> store_fetched_host_trash_entry(WorkspaceSession& ws, const std::string& trash_id,
                                                const TrashRestoreSource& light, TextResult<TrashEntry> entry);
// The whole command: the three steps, each under its own lock.
TextResult<std::string> restore_trash_entry_command(WorkspaceSession& ws, const std::string& trash_id,
                                                    const std::optional<std::string>& changed_by,
                                                    const HostTrashFetch& fetch = {});
// The same with a fetch that starts the request and hands the row to its
// `done` once, from any thread: the steps after it run there, and no thread
// waits on the host meanwhile. `done` here receives the restored root.
using HostTrashFetched = std::function<void(TextResult<TrashEntry>)>;
using HostTrashStart = std::function<void(const std::string&, const std::string&, HostTrashFetched)>;
void start_restore_trash_entry(std::shared_ptr<WorkspaceSession> ws, const std::string& trash_id,
                               const std::optional<std::string>& changed_by, const HostTrashStart& fetch,
                               std::function<void(TextResult<std::string>)> done);

std::vector<CommandEntry> trash_commands();

}  // namespace ombrel::app
