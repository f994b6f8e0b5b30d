// Reading a row into a record: `from_row<T>(row)` turns one result row into a
// record, reading the columns by position in the order of the record's field
// table (`describe`), with the conversions of core/db/rows.hpp (no coercion,
// NULL only into optional fields, flags true when not 0, JSON texts unparsed).
// The first failing column fails the read. A record with a reading of its
// own (normalized roles, parsed JSON lists) declares a specialization of
// `from_row` beside its query, built on `Columns`.
//
// Queries that read a record are built from the record's column list
// (`select_columns(list, rest)`), so that a position names the same column
// in every such query.
//
// Thread safety: pure functions over a row of the caller's statement.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/rows.hpp"

namespace ombrel::db {

// "SELECT " + a column list + the rest of the statement.
inline std::string select_columns(std::string_view column_list, std::string_view rest) {
  std::string sql = "SELECT ";
  sql += column_list;
  sql += rest;
  return sql;
}

namespace detail {

template <class M>
Status read_member(const Row& row, int index, M& out) {
  if constexpr (std::is_same_v<M, std::string>) {
    auto v = row.text(index);
    if (!v) return fail(v.error());
    out = std::move(*v);
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    auto v = row.optional_text(index);
    if (!v) return fail(v.error());
    out = std::move(*v);
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    auto v = row.integer(index);
    if (!v) return fail(v.error());
    out = *v;
  } else if constexpr (std::is_same_v<M, std::optional<std::int64_t>>) {
    auto v = row.optional_integer(index);
    if (!v) return fail(v.error());
    out = *v;
  } else if constexpr (std::is_same_v<M, Bytes>) {
    auto v = row.bytes(index);
    if (!v) return fail(v.error());
    out = std::move(*v);
  } else {
    static_assert(std::is_same_v<M, bool>, "no column reading for this field type");
    auto v = row.boolean(index);
    if (!v) return fail(v.error());
    out = *v;
  }
  return {};
}

// Reads every field of T from the column of the same position.
template <class T>
Result<T> read_by_fields(const Row& row) {
  T out{};
  constexpr auto desc = describe(std::type_identity<T>{});
  Status status;
  std::apply(
      [&](const auto&... f) {
        int index = 0;
        ((status = status ? read_member(row, index++, out.*(f.member)) : status), ...);
      },
      desc.fields);
  if (!status) return fail(status.error());
  return out;
}

}  // namespace detail

// Collects column reads in any order, stopping at the first failure; for the
// readers with a reading of their own.
class Columns {
 public:
  explicit Columns(const Row& row) : row_(row) {}

  template <class M>
  Columns& read(int index, M& out) {
    if (status_) status_ = detail::read_member(row_, index, out);
    return *this;
  }
  // Reads the column as `Stored`, then stores `convert(value)` in `out`.
  template <class Stored, class M, class F>
  Columns& read_as(int index, M& out, const F& convert) {
    Stored stored{};
    read(index, stored);
    if (status_) out = convert(std::move(stored));
    return *this;
  }
  bool ok() const { return status_.has_value(); }
  const CoreError& error() const { return status_.error(); }

  // The value read, or the first failure.
  template <class T>
  Result<std::decay_t<T>> done(T&& value) const {
    if (!ok()) return fail(error());
    return std::forward<T>(value);
  }

 private:
  const Row& row_;
  Status status_;
};

// The reader of record T; records read field by field in declaration order
// use the primary template.
template <class T>
Result<T> from_row(const Row& row) {
  return detail::read_by_fields<T>(row);
}

// `from_row<T>` as a value, for read_one_row / read_all_rows.
template <class T>
inline constexpr auto row_reader = [](const Row& row) { return from_row<T>(row); };

// The record of the one row `sql` gives, none when it gives no row.
template <class T>
Result<std::optional<T>> find_record(Connection& conn, std::string_view sql,
                                     std::initializer_list<Param> params) {
  return absent_when_no_row(read_one_row(conn, sql, params, row_reader<T>));
}

// The records of every row `sql` gives, in its order.
template <class T>
Result<std::vector<T>> list_records(Connection& conn, std::string_view sql,
                                    std::initializer_list<Param> params) {
  return read_all_rows(conn, sql, params, row_reader<T>);
}

// The rows read into a set (or any container built from a range).
template <class Set>
Result<Set> collect(Result<std::vector<typename Set::value_type>> rows) {
  if (!rows) return fail(rows.error());
  return Set(std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
}

}  // namespace ombrel::db
