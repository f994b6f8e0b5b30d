// Rows of one INSERT written many per statement: a statement per row pays
// SQLite's work of a statement (cursors opened on the table and on each of
// its indexes, checks set up) for every row, which weighs once a write has
// thousands of rows.
//
//   InsertBatch tags(conn, "INSERT INTO object_tags (object_id, tag_id) VALUES ", "(?, ?)");
//   for (...) if (auto r = tags.add({object_id, tag_id}); !r) return r;
//   if (auto r = tags.flush(); !r) return r;
//
// The rows keep their order, and a tail (an ON CONFLICT clause) applies to
// each row as it would in a statement of its own: a row that meets one
// written before it in the same statement updates it. The values are
// copied, so the caller's may go at once. Rows still held when the batch
// ends are dropped: the caller flushes, and a failure of a flush (the
// failing statement's rows undone, those after it not written) leaves the
// batch empty.
//
// Thread safety: as the connection's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"

namespace ombrel::db {

class InsertBatch {
 public:
  // `head` is the statement up to its rows ("INSERT INTO t (a, b) VALUES "),
  // `row` one row's tuple ("(?, ?)"), `tail` what follows the rows.
  InsertBatch(Connection& conn, std::string_view head, std::string_view row, std::string_view tail = {});

  // Holds the row (as many values as `row` has "?"); writes the rows held
  // once they fill a statement.
  Status add(std::initializer_list<Param> row);
  Status flush();

 private:
  // One statement of `rows` of the rows held, from `first_row` on.
  Status write(std::size_t first_row, std::size_t rows);

  using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Bytes>;

  Connection& conn_;
  std::string head_;
  std::string row_;
  std::string tail_;
  std::size_t width_;
  std::size_t rows_per_statement_;
  std::vector<Value> values_;
};

}  // namespace ombrel::db
