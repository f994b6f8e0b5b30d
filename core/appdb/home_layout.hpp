// The home-page layout of a workspace chosen by this member (app.db, never
// synchronized): the page's JSON text, stored and returned unchanged.
//
// Thread safety: runs on the app.db connection under the caller's `AppDb`
// mutex; takes no lock of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

Result<std::optional<std::string>> read_home_layout_row(db::Connection& conn, std::string_view workspace_id);
Status save_home_layout_row(db::Connection& conn, std::string_view workspace_id, std::string_view layout);
Status delete_home_layout_row(db::Connection& conn, std::string_view workspace_id);

}  // namespace ombrel
