/*
 * Reads the database clock, the time of the last collection and the asset ids, each with one
 * statement.
 */
#include "core/query/asset_gc.hpp"

#include "core/db/rows.hpp"
namespace ombrel {

// strftime gives text; the CAST turns it into an integer for column_integer.
Result<std::int64_t> sqlite_now(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT CAST(strftime('%s','now') AS INTEGER)", {}, db::column_integer);
}

Result<std::optional<std::int64_t>> last_run_at(db::Connection& conn) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT last_run_at FROM asset_gc_meta WHERE id = 0", {}, db::column_integer));
}

Result<std::vector<std::string>> list_asset_ids(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id FROM assets", {}, db::column_text);
}

}  // namespace ombrel
