// What the object model reads of the trash: the display name of a trashed
// entry, so that a relation whose target sits in the trash still shows a
// name. The name comes from the entry's snapshot as the trash listing reads
// it (the object's name, else the folder's or whiteboard's, else the stored
// display name, else empty; the node's name in the older form).
//
// Thread safety: a pure function.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

// The display name a snapshot text yields; nothing when it cannot be read.
std::optional<std::string> trash_snapshot_display_name(std::string_view snapshot);

}  // namespace ombrel
