/*
 * Carries values between C++ and SQLite: parameters are bound to a prepared statement, which is
 * then stepped, and columns are read back from its current row. Reads are strict: the typed
 * readers go through one check of index and storage class, and a mismatch is an error instead of
 * SQLite's silent conversion. Failures travel as results, with SQLite's own message or one made
 * here.
 */
#include "core/db/rows.hpp"

#include <sqlite3.h>

#include "core/base/saturating.hpp"

namespace ombrel::db {

Param nonnull_blob(std::span<const std::uint8_t> bytes) {
  static const std::uint8_t kNoByte = 0;
  // SQLite binds a null pointer as NULL even when the length is zero. The static byte gives an
  // empty blob an address that stays valid; it is never read.
  if (bytes.data() == nullptr) return Param(std::span<const std::uint8_t>(&kNoByte, 0));
  return Param(bytes);
}

namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

CoreError layer_error(std::string message) { return CoreError::sqlite(DbError::layer(std::move(message))); }

}  // namespace

int Row::column_count() const { return sqlite3_column_count(stmt_); }

Status Row::check(int index, int expected_type, bool null_allowed) const {
  // Comes first because SQLite leaves the type of a column out of range undefined.
  if (index < 0 || index >= sqlite3_column_count(stmt_)) {
    return fail(layer_error("Invalid column index: " + std::to_string(index)));
  }
  const int type = sqlite3_column_type(stmt_, index);
  // The match is exact: an integer 1 read as a real is refused, as is a NULL unless the caller
  // allows it.
  if (type == expected_type || (null_allowed && type == SQLITE_NULL)) return {};
  const char* name = sqlite3_column_name(stmt_, index);
  return fail(layer_error(std::string("Invalid column type ") + storage_class_name(type) +
                          " at index: " + std::to_string(index) + ", name: " + (name ? name : "")));
}

Result<std::string> Row::text(int index) const {
  if (auto ok = check(index, SQLITE_TEXT, false); !ok) return fail(ok.error());
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // The length is asked after the text, the order SQLite advises, and is used instead of a
  // terminator, so zero bytes inside the value are kept.
  std::string value(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
  if (!is_valid_utf8(value)) {
    return fail(layer_error("Invalid UTF-8 text at index: " + std::to_string(index)));
  }
  return value;
}

Result<std::optional<std::string>> Row::optional_text(int index) const {
  if (auto ok = check(index, SQLITE_TEXT, true); !ok) return fail(ok.error());
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::string>();
  auto value = text(index);
  if (!value) return fail(value.error());
  return std::optional<std::string>(std::move(*value));
}

Result<std::int64_t> Row::integer(int index) const {
  if (auto ok = check(index, SQLITE_INTEGER, false); !ok) return fail(ok.error());
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::optional<std::int64_t>> Row::optional_integer(int index) const {
  if (auto ok = check(index, SQLITE_INTEGER, true); !ok) return fail(ok.error());
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<double> Row::real(int index) const {
  if (auto ok = check(index, SQLITE_FLOAT, false); !ok) return fail(ok.error());
  return sqlite3_column_double(stmt_, index);
}

Result<std::int64_t> column_one_past_highest(const Row& row) {
  auto highest = row.optional_integer(0);
  if (!highest) return fail(highest.error());
  // The test is on presence, not on value: NULL, as MAX gives over no rows, yields 0, while a
  // highest of 0 yields 1 and 7 yields 8.
  return *highest ? saturating_add(**highest, 1) : 0;
}

Result<bool> Row::boolean(int index) const {
  auto value = integer(index);
  if (!value) return fail(value.error());
  return *value != 0;
}

Result<Bytes> Row::bytes(int index) const {
  if (auto ok = check(index, SQLITE_BLOB, false); !ok) return fail(ok.error());
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
  // SQLite returns a null pointer for a blob of length zero, which is an empty value here and not
  // an error.
  return p ? Bytes(p, p + n) : Bytes();
}

Status bind_all(Statement& stmt, Params params) {
  sqlite3_stmt* s = stmt.handle();
  // This is the highest parameter number, not a count of the marks: "?3" alone needs three values.
  const int expected = sqlite3_bind_parameter_count(s);
  if (static_cast<int>(params.size()) != expected) {
    return fail(layer_error("Wrong number of parameters passed to query. Got " +
                            std::to_string(params.size()) + ", needed " + std::to_string(expected)));
  }
  // SQLite numbers parameters from 1.
  int index = 1;
  for (const Param& p : params) {
    int rc = SQLITE_OK;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            rc = sqlite3_bind_null(s, index);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            rc = sqlite3_bind_int64(s, index, v);
          } else if constexpr (std::is_same_v<T, double>) {
            rc = sqlite3_bind_double(s, index, v);
          } else if constexpr (std::is_same_v<T, std::string_view>) {
            // SQLITE_STATIC makes SQLite keep the pointer without copying, so the caller's text
            // must stay alive and unchanged until the statement has run.
            rc = sqlite3_bind_text64(s, index, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
          } else {
            // Also kept by pointer. A span whose pointer is null binds NULL, which nonnull_blob
            // avoids.
            rc = sqlite3_bind_blob64(s, index, v.data(), v.size(), SQLITE_STATIC);
          }
        },
        p.value());
    if (rc != SQLITE_OK) {
      const char* msg = sqlite3_errmsg(sqlite3_db_handle(s));
      return fail(CoreError::sqlite(DbError{rc, msg ? msg : ""}));
    }
    ++index;
  }
  return {};
}

// True means a row is ready to read and false that the statement has finished; the error is taken
// at once, before another call on the connection can replace it.
Result<bool> step(Connection& conn, Statement& stmt) {
  const int rc = sqlite3_step(stmt.handle());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(conn.last_error());
}

Result<std::int64_t> execute(Connection& conn, std::string_view sql, Params params) {
  // Rows the statement may return are read and dropped, and the count of changes is asked only
  // after that.
  if (auto s = for_each_row(conn, sql, params, [](const Row&) -> Status { return {}; }); !s)
    return fail(s.error());
  return conn.changes();
}

Status run(Connection& conn, std::string_view sql, Params params) {
  auto changed = execute(conn, sql, params);
  if (!changed) return fail(changed.error());
  return {};
}

}  // namespace ombrel::db
