// The trash: a tree entry or an unplaced object leaves the live tables and
// lives on as one snapshot text in a `trash` row, until it is restored under
// its old ids or purged for good.
//
// A move leaves in place what is keyed by the object's id without a foreign
// key (its versions, its journal, other objects' relations towards it), so
// that a restoration finds them again; the purge deletes them. Guests hold
// light rows (the name and kind from the host's meta, content pending) and
// fetch the full row from the host before restoring it.
//
// Moves, restorations and purges read before they write: each runs in its
// own transaction taking the write lock at once, or inside a caller's as a
// savepoint, so that a failure (or a refusal) leaves nothing of it and no
// other connection writes between its reads and its writes.
//
// Thread safety: on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/content_store.hpp"
#include "core/db/db.hpp"
#include "core/journal/events.hpp"
#include "core/records/object_model.hpp"
#include "core/records/trash_snapshot.hpp"

namespace ombrel {

namespace trash_sentence {
inline constexpr std::string_view kNothingToTrash = "ni entrée d'arbre ni objet à mettre en corbeille";
inline constexpr std::string_view kRowVanished = "ligne de corbeille introuvable juste après sa création";
inline constexpr std::string_view kContentPending =
    "Le contenu de cet élément est encore sur l'hôte : récupérez-le avant de le restaurer.";
inline constexpr std::string_view kNoLongerInTrash = "Cet élément n'est plus dans la corbeille.";
// After "« " and the name of the object in place.
inline constexpr std::string_view kAlreadyInPlace =
    " » est déjà en place : cette entrée de la corbeille n'est pas restaurée.";
inline constexpr std::string_view kWhiteboardIdTaken =
    "Ce whiteboard ne peut pas être restauré : son identifiant est déjà pris par « ";
}  // namespace trash_sentence

// What a move of object `id` takes from the live tables (its entry, row,
// values, relations, own definitions and tags), its content left out: each
// part absent or empty where the tables hold none.
Result<TrashSnapshot> trash_snapshot_rows_of(db::Connection& conn, std::string_view id);

// Rows.
Result<std::optional<TrashEntry>> get_trash_entry(db::Connection& conn, std::string_view trash_id);
// The rows of `trash_ids` held, in one read and in no set order; the ids
// without a row are left out.
Result<std::vector<TrashEntry>> get_trash_entries(db::Connection& conn, std::span<const std::string> trash_ids);
// Writes the row, or replaces everything but its id.
Status trash_insert_row(db::Connection& conn, const TrashEntry& entry);
Status trash_delete_all_rows(db::Connection& conn);
// The host's whole row, fetched for a restore, written over the one this
// copy holds light: the text this copy gave the host and kept in its light
// row joins the host's, which a host put back may lack.
Status trash_store_host_row(db::Connection& conn, const TrashEntry& entry);
// A guest's copy of the host's row: a new row is stored light; a known one
// takes the new deletion time and author, keeping its snapshot unless it is
// a whole one other than the host's (`host_digest`, the SHA-256 of the host's
// snapshot text): the host merged into it text its members typed, which a
// restore from this copy would not bring back; it is then stored light,
// keeping what this copy gave (see trash_snapshot_held_as), and the restore
// fetches the host's.
Status trash_apply_synced_entry(db::Connection& conn, std::string_view id, std::string_view original_entry_id,
                                std::string_view name, std::string_view entry_kind, std::int64_t deleted_at,
                                const std::optional<std::string>& deleted_by,
                                const std::optional<std::string>& host_digest = std::nullopt);

// Where an update that an object's room took was stored.
enum class RoomUpdateStore {
  Content,  // in the object's log (a placeholder first for an object not known yet)
  Trash,    // in the content of the trash row that holds the object
  Dropped,  // nowhere: the object was deleted for good, or its row holds no content here
};
// Stores an update an object's room took. An object in the trash keeps it
// in its row's snapshot, so that the restore brings back all the text typed
// meanwhile; a placeholder there would leave the object alive and in the
// trash at once, and the restore would then find it in place and drop the
// row's text. `deleted_here`: the room saw a push delete the object, so an
// object neither alive nor in the trash is gone, and gets no placeholder.
// Joins the caller's transaction.
Result<RoomUpdateStore> store_room_content_update(db::Connection& conn, std::string_view object_id,
                                                  ContentUpdate update, const std::optional<std::string>& author,
                                                  bool deleted_here);
// The content that the trash row holding the object keeps for it; none when
// no row holds it, or holds no content of it here. A room opened on an
// object in the trash starts from it.
Result<std::optional<db::Bytes>> trash_content_state(db::Connection& conn, std::string_view object_id);

// Readers of snapshot texts; an unreadable text yields an empty list.
// The ids of the objects a snapshot holds, each node before its children.
std::vector<std::string> trash_snapshot_object_ids(std::string_view snapshot);
void trash_snapshot_collect_ids(const TrashSnapshot& node, std::vector<std::string>& ids);
void legacy_snapshot_collect_ids(const LegacySnapshot& node, std::vector<std::string>& ids);


// Moves the entry or object to the trash and returns its new row; its child
// entries take its place under its parent. `after_reads` runs once the
// snapshot is built, before anything is written (a seam for tests of
// concurrent writers).
Result<TrashEntry> move_to_trash(db::Connection& conn, std::string_view id,
                                 const std::optional<std::string>& deleted_by,
                                 const std::function<void()>& after_reads = {});

// Moves each of the objects to the trash as move_to_trash one after the
// other would, one row each, returned in their order, in one transaction,
// reading and writing each table once for all of them rather than once an
// object. `shape`, when given, sees each snapshot before its row is written.
// That holds only while no move changes what another's row holds: none is
// answered, with nothing written, when an entry of theirs holds another
// (whose move lifts it into its place) or one of them is not an object
// move_to_trash takes (absent, a task, named twice); the caller then moves
// them one at a time.
using TrashSnapshotShape = std::function<void(TrashSnapshot&)>;
Result<std::optional<std::vector<TrashEntry>>> move_objects_to_trash_together(
    db::Connection& conn, std::span<const std::string> ids, const std::optional<std::string>& deleted_by,
    const TrashSnapshotShape& shape = {});

// Purges one row: the versions and journal of the objects it holds, the
// relations towards them (journaled as erasures under the stamp), the row;
// the objects are remembered as purged. An object live again under its id
// keeps all of it. An unknown id purges nothing. Returns the ids purged.
Result<std::vector<std::string>> purge_trash_entry(db::Connection& conn, std::string_view trash_id,
                                              const ChangeStamp* stamp);
// The same for every row.
Result<std::vector<std::string>> empty_trash(db::Connection& conn, const ChangeStamp* stamp);


// Removes the node's tree entry (its children taking its place) and object
// row, children first.
Status trash_delete_subtree_objects(db::Connection& conn, const TrashSnapshot& node);

// Brings a row back under its old ids and deletes it; returns the root's id.
// `as_read`: the row's snapshot as the caller read (and changed) it within
// the same transaction, restored in place of the stored one.
Result<std::string> trash_restore_entry(db::Connection& conn, std::string_view trash_id, const ChangeStamp* stamp,
                                        const TrashSnapshot* as_read = nullptr);
Status trash_restore_node(db::Connection& conn, const TrashSnapshot& node, const ChangeStamp* stamp);
Status trash_restore_legacy_node(db::Connection& conn, const LegacySnapshot& node);
// A whiteboard of an older snapshot as an object of Type "whiteboard",
// adopting the empty placeholder that content arriving early left.
Status trash_recreate_object_row(db::Connection& conn, const Whiteboard& record, const TreeEntry& entry);
// The journal of a restoration: the change of Type when the Type is gone,
// then an erasure for each value, relation and tag that did not come back
// (a relation to a target of `purged_targets` does not).
Status trash_record_restore_events(db::Connection& conn, const ChangeStamp* stamp, const TrashSnapshot& node,
                                   const Object& object, std::string_view restored_type_id,
                                   const std::set<std::string>& known_definitions,
                                   const std::set<std::string>& purged_targets);

}  // namespace ombrel
