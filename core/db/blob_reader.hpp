// Reading a byte range of one stored BLOB value through SQLite's incremental
// BLOB interface, so that a large value served in ranges is never loaded
// whole.
//
// The handle lives for one call. The range is checked against the value's
// size before any memory is taken, and the buffer is exactly the range: a
// request that does not lie wholly within the value fails with SQLite's own
// error for such a read ("SQL logic error"), nothing is returned partially.
// A row id that names no row fails with SQLite's text ("no such rowid: 7").
//
// Thread safety: as the connection's.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"

namespace ombrel::db {

// The `length` bytes at `offset` of `main`.`table`.`column` in the row
// `rowid`, opened read-only. A length of 0 gives an empty result whatever
// the offset, once the row is found.
Result<Bytes> read_blob_range(Connection& conn, std::string_view table, std::string_view column,
                              std::int64_t rowid, std::uint64_t offset, std::uint64_t length);

}  // namespace ombrel::db
