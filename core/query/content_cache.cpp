/*
 * Reports how cached content stands against the stored objects and picks the objects a purge
 * covers. The lists start from objects and join the cache by target_id, so an object without a
 * cache row still takes part and counts as not dirty. Listing the cache targets also deletes rows;
 * the other functions only read.
 */
#include "core/query/content_cache.hpp"

#include "core/db/columns.hpp"
namespace ombrel {

namespace {

// The scope conditions of a purge, one fixed text per scope.
constexpr std::string_view kPurgeByScope[] = {
    "SELECT o.id FROM objects o LEFT JOIN content_cache c ON c.target_id = o.id WHERE COALESCE(c.dirty, 0) = "
    "0 AND "
    "(c.target_id IS NOT NULL OR EXISTS (SELECT 1 FROM object_content_updates u WHERE u.object_id = o.id))",
    "SELECT o.id FROM objects o LEFT JOIN content_cache c ON c.target_id = o.id WHERE COALESCE(c.dirty, 0) = "
    "1 AND "
    "(c.target_id IS NOT NULL OR EXISTS (SELECT 1 FROM object_content_updates u WHERE u.object_id = o.id))",
    "SELECT o.id FROM objects o LEFT JOIN content_cache c ON c.target_id = o.id WHERE 1 = 1 AND "
    "(c.target_id IS NOT NULL OR EXISTS (SELECT 1 FROM object_content_updates u WHERE u.object_id = o.id))",
};

}  // namespace

// Three outcomes: no value without a cache row, false for a row never stamped as synced, true for
// a stamped one.
Result<std::optional<bool>> content_cache_synced(db::Connection& conn, std::string_view target_id) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT synced_at IS NOT NULL FROM content_cache WHERE target_id = ?1",
                       {target_id}, db::column_boolean));
}

Result<std::int64_t> count_content_updates(db::Connection& conn, std::string_view object_id) {
  return db::read_one_row(conn, "SELECT COUNT(*) FROM object_content_updates WHERE object_id = ?1",
                          {object_id}, db::column_integer);
}

Result<std::optional<std::int64_t>> object_updated_at(db::Connection& conn, std::string_view object_id) {
  return db::absent_when_no_row(db::read_one_row(conn, "SELECT updated_at FROM objects WHERE id = ?1",
                                                 {object_id}, db::column_integer));
}

Result<std::vector<ContentTarget>> list_content_cache_targets(db::Connection& conn) {
  // Drops cache rows whose object is gone before listing, so this call needs a writable
  // connection; if the delete fails, no list is returned.
  if (auto r = db::run(conn, "DELETE FROM content_cache WHERE target_id NOT IN (SELECT id FROM objects)");
      !r) {
    return fail(r.error());
  }
  return db::read_all_rows(
      conn,
      "SELECT o.id, o.updated_at, c.synced_at, c.remote_stamp, COALESCE(c.dirty, 0) FROM objects "
      "o LEFT JOIN content_cache c ON c.target_id = o.id",
      {}, db::row_reader<ContentTarget>);
}

// The scope's numeric value indexes kPurgeByScope, so the enumerators must keep the order of its
// texts: not dirty, dirty, both. An object with updates but no cache row falls under the first and
// the last; one with neither is in none.
Result<std::vector<std::string>> list_purge_targets(db::Connection& conn, PurgeScope scope) {
  return db::read_all_rows(conn, kPurgeByScope[static_cast<int>(scope)], {}, db::column_text);
}

}  // namespace ombrel
