// Folding a database's write-ahead log back into its file: the file alone
// then holds every commit, so that a copy of it is a whole backup. The log
// keeps commits safe until then, a crash included; folding changes nothing
// stored.
//
// While a program holds the file open, a copy of the file alone misses what
// the log beside it holds, and its bytes cannot tell. So the program marks
// the file as open in its header (SQLite's user version, unused otherwise:
// no table, sync or export carries it), folded into the file at once, and
// clears the mark at its orderly end before the last fold. A copy that
// bears the mark was taken from a running program or one that crashed.
//
// Thread safety: as the connection given (one thread at a time); the path
// form opens a connection of its own, beside any others on the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/db/db.hpp"

namespace ombrel::db {

// Copies what the log holds into the file and empties the log. Waits within
// the busy timeout for a writer; a reader that kept the log from being
// emptied fails it with SQLite's "busy", after what could be copied was.
Status fold_write_ahead_log(Connection& conn);
// The same for the file at `path`; a file whose log is absent or empty is
// left untouched.
Status fold_write_ahead_log(const std::filesystem::path& path);

// Sets the mark (when not set yet) and folds the log, so that the file
// itself says it is open.
Status mark_open(Connection& conn);
// Clears the mark when set; the fold that follows puts that in the file.
Status clear_open_mark(Connection& conn);
Result<bool> marked_open(Connection& conn);
// The same read from a file's bytes (its header), without opening it.
bool bytes_marked_open(std::string_view file_bytes);
// Leaving a file that this connection may hold alone: when no other
// connection has it open (asked without waiting), the mark is cleared and
// the log folded, and the connection keeps the file to itself until it
// closes, so that none opens it between the two; true then. Held elsewhere
// (the embedded server), the mark stays: false. Close the connection next.
Result<bool> clear_open_mark_when_alone(Connection& conn);
// The orderly end of a file at `path`: its mark cleared, then its log
// folded; a file neither marked nor with a log is left untouched.
Status close_marked_file(const std::filesystem::path& path);

// For a change in steps that copies the log into the file when it says so
// rather than at the commit that fills it past SQLite's bound (a step that
// waited for that copy would hold every other command behind it too): the
// pages the connection wrote since the last call (to the log, at commits),
// and a copy of what the log holds as far as the readers of older states
// allow, without waiting for them nor emptying the log (SQLite's passive
// checkpoint), outside a transaction.
std::int64_t take_pages_written(Connection& conn);
Status checkpoint_log(Connection& conn);

}  // namespace ombrel::db
