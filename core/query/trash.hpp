// The reads of the trash: its entries, most recently deleted first, and the
// display name of a trashed entry.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/object_model.hpp"
#include "core/records/trash_snapshot.hpp"

namespace ombrel {

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kTrashEntryColumns =
    "id, original_entry_id, snapshot, deleted_at, deleted_by";

// The most recently deleted first.
Result<std::vector<TrashEntry>> list_trash_rows(db::Connection& conn);
// The rows whose snapshot text holds `text` (a first sieve: the caller reads
// the snapshots to know what they hold).
Result<std::vector<TrashEntry>> list_trash_rows_mentioning(db::Connection& conn, std::string_view text);
// Where an object stands here: alive, deleted for good (purged from the
// trash, a deleted task), held by a trash row (as the entry or object the row
// took out of the live tables). One lookup by key of each, in one statement.
struct ObjectStanding {
  bool alive = false;
  bool purged = false;
  bool in_trash = false;
};
Result<ObjectStanding> object_standing(db::Connection& conn, std::string_view object_id);
// The rows that hold the object; two when two peers trashed it at once.
Result<std::vector<std::string>> list_trash_ids_holding(db::Connection& conn, std::string_view object_id);
// The entry or object that a row took out of the live tables; none when no
// row has that id (a light question: the snapshot is not read).
Result<std::optional<std::string>> find_trash_original_entry_id(db::Connection& conn, std::string_view trash_id);
// Those of `trash_ids` that name a row, in one query.
Result<std::set<std::string>> trash_ids_held(db::Connection& conn, std::span<const std::string> trash_ids);
// What the object model reads of the trash: the display name of a trashed
// entry, so that a relation whose target sits in the trash still shows a
// name (the object's name, else the folder's or whiteboard's, else the
// stored display name, else empty; the node's name in the older form).
// The display name a snapshot text yields; nothing when it cannot be read.
std::optional<std::string> trash_snapshot_display_name(std::string_view snapshot);
// The name, kind and content a snapshot text shows; nothing when it cannot
// be read.
std::optional<TrashEntryPreview> trash_entry_meta(std::string_view snapshot);

}  // namespace ombrel
