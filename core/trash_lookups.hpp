// What the object model reads of the trash: the display name of a trashed
// entry, so that a relation whose target sits in the trash still shows a
// name. The name comes from the entry's snapshot as the trash listing reads
// it (the object's name, else the folder's or whiteboard's, else the stored
// display name, else empty; the node's name in the older form).
//
// Thread safety: functions on the caller's connection; pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/error.hpp"

namespace ombrel {

// The display name a snapshot text yields; nothing when it cannot be read.
std::optional<std::string> trash_snapshot_display_name(std::string_view snapshot);

// The name of the first trash row of that original entry; nothing when no
// row has it or its snapshot cannot be read.
Result<std::optional<std::string>> trashed_entry_name(db::Connection& conn,
                                                      std::string_view original_entry_id);

}  // namespace ombrel
