// The migration runner: every schema change of a database is a numbered SQL
// script compiled into the program. `apply_migrations` applies, in table
// order, each script whose version `schema_migrations` does not record yet,
// each in its own transaction together with its hook (a step bound to that
// version) and its record, so a version is either wholly applied and
// recorded or leaves no trace.
//
// The transaction of a version takes the write lock at its start and looks
// the version up again once inside: when the application and its server
// migrate the same file at once, the loser waits (busy timeout), then finds
// the version recorded and skips it instead of applying it twice.
//
// Thread safety: runs on its caller's thread and connection; takes no lock
// of its own beyond SQLite's.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel::migrations {

// One compiled script: several statements and comments run as one batch.
struct MigrationScript {
  std::string_view sql;
  std::int64_t version;
};

// A step run on the open transaction right after its version's SQL.
struct MigrationHook {
  std::int64_t version;
  std::function<Status(db::Connection&)> step;
};

// Applies the missing scripts; returns the versions applied by this call in
// ascending order. A failing script rolls back alone and is returned as
// `Migration` {version, SQLite's text}; a failing hook rolls its version back
// and is returned unchanged; the versions committed before stay.
Result<std::vector<std::int64_t>> apply_migrations(db::Connection& conn,
                                                   std::span<const MigrationScript> scripts,
                                                   std::span<const MigrationHook> hooks);

// Whether `schema_migrations` exists and records `version`; false without
// the table.
Result<bool> schema_migration_applied(db::Connection& conn, std::int64_t version);

// The 59 workspace scripts and the 4 app.db scripts, ascending.
std::span<const MigrationScript> workspace_scripts();
std::span<const MigrationScript> app_scripts();

}  // namespace ombrel::migrations
