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
