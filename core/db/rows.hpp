// Reading result rows: the single-row read (`read_one_row`), the list read
// (`read_all_rows`) and the statement that returns no rows (`execute`).
//
// Parameters are bound by position from 1; their number must equal the
// statement's. Columns are read by position with one of six kinds (text,
// optional text, integer, optional integer, boolean, bytes); the storage
// class that SQLite reports decides the outcome and nothing is coerced: NULL
// never becomes "", 0 or false, a REAL is not truncated, a TEXT is not parsed.
// Every failure is a `CoreError` of kind `Sqlite` whose text is fixed
// ("Invalid column type Null at index: 3, name: icon", "Query returned no
// rows", ...).
//
// Thread safety: as the connection's; nothing is kept between calls.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel::db {

using Bytes = std::vector<std::uint8_t>;

// One bound parameter. Texts are borrowed: they must outlive the call.
class Param {
 public:
  using Value =
      std::variant<std::nullptr_t, std::int64_t, double, std::string_view, std::span<const std::uint8_t>>;

  Param(std::nullptr_t) : value_(nullptr) {}                           // NOLINT
  Param(std::int64_t v) : value_(v) {}                                 // NOLINT
  Param(int v) : value_(static_cast<std::int64_t>(v)) {}               // NOLINT
  Param(bool v) : value_(static_cast<std::int64_t>(v)) {}              // NOLINT
  Param(double v) : value_(v) {}                                       // NOLINT
  Param(std::string_view v) : value_(v) {}                             // NOLINT
  Param(const char* v) : value_(std::string_view(v)) {}                // NOLINT
  Param(const std::string& v) : value_(std::string_view(v)) {}         // NOLINT
  Param(std::span<const std::uint8_t> v) : value_(v) {}                // NOLINT
  Param(const Bytes& v) : value_(std::span<const std::uint8_t>(v)) {}  // NOLINT
  Param(const std::optional<std::string>& v)                           // NOLINT
      : value_(v ? Value(std::string_view(*v)) : Value(nullptr)) {}
  Param(const std::optional<std::int64_t>& v)  // NOLINT
      : value_(v ? Value(*v) : Value(nullptr)) {}

  const Value& value() const { return value_; }

 private:
  Value value_;
};

using Params = std::span<const Param>;

// The bytes as a blob, none included: SQLite binds a blob without data as
// NULL, which a NOT NULL column refuses, and an empty span or vector may
// carry no pointer.
Param nonnull_blob(std::span<const std::uint8_t> bytes);

// One result row, valid while the statement sits on it.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  Result<std::string> text(int index) const;
  Result<std::optional<std::string>> optional_text(int index) const;
  Result<std::int64_t> integer(int index) const;
  Result<std::optional<std::int64_t>> optional_integer(int index) const;
  Result<double> real(int index) const;
  Result<bool> boolean(int index) const;
  Result<Bytes> bytes(int index) const;

  int column_count() const;

 private:
  Status check(int index, int expected_type, bool null_allowed) const;
  sqlite3_stmt* stmt_;
};

// A row reader: takes a row, returns the value or the first read failure.
template <class F>
concept RowReader = std::invocable<const F&, const Row&>;

template <class F>
using RowValue = typename std::invoke_result_t<const F&, const Row&>::value_type;

// Binds `params` to the borrowed statement, checking their number.
Status bind_all(Statement& stmt, Params params);

// Steps once: true on a row, false when done, the error otherwise.
Result<bool> step(Connection& conn, Statement& stmt);

// Runs a statement that returns no rows (or whose rows are ignored) and
// returns the number of rows it changed.
Result<std::int64_t> execute(Connection& conn, std::string_view sql, Params params = {});
inline Result<std::int64_t> execute(Connection& conn, std::string_view sql,
                                    std::initializer_list<Param> params) {
  return execute(conn, sql, Params(params.begin(), params.size()));
}

// `execute` for a caller that needs no count.
Status run(Connection& conn, std::string_view sql, Params params = {});
inline Status run(Connection& conn, std::string_view sql, std::initializer_list<Param> params) {
  return run(conn, sql, Params(params.begin(), params.size()));
}

template <RowReader F>
Result<RowValue<F>> read_one_row(Connection& conn, std::string_view sql, Params params, const F& reader) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = bind_all(*stmt, params); !bound) return fail(bound.error());
  auto has_row = step(conn, *stmt);
  if (!has_row) return fail(has_row.error());
  if (!*has_row) return fail(CoreError::sqlite(DbError::no_rows()));
  return reader(Row(stmt->handle()));
}

template <RowReader F>
Result<RowValue<F>> read_one_row(Connection& conn, std::string_view sql, std::initializer_list<Param> params,
                                 const F& reader) {
  return read_one_row(conn, sql, Params(params.begin(), params.size()), reader);
}

template <RowReader F>
Result<std::vector<RowValue<F>>> read_all_rows(Connection& conn, std::string_view sql, Params params,
                                               const F& reader) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = bind_all(*stmt, params); !bound) return fail(bound.error());
  std::vector<RowValue<F>> out;
  for (;;) {
    auto has_row = step(conn, *stmt);
    if (!has_row) return fail(has_row.error());
    if (!*has_row) return out;
    auto value = reader(Row(stmt->handle()));
    if (!value) return fail(value.error());
    out.push_back(std::move(*value));
  }
}

template <RowReader F>
Result<std::vector<RowValue<F>>> read_all_rows(Connection& conn, std::string_view sql,
                                               std::initializer_list<Param> params, const F& reader) {
  return read_all_rows(conn, sql, Params(params.begin(), params.size()), reader);
}

// Runs `sql` and hands each row to `each` (a function of the row returning a
// Status) without building a list; the first failure ends it.
template <class F>
Status for_each_row(Connection& conn, std::string_view sql, Params params, F&& each) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = bind_all(*stmt, params); !bound) return fail(bound.error());
  for (;;) {
    auto has_row = step(conn, *stmt);
    if (!has_row) return fail(has_row.error());
    if (!*has_row) return {};
    if (auto s = each(Row(stmt->handle())); !s) return s;
  }
}

// The "absent" policy of a single-row read: no row gives no value; every
// other failure stays a failure.
template <class T>
Result<std::optional<T>> absent_when_no_row(Result<T> r) {
  if (r) return std::optional<T>(std::move(*r));
  if (const auto* e = r.error().template get<CoreError::Sqlite>();
      e && e->error.extended_code == 0 && e->error.message == DbError::no_rows().message) {
    return std::optional<T>();
  }
  return fail(std::move(r.error()));
}

// Readers of a single first column, for the many one-value queries.
inline Result<std::string> column_text(const Row& row) { return row.text(0); }
inline Result<std::optional<std::string>> column_optional_text(const Row& row) {
  return row.optional_text(0);
}
inline Result<std::int64_t> column_integer(const Row& row) { return row.integer(0); }
inline Result<std::optional<std::int64_t>> column_optional_integer(const Row& row) {
  return row.optional_integer(0);
}
inline Result<bool> column_boolean(const Row& row) { return row.boolean(0); }
// One past the highest value read by a "SELECT MAX(...)" (0 when there is
// none), saturating: synced values may sit at the top of the range, where
// SQL's "+ 1" would give a real.
Result<std::int64_t> column_one_past_highest(const Row& row);
inline Result<std::pair<std::string, std::string>> columns_text_pair(const Row& row) {
  auto first = row.text(0);
  if (!first) return fail(first.error());
  auto second = row.text(1);
  if (!second) return fail(second.error());
  return std::pair{std::move(*first), std::move(*second)};
}
inline Result<std::pair<std::int64_t, std::int64_t>> columns_integer_pair(const Row& row) {
  auto first = row.integer(0);
  if (!first) return fail(first.error());
  auto second = row.integer(1);
  if (!second) return fail(second.error());
  return std::pair{*first, *second};
}

}  // namespace ombrel::db
