// Favorites: per workspace, the objects this member marked, in an order the
// user chooses (app.db, never synchronized). Object ids only: whether an id
// still names an object is for the command layer to decide.
//
// Thread safety: runs on the app.db connection under the caller's `AppDb`
// mutex; takes no lock of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

// A new favorite goes after the highest position; an existing one is left
// as it is.
Status add_favorite_row(db::Connection& conn, std::string_view workspace_id, std::string_view object_id);
Result<std::vector<std::string>> list_favorite_ids(db::Connection& conn, std::string_view workspace_id);
Status remove_favorite_row(db::Connection& conn, std::string_view workspace_id, std::string_view object_id);
// Gives each listed id its index; applied whole or not at all.
Status reorder_favorite_rows(db::Connection& conn, std::string_view workspace_id,
                             const std::vector<std::string>& object_ids);

}  // namespace ombrel
