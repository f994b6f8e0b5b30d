#include "core/db/insert_batch.hpp"

#include <algorithm>
#include <bit>
#include <type_traits>

namespace ombrel::db {

namespace {

// Far below SQLite's limit on parameters (32,766) and its statement length:
// past a hundred rows a statement gains nothing more.
constexpr std::size_t kMostRows = 100;
constexpr std::size_t kMostParameters = 1000;

}  // namespace

InsertBatch::InsertBatch(Connection& conn, std::string_view head, std::string_view row, std::string_view tail)
    : conn_(conn),
      head_(head),
      row_(row),
      tail_(tail),
      width_(static_cast<std::size_t>(std::count(row.begin(), row.end(), '?'))),
      rows_per_statement_(std::clamp<std::size_t>(kMostParameters / std::max<std::size_t>(width_, 1), 1, kMostRows)) {}

Status InsertBatch::add(std::initializer_list<Param> row) {
  if (row.size() != width_) {
    return fail(CoreError::sqlite(DbError::layer("Wrong number of parameters passed to query. Got " +
                                                 std::to_string(row.size()) + ", needed " +
                                                 std::to_string(width_))));
  }
  for (const Param& p : row) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string_view>) {
            values_.emplace_back(std::string(v));
          } else if constexpr (std::is_same_v<T, std::span<const std::uint8_t>>) {
            values_.emplace_back(Bytes(v.begin(), v.end()));
          } else {
            values_.emplace_back(v);
          }
        },
        p.value());
  }
  if (values_.size() >= width_ * rows_per_statement_) return flush();
  return {};
}

Status InsertBatch::flush() {
  const std::size_t rows = width_ == 0 ? 0 : values_.size() / width_;
  Status written;
  // Full statements, then the largest power of two of rows left: the
  // connection keeps every text it prepares (up to a bound, for good), so a
  // flush of any count of rows uses one of a few texts, never one of its own.
  for (std::size_t at = 0; at < rows && written;) {
    const std::size_t left = rows - at;
    const std::size_t n = left >= rows_per_statement_ ? rows_per_statement_ : std::bit_floor(left);
    written = write(at, n);
    at += n;
  }
  values_.clear();
  return written;
}

Status InsertBatch::write(std::size_t first_row, std::size_t rows) {
  std::string sql = head_;
  sql.reserve(head_.size() + rows * (row_.size() + 2) + tail_.size());
  for (std::size_t i = 0; i < rows; ++i) {
    if (i) sql += ", ";
    sql += row_;
  }
  sql += tail_;
  std::vector<Param> params;
  params.reserve(rows * width_);
  for (std::size_t v = first_row * width_; v < (first_row + rows) * width_; ++v) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::string>) {
            params.emplace_back(std::string_view(x));
          } else {
            params.emplace_back(x);
          }
        },
        values_[v]);
  }
  return run(conn_, sql, params);
}

}  // namespace ombrel::db
