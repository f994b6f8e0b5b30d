// Opening a workspace database: every user of a workspace file (the open
// workspace of the application, imports, creation and joining, background
// jobs, the workspace server) calls `open_workspace_db` and then
// `migrate_workspace_db`, and uses the connection only when both succeeded.
//
// Thread safety: the connection belongs to its caller, used by one thread at
// a time; several connections may have the same file open.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/schema/migrations/workspace.hpp"

namespace ombrel {

// A workspace id: 1 to 64 bytes, each an ASCII letter or digit, `-` or `_`.
// It names the database file (`<id>.db`), so nothing else may pass: no dot,
// slash, space or non-ASCII byte. The one rule for the app and the server.
bool is_valid_workspace_id(std::string_view id);

// Whether the file holds a workspace's tables (of any version the migrations
// bring up to date), read without writing a byte to it nor leaving a log
// beside it: an empty file, as a copy makes first, or another program's
// database holds none. A file that is no database at all fails.
Result<bool> holds_workspace_schema(const std::filesystem::path& path);

// Opens (creating the file, never its folder) the workspace database, with
// the full-text tokenizer of the search index registered on it.
Result<db::Connection> open_workspace_db(const std::filesystem::path& path);

// The follow-ups whose bodies this build has (the journal's baselines, the
// search index); the others stay recorded as pending until their module
// provides them.
migrations::FollowUps built_follow_ups();

// Brings the database to the current schema; on a current one it only reads.
Status migrate_workspace_db(db::Connection& conn, const migrations::FollowUps& follow_ups = built_follow_ups());

}  // namespace ombrel
