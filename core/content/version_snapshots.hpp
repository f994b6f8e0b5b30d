// The one write of a version's content outside the versions themselves: a
// content pass replacing a version's snapshot with its rewritten state.
//
// Thread safety: on the caller's connection, inside its transaction if any.
#pragma once

#include <string_view>

#include "core/content/content_store.hpp"
#include "core/db/db.hpp"
#include "core/base/error.hpp"

namespace ombrel {

// True when a version of that id was changed.
Result<bool> versions_set_snapshot_bytes(db::Connection& conn, std::string_view version_id, ContentUpdate bytes);

}  // namespace ombrel
