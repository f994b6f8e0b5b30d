/*
 * Reads version rows in two shapes: VersionMeta for showing one target's versions, and the smaller
 * VersionToPrune for finding old ones across all targets. Both readers go by column position, so
 * each SELECT list and its reader must change together.
 */
#include "core/query/versions.hpp"

#include "core/db/columns.hpp"
#include "core/records/object_model.hpp"
namespace ombrel {

template <>
Result<VersionMeta> db::from_row<VersionMeta>(const db::Row& row) {
  VersionMeta v;
  std::string contributors;
  db::Columns c(row);
  // Column 5 holds the contributors as JSON text, while the record keeps a list, so it goes
  // through a local string first.
  c.read(5, contributors);
  // A failed column read still fails the row; only text that does not parse becomes an empty list.
  if (!c.ok()) return fail(c.error());
  // Unreadable contributors list as none, without a failure.
  v.contributors = text_list_or_absent(contributors).value_or(std::vector<std::string>{});
  c.read(0, v.id)
      .read(1, v.target_id)
      .read(2, v.kind)
      .read(3, v.label)
      .read(4, v.title)
      .read(6, v.created_at);
  c.read(7, v.created_by);
  return c.done(std::move(v));
}

Result<std::vector<VersionMeta>> list_versions_of_target(db::Connection& conn, std::string_view target_id) {
  return db::read_all_rows(
      conn,
      "SELECT v.id, v.target_id, v.version_kind, v.label, v.title, v.contributors, v.created_at, "
      "v.created_by FROM versions v WHERE v.target_id = ?1 ORDER BY v.created_at DESC, v.id DESC",
      {target_id}, db::row_reader<VersionMeta>);
}

Result<std::vector<VersionToPrune>> list_versions_older_than(db::Connection& conn, std::int64_t cutoff) {
  // The comparison is strict: a version created exactly at the cut-off is not returned.
  return db::read_all_rows(
      conn,
      "SELECT id, target_id, version_kind, created_at FROM versions WHERE created_at < ?1 ORDER "
      "BY target_id, created_at, id",
      {cutoff}, [](const db::Row& row) -> Result<VersionToPrune> {
        VersionToPrune v;
        // Takes both ids in one read, so they must stay next to each other at the front of the
        // SELECT.
        auto ids = db::columns_text_pair(row);
        if (!ids) return fail(ids.error());
        v.id = std::move(ids->first);
        v.target_id = std::move(ids->second);
        auto kind = row.text(2);
        if (!kind) return fail(kind.error());
        v.version_kind = std::move(*kind);
        auto at = row.integer(3);
        if (!at) return fail(at.error());
        v.created_at = *at;
        return v;
      });
}

}  // namespace ombrel
