// Recent objects: per workspace, the objects this member opened, newest
// first and capped at `kMaxRecentObjectsPerWorkspace` (app.db,
// never synchronized). `opened_at` is in milliseconds, as the recording
// command gives it.
//
// Thread safety: runs on the app.db connection under the caller's `AppDb`
// mutex; takes no lock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

inline constexpr std::int64_t kMaxRecentObjectsPerWorkspace = 50;

// Records an opening (replacing an earlier one of the object) and trims the
// workspace's list to the newest 50, both or neither.
Status insert_recent_object_row(db::Connection& conn, std::string_view workspace_id,
                                std::string_view object_id, std::int64_t opened_at);
// Most recent first; among equal times, the one written last first.
Result<std::vector<std::string>> list_recent_object_ids(db::Connection& conn, std::string_view workspace_id);
Status delete_recent_object_row(db::Connection& conn, std::string_view workspace_id,
                                std::string_view object_id);

}  // namespace ombrel
