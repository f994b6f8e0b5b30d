// Deleting a user Type, with its objects converted to another Type or moved
// to the trash, the preview shown before a conversion, and the undo of the
// last deletion from the open workspace's undo slot.
//
// | command                              | reports, after the write              |
// | convert_and_delete_object_type       | each former object's picture (under   |
// |                                      | the target); delete_property_definition|
// |                                      | per absorbed local definition;        |
// |                                      | delete_object_type                    |
// | trash_objects_and_delete_object_type | delete_object per object;             |
// |                                      | upsert_trash_entry per row;           |
// |                                      | delete_object_type                    |
// | undo_delete_object_type              | upsert_object_type; the definitions;  |
// |                                      | the views; delete_property_definition |
// |                                      | per local definition it removed; each |
// |                                      | object's picture or placed subtree;   |
// |                                      | for a trash deletion delete_trash_entry|
// |                                      | per row (also for rows gone since)    |
// `preview_type_deletion` reads only.
//
// Only a committed deletion fills the slot, replacing what it held, so a
// refusal keeps the previous record undoable. The undo copies the record,
// undoes without the slot's lock, then clears it: a failed core step keeps
// the record for another try, a failure after it leaves the slot empty.
//
// At thousands of objects the three changes take seconds, which the page's
// other screens would wait: they run as tasks of the runtime, not on the
// main loop, and let the page's reads beside (`with_reads_beside`,
// app/commands/frame.hpp): the conversion, the deletion to the trash and the
// undo, of either kind, run in steps that other commands go between, each
// with its reports, and are kept in the workspace while they run, so that
// one the program's end cuts short is finished at the next opening.
//
// Thread safety: under the session lock (app/commands/frame.hpp); the slot's
// own lock is taken inside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/commands/trash.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/state/poisonable_mutex.hpp"
#include "core/model/type_deletion.hpp"

namespace ombrel::app {

class LiveContentRooms;

inline constexpr std::string_view kNothingToUndoForType = "plus rien à annuler pour ce Type";
inline constexpr std::string_view kTypeUndoWaitsForTheHost =
    "l'annulation de la suppression du Type attend le contenu de la corbeille de l'hôte ; elle reprendra à la "
    "prochaine demande d'annulation";

// The record of the open workspace's last Type deletion. Its own lock is
// taken inside the session lock, only for the short copy, replacement or
// clearing of the record, never across a database call; a mark left by a
// failed holder does not refuse it, as every step leaves the record whole.
class DeletedTypeUndoSlot {
 public:
  // A copy of the record, which of the remembered records it is (each
  // deletion remembers the next), and whether its undo in steps has put the
  // Type back already.
  struct Held {
    DeletedTypeUndo record{};
    std::uint64_t generation = 0;
    bool begun = false;
  };
  // Replaces (and drops) whatever record was there.
  void remember(DeletedTypeUndo record);
  // The same with the record of an undo already begun (its Type back).
  void resume(DeletedTypeUndo record);
  // A copy of the record when it belongs to that Type; the slot keeps it.
  std::optional<DeletedTypeUndo> copy_for(std::string_view object_type_id);
  std::optional<Held> held_for(std::string_view object_type_id);
  // The progress of an undo in steps of the record of `generation`: the
  // Type back, then the first `count` trash rows or converted objects done,
  // dropped from the record, so that a failed undo goes on from there. False
  // when the slot holds another record or none.
  bool holds(std::uint64_t generation);
  bool note_begun(std::uint64_t generation);
  bool drop_rows_done(std::uint64_t generation, std::size_t count);
  // Empties the slot when it still holds the record of `generation`.
  void clear_if(std::uint64_t generation);
  void clear();
  bool empty();

 private:
  PoisonableMutex mutex_;
  std::optional<DeletedTypeUndo> record_;
  std::uint64_t generation_ = 0;
  bool begun_ = false;
};

// The slot of the open workspace (held locked by the caller); an opening
// starts with none, which reads as empty.
DeletedTypeUndoSlot& undo_slot(OpenWorkspace& open);

// The trash operations the core's Type deletion and its undo run.
const TypeDeletionTrash& type_deletion_trash();

TextResult<void> convert_and_delete_object_type_in_session(WorkspaceSession& ws, const std::string& id,
                                                           const std::string& target_type_id,
                                                           const ChangeStamp& stamp);
TextResult<TypeDeletionPreview> preview_type_deletion_in_session(WorkspaceSession& ws, const std::string& id,
                                                                 const std::string& target_type_id);
// The live rooms of the trashed objects, when given, are told they are gone.
TextResult<void> trash_objects_and_delete_object_type_in_session(WorkspaceSession& ws, const std::string& id,
                                                                 const std::string& deleted_by,
                                                                 const LiveContentRooms* rooms = nullptr);
TextResult<void> undo_delete_object_type_in_session(WorkspaceSession& ws, const std::string& id,
                                                    const ChangeStamp& stamp);
// The host's whole rows of many light rows in one request: (workspace id,
// trash ids) → the rows the host holds, in any order, from any thread.
using HostTrashRowsFetched = std::function<void(TextResult<std::vector<TrashEntry>>)>;
using HostTrashRowsStart =
    std::function<void(const std::string&, const std::vector<std::string>&, HostTrashRowsFetched)>;
// The command: on a copy of a shared workspace, the rows of the undo held
// light are fetched from the host first, kTrashEntriesPerRequest to a
// request, one request after the other, each batch checked whole (every
// row asked answered, each usable, none other) before it is stored in
// place of its light rows (as a restore from the trash does) in one
// transaction, then the undo runs; a failed batch answers its error before
// it writes anything and before the undo does. `done` is called once, from
// the thread of the last answer.
void start_undo_delete_object_type(std::shared_ptr<WorkspaceSession> ws, const std::string& id,
                                   const ChangeStamp& stamp, const HostTrashRowsStart& fetch,
                                   std::function<void(TextResult<void>)> done);

// The deletions to the trash and the undos of Type deletions that the
// program's end cut short, which the open workspace kept: each goes on from
// where it stopped, to its end (a deletion finished so leaves no undo). An
// undo on a copy that holds some of its rows light waits instead, in the
// slot, with none of them restored: the undo asked again fetches them from
// the host and goes on; the error then says so (kTypeUndoWaitsForTheHost).
TextResult<void> finish_type_undos_cut_short(WorkspaceSession& ws);

std::vector<CommandEntry> type_deletion_commands();

}  // namespace ombrel::app
