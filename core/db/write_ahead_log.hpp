// Folding a database's write-ahead log back into its file: the file alone
// then holds every commit, so that a copy of it is a whole backup. The log
// keeps commits safe until then, a crash included; folding changes nothing
// stored.
//
// Thread safety: as the connection given (one thread at a time); the path
// form opens a connection of its own, beside any others on the file.
#pragma once

#include <filesystem>

#include "core/db/db.hpp"

namespace ombrel::db {

// Copies what the log holds into the file and empties the log. Waits within
// the busy timeout for a writer; a reader that kept the log from being
// emptied fails it with SQLite's "busy", after what could be copied was.
Status fold_write_ahead_log(Connection& conn);
// The same for the file at `path`; a file whose log is absent or empty is
// left untouched.
Status fold_write_ahead_log(const std::filesystem::path& path);

}  // namespace ombrel::db
