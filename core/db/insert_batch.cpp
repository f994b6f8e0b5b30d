#include "core/db/insert_batch.hpp"

#include <algorithm>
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
  if (values_.empty()) return {};
  const std::size_t rows = width_ == 0 ? 0 : values_.size() / width_;
  std::string sql = head_;
  sql.reserve(head_.size() + rows * (row_.size() + 2) + tail_.size());
  for (std::size_t i = 0; i < rows; ++i) {
    if (i) sql += ", ";
    sql += row_;
  }
  sql += tail_;
  std::vector<Param> params;
  params.reserve(values_.size());
  for (const Value& v : values_) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::string>) {
            params.emplace_back(std::string_view(x));
          } else {
            params.emplace_back(x);
          }
        },
        v);
  }
  auto written = run(conn_, sql, params);
  values_.clear();
  return written;
}

}  // namespace ombrel::db
