#include "core/db/blob_reader.hpp"

#include <sqlite3.h>

#include <string>

namespace ombrel::db {

namespace {

// Closes the handle on every way out.
struct BlobHandle {
  sqlite3_blob* blob = nullptr;
  BlobHandle() = default;
  BlobHandle(const BlobHandle&) = delete;
  BlobHandle& operator=(const BlobHandle&) = delete;
  ~BlobHandle() {
    if (blob != nullptr) sqlite3_blob_close(blob);
  }
};

}  // namespace

Result<Bytes> read_blob_range(Connection& conn, std::string_view table, std::string_view column,
                              std::int64_t rowid, std::uint64_t offset, std::uint64_t length) {
  const std::string table_name(table);
  const std::string column_name(column);
  BlobHandle handle;
  if (sqlite3_blob_open(conn.handle(), "main", table_name.c_str(), column_name.c_str(), rowid, 0,
                        &handle.blob) != SQLITE_OK) {
    return fail(conn.last_error());
  }
  if (length == 0) return Bytes{};
  const auto size = static_cast<std::uint64_t>(sqlite3_blob_bytes(handle.blob));
  // Compared as `length <= size - offset` so that no sum can wrap; only a
  // range inside the value reaches the allocation.
  if (offset >= size || length > size - offset) {
    return fail(CoreError::sqlite(DbError{SQLITE_ERROR, sqlite3_errstr(SQLITE_ERROR)}));
  }
  // Both fit in an int now: a stored value is below 2^31 bytes.
  Bytes out(static_cast<std::size_t>(length));
  if (sqlite3_blob_read(handle.blob, out.data(), static_cast<int>(length), static_cast<int>(offset)) !=
      SQLITE_OK) {
    return fail(conn.last_error());
  }
  return out;
}

}  // namespace ombrel::db
